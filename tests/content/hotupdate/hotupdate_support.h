#pragma once
// Shared parts of the hot-update tests: the client's folders, content v1 and v2 made by the
// content tool, the loopback update server with its state file and request log, a handler that
// records the updater's reports, and the frame loop.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "content/bundle_downloader.h"
#include "content/bundle_manifest.h"
#include "content/manifest_install.h"
#include "content/network_request.h"
#include "content/update_handler.h"
#include "content/zv_game_updater.h"
#include "foundation/game_event_logger.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "tests/platform/assets/content_fixture.h"
#include "tests/platform/web/web_test_support.h"
#include "tests/support/host_reset.h"

namespace hotupdate {

namespace fs = std::filesystem;
using ZV::Bundle::BundleConstants;
using ZV::Bundle::BundleData;
using ZV::Bundle::BundleLocation;
using ZV::Bundle::BundleManifest;
using json = nlohmann::json;

// The folders of this test program. The bundle folders are fixed on first use, so they are set
// once, before anything reads them, and emptied between tests.
struct Folders {
  std::string root, streaming, persistent, cache;
};
inline const Folders& ClientFolders() {
  static const Folders f = [] {
    Folders x;
    x.root = fixture::ScratchDir("hotupdate_client");
    x.streaming = x.root + "/streaming";
    x.persistent = x.root + "/persistent";
    x.cache = x.root + "/cache";
    vd::Application::SetFolders(x.streaming, x.persistent, x.cache);
    return x;
  }();
  return f;
}

// Empties the built-in, installed and download folders (and makes them again).
inline void ClearClientFolders() {
  const Folders& f = ClientFolders();
  for (const std::string& dir : {f.streaming, f.persistent, f.cache}) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  fs::create_directories(BundleConstants::BundleStreamingPath());
  fs::create_directories(BundleConstants::BundlePersistentPath());
  fs::create_directories(BundleConstants::BundleDownloadPath());
}

inline std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  uint32_t x = seed * 2654435761u + 12345u;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return out;
}

// Content of one version, built by the content tool. Variant 1 and 2 differ so that, going from 1
// to 2: a.bundle changes (other size), b.bundle and e.bundle stay, c.bundle changes at the same
// size, d.bundle changes (other size), f.bundle is new. Each bundle also holds `payload` bytes.
struct Content {
  std::string dir;
  std::shared_ptr<BundleManifest> manifest;
  std::string ManifestPath() const { return dir + "/" + std::string(BundleConstants::BundleManifestFile); }
};

inline Content BuildContent(const std::string& name, int variant, const std::string& version, const std::string& location,
                            size_t payload = 4096) {
  std::string root = fixture::ScratchDir("hotupdate_src_" + name);
  std::string src = root + "/src", out = root + "/out";
  const bool two = variant == 2;
  fixture::WriteText(src + "/a/a.txt", two ? "alpha two, a longer text" : "alpha one");
  fixture::WriteFile(src + "/a/a.bytes", Noise(payload, two ? 12 : 11));
  fixture::WriteText(src + "/b/b.txt", "bravo stays");
  fixture::WriteFile(src + "/b/b.bytes", Noise(payload, 21));
  fixture::WriteText(src + "/c/c.txt", two ? "charlie-2" : "charlie-1");
  fixture::WriteFile(src + "/c/c.bytes", Noise(payload, 31));
  fixture::WriteText(src + "/d/d.txt", "delta");
  fixture::WriteFile(src + "/d/d.bytes", Noise(payload + (two ? 1000 : 0), two ? 42 : 41));
  fixture::WriteText(src + "/e/e.txt", "echo stays");
  fixture::WriteFile(src + "/e/e.bytes", Noise(payload, 51));
  json bundles = json::array();
  for (std::string b : {"a", "b", "c", "d", "e"}) bundles.push_back({{"name", b + ".bundle"}, {"files", {b + "/**"}}});
  if (two) {
    fixture::WriteText(src + "/f/f.txt", "foxtrot is new");
    fixture::WriteFile(src + "/f/f.bytes", Noise(payload, 61));
    bundles.push_back({{"name", "f.bundle"}, {"files", {"f/**"}}, {"dependencies", {"b.bundle"}}});
  }
  json description = {{"version", version}, {"location", location}, {"bundles", bundles}};
  vd::tool::Report report = vd::tool::BuildContent(src, description, out);
  EXPECT_TRUE(report.ok) << ::testing::PrintToString(report.lines);
  Content c{out, BundleManifest::CreateFromFile(out + "/" + std::string(BundleConstants::BundleManifestFile))};
  EXPECT_NE(c.manifest, nullptr);
  return c;
}

