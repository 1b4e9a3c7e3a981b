// Killing the process that runs the update, at random points of the download and of the move,
// and starting it again: it always ends with the new content installed, and the installed
// manifest is never corrupt and never names files that are not there.
#include <gtest/gtest.h>

#include <random>

#include "tests/content/hotupdate/hotupdate_support.h"
#include "tests/support/child_process.h"

namespace hotupdate {
namespace {

// The runner program with its stdout on a pipe.
class Runner {
 public:
  explicit Runner(const std::string& updateURL) : process_(Argv(updateURL), Streams()) {}

  // The next line, or none at the end of the output (or after 20 s without one).
  std::optional<std::string> Line() { return process_.ReadLine(std::chrono::seconds(20)); }
  void Kill() { process_.Kill(); }
  // The exit status once the program has ended by itself; -1 when it did not.
  int Wait() { return process_.Wait(std::chrono::seconds(60)); }

 private:
  using Child = vd::testing::ChildProcess;
  static std::vector<std::string> Argv(const std::string& updateURL) {
    const Folders& f = ClientFolders();
    return {VD_HOTUPDATE_RUNNER, f.streaming, f.persistent, f.cache, updateURL};
  }
  static Child::Options Streams() {
    Child::Options o;
    o.out = Child::Stream::Pipe;
    o.err = Child::Stream::Null;
    return o;
  }
  Child process_;
};

TEST(HotUpdateKillTest, KilledDuringDownloadOrMoveAndStartedAgainEndsWithTheNewContent) {
  ResetClient();
  UpdateServer server(1);
  const Content builtin = BuildContent("kill_b1", 1, "1.0.0001", "Streaming", 65536);
  const Content installed = BuildContent("kill_i1", 1, "1.0.0001", "Persistent", 65536);
  const Content published = Publish(BuildContent("kill_v2", 2, "1.0.0002", "Persistent", 65536), server.root(), "cdn/v2");
  json state = server.State({{"data", {{"download_url", server.Host(0) + "/cdn/v2"}}}});
  state["rate"] = 1500000;  // the download takes a few hundred frames
  server.SetState(state);
  const std::string updateURL = server.Host(0) + "/update";

  std::random_device device;
  const unsigned seed = device();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };

  // After a kill the installed manifest is the old one or the new one, whole, and a new one
  // names exactly the new files.
  auto expectConsistent = [&] {
    auto manifest = BundleManifest::CreateFromFile(InstalledManifestPath());
    ASSERT_NE(manifest, nullptr) << "corrupt installed manifest";
    if (manifest->BundleVersion == published.manifest->BundleVersion) {
      ExpectInstalled(published, true, false);
    } else {
      ASSERT_EQ(manifest->BundleVersion, installed.manifest->BundleVersion);
      EXPECT_TRUE(fixture::ReadFile(InstalledManifestPath()) == fixture::ReadFile(installed.ManifestPath()));
    }
  };

  int kills = 0, downloadKills = 0, moveKills = 0, cycles = 0;
  while ((kills < 32 || downloadKills < 8 || moveKills < 8) && cycles < 40) {
    ++cycles;
    ClearClientFolders();
    SetBuiltin(builtin);
    SetInstalled(installed);
    const int killsThisCycle = pick(1, 3);
    for (int k = 0; k < killsThisCycle; ++k) {
      // Kill at the n-th line of the download or of the move.
      const bool inMove = pick(0, 1) == 1;
      const int at = inMove ? pick(1, 7) : pick(1, 120);
      Runner runner(updateURL);
      int seen = 0;
      bool killed = false;
      while (std::optional<std::string> line = runner.Line()) {
        if (line->starts_with(inMove ? "move" : "progress") && ++seen == at) {
          runner.Kill();
          killed = true;
          break;
        }
      }
      if (!killed) {
        EXPECT_EQ(runner.Wait(), 0);
        break;  // it finished before the chosen point
      }
      ++kills;
      (inMove ? moveKills : downloadKills)++;
      expectConsistent();
      if (HasFatalFailure()) return;
    }
    Runner last(updateURL);
    bool finished = false;
    while (std::optional<std::string> line = last.Line()) finished = finished || *line == "finished";
    EXPECT_EQ(last.Wait(), 0);
    EXPECT_TRUE(finished);
    ExpectInstalled(published, true, false);
    for (const auto& entry : fs::directory_iterator(BundleConstants::BundleDownloadPath()))
      ADD_FAILURE() << "left in the download folder: " << entry.path();
    if (HasFailure()) return;
  }
  EXPECT_GE(kills, 32);
  EXPECT_GE(downloadKills, 8);
  EXPECT_GE(moveKills, 8);
  RecordProperty("kills", kills);
  RecordProperty("cycles", cycles);
}

}  // namespace
}  // namespace hotupdate
