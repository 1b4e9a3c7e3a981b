// The demo's guided tutorial over the map scene, on the real client against the development
// server: the gesture file taps through its section on a fresh data folder (dialogue pages, the
// button through the hole in the mask, the closing line); the captures show the mask darkening the
// map with the button inside its hole; the progress document is stored on the device and at the
// server, which also counted every action. A second run on the same data folder does not repeat
// the section.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "platform/assets/asset_types.h"
#include "platform/core/preferences.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kFinished = "[Demo] tutorial: demo_intro finished";
constexpr const char* kNotRepeated = "[Demo] tutorial: demo_intro already finished, not repeated";
const std::string kPlayer = "1001";
// The progress after the section: every action recorded (the last one ends the section).
const std::string kDocument =
    R"({"CurrentSectionName":"demo_intro","SectionTags":[{"SectionName":"demo_intro","IsFinish":true,)"
    R"("ActionTags":[{"ActionId":1,"Tag":3},{"ActionId":2,"Tag":3},{"ActionId":3,"Tag":2}]}]})";

json Counts(const DevServerProcess& server) {
  auto reply = devserver_test::Fetch(server.UpdateUrl("/control/counts"));
  const auto body = devserver_test::BodyOf(*reply);
  return json::parse(body.begin(), body.end(), nullptr, false);
}

std::string Get(const DevServerProcess& server, const std::string& path) {
  auto reply = devserver_test::Fetch(server.UpdateUrl(path));
  const auto body = devserver_test::BodyOf(*reply);
  return std::string(body.begin(), body.end());
}

// Waits until the server has taken `documents` progress documents (they are sent as the section
// ends, after the line that says so), at most a few seconds.
json CountsOnceDocuments(const DevServerProcess& server, int documents) {
  json counts = Counts(server);
  for (int i = 0; i < 100 && counts.value("demo_ftue_documents", 0) < documents; ++i) {
    std::this_thread::sleep_for(100ms);
    counts = Counts(server);
  }
  return counts;
}

// The frame number of the first log line holding the text and " at frame N".
std::optional<int> FrameOf(const std::vector<LogLine>& log, const std::string& text) {
  static const std::regex at(R"( at frame (\d+))");
  for (const auto& l : log) {
    std::smatch m;
    if (l.text.find(text) != std::string::npos && std::regex_search(l.text, m, at)) return std::stoi(m[1]);
  }
  return std::nullopt;
}

// The number of sound sources the client played, from its last line.
std::optional<int> SourcesPlayed(const std::vector<LogLine>& log) {
  static const std::regex played(R"((\d+) sources played)");
  for (const auto& l : log) {
    std::smatch m;
    if (std::regex_search(l.text, m, played)) return std::stoi(m[1]);
  }
  return std::nullopt;
}

std::string Joined(const std::vector<LogLine>& log) {
  std::string out;
  for (const auto& l : log) out += l.text + "\n";
  return out;
}

struct Pixel {
  int r, g, b;
  int Sum() const { return r + g + b; }
};

// A pixel of a capture, y counted up from the bottom as the gestures count it.
std::optional<Pixel> PixelAt(const std::string& png, int x, int yUp) {
  const auto bytes = devserver_test::ReadFile(png);
  std::string reason;
  auto image = vd::DecodeImage(std::span(bytes.data(), bytes.size()), &reason);
  if (!image || x < 0 || x >= image->width || yUp < 0 || yUp >= image->height) return std::nullopt;
  // The decoded rows come bottom row first.
  const vd::Color32 c = image->pixels[static_cast<size_t>(yUp) * image->width + x];
  return Pixel{c.r, c.g, c.b};
}

// The capture of the last frame before `before` (and after `after`) that was taken.
std::optional<std::string> CaptureBetween(const std::filesystem::path& shots, int after, int before) {
  std::optional<int> best;
  for (const auto& entry : std::filesystem::directory_iterator(shots)) {
    std::smatch m;
    const std::string name = entry.path().filename().string();
    static const std::regex shot(R"(frame-(\d+)\.png)");
    if (!std::regex_match(name, m, shot)) continue;
    const int frame = std::stoi(m[1]);
    if (frame > after && frame < before && (!best || frame > *best)) best = frame;
  }
  if (!best) return std::nullopt;
  return (shots / ("frame-" + std::to_string(*best) + ".png")).string();
}

void ExpectNoErrorLines(const std::vector<LogLine>& log) {
  for (const auto& l : log) EXPECT_FALSE(l.text.starts_with("error:")) << l.text;
}