// The content as the download hosts keep it: every file under its download name (the contents
// checksum in the name), below `relative` of the served root, with its manifest.
inline Content Publish(const Content& content, const std::string& servedRoot, const std::string& relative) {
  std::string dir = servedRoot + "/" + relative;
  fs::create_directories(dir);
  auto manifest = BundleManifest::CreateFromFile(content.ManifestPath());
  for (const auto& r : manifest->GetAllBundleData()) {
    r->MarkAsPatch();
    fs::copy_file(content.dir + "/" + r->Name(), dir + "/" + r->NameForDownload(), fs::copy_options::overwrite_existing);
  }
  EXPECT_TRUE(BundleManifest::WriteToFile(*manifest, dir + "/" + std::string(BundleConstants::BundleManifestFile)));
  return Content{dir, manifest};
}

// The file of a record as a content folder keeps it (published folders use download names).
inline std::string FileIn(const Content& content, const BundleData& r) {
  std::string byDownload = content.dir + "/" + r.NameForDownload();
  return fs::exists(byDownload) ? byDownload : content.dir + "/" + r.Name();
}

// Puts the content into the built-in folder, its records as they are.
inline void SetBuiltin(const Content& content) {
  for (const auto& r : content.manifest->GetAllBundleData())
    fs::copy_file(FileIn(content, *r), BundleConstants::BundleStreamingPath() + r->Name(), fs::copy_options::overwrite_existing);
  fs::copy_file(content.ManifestPath(), BundleConstants::BundleStreamingPath() + std::string(BundleConstants::BundleManifestFile),
                fs::copy_options::overwrite_existing);
}

// Installs the content in the persistent folder as an earlier update would have.
inline void SetInstalled(const Content& content) {
  auto manifest = BundleManifest::CreateFromFile(content.ManifestPath());
  for (const auto& r : manifest->GetAllBundleData()) {
    fs::copy_file(FileIn(content, *r), BundleConstants::BundlePersistentPath() + r->Name(), fs::copy_options::overwrite_existing);
    r->SetLocation(BundleLocation::Persistent);
  }
  ASSERT_TRUE(BundleManifest::WriteToFile(*manifest, BundleConstants::BundlePersistentPath() +
                                                         std::string(BundleConstants::BundleManifestFile)));
}

inline std::string InstalledManifestPath() {
  return BundleConstants::BundlePersistentPath() + std::string(BundleConstants::BundleManifestFile);
}

// The installed manifest and every file it names match `expected` byte for byte (Locations
// aside: a record may be served from the built-in folder). With `exactFile` the manifest file
// itself equals the expected one. `handedOver`: this process ran the update, so the manifest
// handed to the bundle manager is checked too.
inline void ExpectInstalled(const Content& expected, bool exactFile, bool handedOver = true) {
  SCOPED_TRACE("installed content vs " + expected.dir);
  auto installed = BundleManifest::CreateFromFile(InstalledManifestPath());
  ASSERT_NE(installed, nullptr) << "no readable installed manifest";
  EXPECT_EQ(installed->BundleVersion, expected.manifest->BundleVersion);
  auto want = expected.manifest->GetAllBundleData();
  auto got = installed->GetAllBundleData();
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const BundleData& w = *want[i];
    const BundleData& g = *got[i];
    SCOPED_TRACE(w.Name());
    EXPECT_EQ(g.Name(), w.Name());
    EXPECT_EQ(g.NameForDownload(), w.NameForDownload());
    EXPECT_EQ(g.AssetsCRC(), w.AssetsCRC());
    EXPECT_EQ(g.FileCRC(), w.FileCRC());
    EXPECT_EQ(g.FileSize(), w.FileSize());
    EXPECT_EQ(g.Dependencies(), w.Dependencies());
    EXPECT_TRUE(g.Location() == BundleLocation::Persistent || g.Location() == BundleLocation::Streaming);
    EXPECT_TRUE(fixture::ReadFile(*g.BundlePath()) == fixture::ReadFile(FileIn(expected, w))) << *g.BundlePath() << " differs";
  }
  if (exactFile)
    EXPECT_TRUE(fixture::ReadFile(InstalledManifestPath()) == fixture::ReadFile(expected.ManifestPath()))
        << "manifest file differs";
  if (!handedOver) return;
  auto inManager = ZV::Bundle::InstalledBundleManifest();
  ASSERT_NE(inManager, nullptr);
  EXPECT_EQ(inManager->BundleVersion, expected.manifest->BundleVersion);
  EXPECT_EQ(inManager->GetAllBundleData().size(), want.size());
}

// The update server of this folder on `ports` ports; its state is the JSON file the test writes.
class UpdateServer {
 public:
  explicit UpdateServer(int ports, std::vector<std::string> tls = {}) {
    std::string dir = fixture::ScratchDir("hotupdate_server_" + std::to_string(++Count()));
    state_ = dir + "/state.json";
    log_ = dir + "/requests.log";
    root_ = dir + "/www";
    fs::create_directories(root_);
    SetState(json::object());
    std::vector<std::string> args = {"--ports", std::to_string(ports), "--state", state_, "--log", log_};
    if (!tls.empty()) {
      args.push_back("--tls");
      args.insert(args.end(), tls.begin(), tls.end());
      scheme_ = "https";
    }
    process_ = std::make_unique<vd::web::test::TestServer>(std::string(VD_TEST_DIR) + "/update_server.py", args);
    std::istringstream in(process_->firstLine());
    for (int p; in >> p;) ports_.push_back(p);
  }

  // The served folder.
  const std::string& root() const { return root_; }
  int port(size_t i) const { return ports_.at(i); }
  // scheme://127.0.0.1:port of host i.
  std::string Host(size_t i) const { return scheme_ + "://127.0.0.1:" + std::to_string(port(i)); }

  void SetState(const json& state) {
    std::string tmp = state_ + ".tmp";
    fixture::WriteText(tmp, state.dump());
    fs::rename(tmp, state_);
  }
  // A state serving the folder with this update reply and these faults.
  json State(const json& reply, const json& faults = json::array()) const {
    return {{"reply", reply}, {"root", root_}, {"faults", faults}};
  }

  std::vector<json> Requests() const {
    std::vector<json> out;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(json::parse(line));
    return out;
  }
  void ClearRequests() const { std::ofstream(log_, std::ios::trunc); }
  // Paths of the GET requests that ask for a file whose path contains `part`.
  std::vector<std::string> Gets(const std::string& part) const {
    std::vector<std::string> out;
    for (const auto& r : Requests())
      if (r["method"] == "GET" && r["path"].get<std::string>().find(part) != std::string::npos) out.push_back(r["path"]);
    return out;
  }

 private:
  static int& Count() {
    static int n = 0;
    return n;
  }
  std::string state_, log_, root_, scheme_ = "http";
  std::vector<int> ports_;
  std::unique_ptr<vd::web::test::TestServer> process_;
};