TEST(TutorialE2E, DemoTutorialRunsOnceOnAFreshDataFolderAndItsProgressReachesTheServer) {
  ::setenv("VD_UPLOAD_SIGN_KEY", "e2e-sign-text", 1);
  DevServerProcess server(ServerOptions(kDemoServerContent));
  ASSERT_TRUE(server.started());
  const RunFolder folder = MakeRunFolder("tutorial", server, true);
  const std::filesystem::path shots = std::filesystem::path(folder.data).parent_path() / "shots";
  std::filesystem::create_directories(shots);
  // The map state runs until the tutorial is over (the gestures are at fixed frames, so a slow
  // build on a busy machine is given minutes); the client is stopped then.
  const std::vector<std::string> run = {"--content", folder.content, "--data", folder.data, "--seconds", "330",
                                        "--map-seconds", "300"};

  std::vector<LogLine> first;
  json afterFirst;
  {
    std::vector<std::string> options = run;
    options.insert(options.end(), {"--capture", (shots / "frame.png").string(), "--capture-every", "10", "--gestures",
                                   VD_SOURCE_DIR "/demo/gestures.txt"});
    ClientProcess client(options);
    const bool finished = client.WaitForLine(kFinished, 300s);
    afterFirst = CountsOnceDocuments(server, 4);
    ::kill(client.pid(), SIGTERM);
    EXPECT_EQ(client.Wait(20s), 0);
    first = client.Lines();
    ASSERT_TRUE(finished) << Joined(first);
  }
  ExpectNoErrorLines(first);
  // The steps in order: each page tap, the click through the hole, the closing line.
  const std::optional<int> started = FrameOf(first, "[Demo] tutorial: started demo_intro");
  const std::optional<int> hole = FrameOf(first, "[Demo] tutorial: hole over TutorialButton");
  const std::optional<int> clicked = FrameOf(first, "[Demo] tutorial: button clicked");
  ASSERT_TRUE(started && hole && clicked) << Joined(first);
  EXPECT_GE(*started, 600);
  EXPECT_LT(*hole, *clicked);
  EXPECT_EQ(FrameOf(first, "[Demo] tutorial: tap outside the hole"), std::nullopt) << Joined(first);
  EXPECT_NE(Joined(first).find("[Demo] tutorial: voice line ftue_intro_page1"), std::string::npos) << Joined(first);

  // The hole's capture against the last one before the tutorial: outside the hole the map is
  // darkened; the button shows inside it, bright green.
  const auto before = CaptureBetween(shots, 0, *started);
  const auto during = CaptureBetween(shots, *hole, *clicked);
  ASSERT_TRUE(before && during) << "no captures around frames " << *started << ", " << *hole << ".." << *clicked;
  struct Spot {
    const char* what;
    int x, y;
  } const outside[] = {{"the ground, lower left", 60, 300}, {"the ground, right", 660, 900}, {"the title", 360, 630}};
  for (const auto& s : outside) {
    SCOPED_TRACE(s.what);
    const auto was = PixelAt(*before, s.x, s.y), now = PixelAt(*during, s.x, s.y);
    ASSERT_TRUE(was && now);
    EXPECT_LT(now->Sum() * 2, was->Sum()) << now->Sum() << " against " << was->Sum();
  }
  const auto button = PixelAt(*during, 360, 960);
  ASSERT_TRUE(button);
  EXPECT_GT(button->g, 150);
  EXPECT_GT(button->g, button->r + 60);
  EXPECT_GT(button->g, button->b + 40);

  // Stored on the device and at the server; every action reported, in order.
  ASSERT_TRUE(vd::Preferences::Open(folder.data));
  EXPECT_EQ(vd::Preferences::GetString("Total_Ftue_Section_Tag" + kPlayer), kDocument);
  vd::Preferences::Close();
  EXPECT_EQ(Get(server, "/demo/ftue/progress?player=" + kPlayer), kDocument);
  EXPECT_EQ(json::parse(Get(server, "/demo/ftue/actions?player=" + kPlayer)),
            json({"demo_intro_1", "demo_intro_2", "demo_intro_3"}));
  EXPECT_EQ(afterFirst.value("demo_ftue_actions", 0), 3) << afterFirst.dump();
  // One document per recorded action and one as the section ends.
  EXPECT_EQ(afterFirst.value("demo_ftue_documents", 0), 4) << afterFirst.dump();
  EXPECT_EQ(afterFirst.value("demo_ftue_documents_refused", 0), 0) << afterFirst.dump();
  EXPECT_EQ(afterFirst.value("demo_ftue_reads", 0), 1) << afterFirst.dump();

  // Again on the same data folder: the section is not repeated, no action is reported; the
  // document still unconfirmed on the device is sent once more.
  std::vector<LogLine> second;
  {
    ClientProcess client(run);
    const bool said = client.WaitForLine(kNotRepeated, 300s);
    std::this_thread::sleep_for(1s);
    ::kill(client.pid(), SIGTERM);
    EXPECT_EQ(client.Wait(20s), 0);
    second = client.Lines();
    ASSERT_TRUE(said) << Joined(second);
  }
  ExpectNoErrorLines(second);
  // The first run played at least the map button's click and the dialogue's voice line more than
  // the second, which has neither.
  const std::optional<int> soundsFirst = SourcesPlayed(first), soundsSecond = SourcesPlayed(second);
  ASSERT_TRUE(soundsFirst && soundsSecond) << Joined(second);
  EXPECT_GE(*soundsFirst, *soundsSecond + 2);
  for (const char* text : {"[Demo] tutorial: started", "[Demo] tutorial: action ", kFinished})
    EXPECT_EQ(Joined(second).find(text), std::string::npos) << text;
  const json counts = server.Stop();
  EXPECT_EQ(counts.value("demo_ftue_actions", 0), 3) << counts.dump();
  EXPECT_EQ(counts.value("demo_ftue_documents", 0), 5) << counts.dump();
  EXPECT_EQ(counts.value("demo_ftue_reads", 0), 3) << counts.dump();  // one a run, one by this test
}

}  // namespace