// A fault of the update server (see update_server.py); a fault with a port applies to the GET
// requests of that host only.
inline json Fault(const std::string& kind, const std::string& path, int count, std::optional<int> port = std::nullopt) {
  json f = {{"id", kind + path + std::to_string(port.value_or(-1))}, {"kind", kind}, {"path", path}, {"count", count}};
  f["port"] = port ? json(*port) : json(nullptr);
  if (port) f["method"] = "GET";
  return f;
}

// Records the updater's reports as short texts and answers every wait for Continue at once; after
// an error report it first runs `onError` with the report (a test fixes the fault it made there).
class RecordingHandler final : public ZV::Util::IUpdateHandler {
 public:
  explicit RecordingHandler(ZV::ZVGameUpdater* updater) : updater_(updater) {}

  std::vector<std::string> events;
  std::function<void(const std::string&)> onError;
  std::function<void()> onFinishDownload;
  std::optional<std::string> packChannel;
  int progressReports = 0;
  bool progressInRange = true;

  void OnBeginUpdate() override { events.push_back("BeginUpdate"); }
  void OnCheckUpdate() override { events.push_back("CheckUpdate"); }
  void OnBreakUpdate(ZV::ZVGameUpdater::ErrorCode e) override { events.push_back("BreakUpdate:" + Num(e)); }
  void OnApplicationUpdate(const std::string& url, const std::string& message) override {
    events.push_back("AppUpdate:" + url + "|" + message);
  }
  void OnApplicationForceUpdate(const std::string& url, const std::string& message) override {
    events.push_back("ForceUpdate:" + url + "|" + message);
  }
  void OnBeginDownloadBundles(int totalFile, float) override {
    events.push_back("BeginDownload:" + std::to_string(totalFile));
    updater_->SetContinue(true);
  }
  void OnDownloadBundlesProgressChanged(int index, float progress, float total) override {
    ++progressReports;
    if (index < 0 || progress < 0 || progress > 1 || total < 0 || total > 1) progressInRange = false;
  }
  void OnDownloadBundlesError(ZV::Bundle::BundleDownloader::ErrorCode e) override { Error("DownloadError:" + Num(e)); }
  void OnFinishDownloadBundles() override {
    events.push_back("FinishDownload");
    if (onFinishDownload) onFinishDownload();
  }
  void OnUpdateError(ZV::ZVGameUpdater::ErrorCode e) override { Error("UpdateError:" + Num(e)); }
  void OnReceiveServerCommand(const std::string& command) override { events.push_back("Command:" + command); }
  void OnFinishUpdate() override { events.push_back("Finish"); }
  std::optional<std::string> GetPackChannel() override { return packChannel; }

 private:
  template <class E>
  static std::string Num(E e) {
    return std::to_string(static_cast<int>(e));
  }
  void Error(const std::string& what) {
    events.push_back(what);
    if (onError) onError(what);
    updater_->SetContinue(true);
  }
  ZV::ZVGameUpdater* updater_;
};

// Keeps the numbers of the analytics steps.
struct StepSink final : ZV::EventLogger::IEventLoggerHandler {
  std::vector<int> steps;
  void SendEventLog(const std::string& name, const ZV::EventLogger::EventTable& table) override {
    if (name == "GameProcedure") steps.push_back(std::get<int32_t>(table.at("gameprocedure")));
  }
};

// Steps frames of dt seconds on the virtual clock with a short real sleep each, until `done`
// holds or `limit` of real time has passed; the last value of `done`.
inline bool RunFrames(const std::function<bool()>& done, float dt = 0.02f,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    vd::Engine::Get().StepFrame(dt);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return done();
}

// A fresh engine, updater, downloader and fallback table, empty client folders, no manifest
// installed.
inline void ResetClient() {
  ClientFolders();
  vd::testing::ResetHost();
  ClearClientFolders();
}

}  // namespace hotupdate
