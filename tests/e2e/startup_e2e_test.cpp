// The whole client, from launch to the scripts running in the map state, against the development
// server on loopback ports of its own: an update from the installed v1 to the served v2, an update
// server that fails at first, a silent KCP port, a game-server reset in the map state and a chat
// server that closes every connection. The client runs on the real clock, since the network's own
// time-outs (the KCP handshake, the reconnections) are part of what is checked.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/client.h"
#include "content/bundle_manifest.h"
#include "e2e_support.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;
using nlohmann::json;

const std::vector<std::string> kAllStates = {"SplashState", "UpdateState", "LoadingState", "MapState"};

struct DemoResult {
  int exitStatus = -1;
  std::vector<LogLine> log;
  json counts;
  RunFolder folder;

  std::string LogText() const {
    std::string out;
    for (const auto& l : log) out += l.text + "\n";
    return out;
  }
};

// The served content with the given extra server options, the client with the run folder on the
// real clock for mapSeconds in the map state; `duringRun` is called while the client runs (the
// server and the client's process at hand). Both stop before it answers.
DemoResult RunDemo(const std::string& name, std::vector<std::string> serverExtra, double mapSeconds,
                   const std::function<void(DevServerProcess&, ClientProcess&)>& duringRun = {}, bool demoWeb = false,
                   const std::vector<std::string>& clientExtra = {}) {
  // The sign key of the signed upload, for both processes (each test runs in a process of its own).
  if (demoWeb) ::setenv("VD_UPLOAD_SIGN_KEY", "e2e-sign-text", 1);
  DevServerProcess server(ServerOptions(kDemoServerContent, std::move(serverExtra)));
  if (!server.started()) throw std::runtime_error("vddev did not start");
  DemoResult result;
  result.folder = MakeRunFolder(name, server, demoWeb);
  std::vector<std::string> options = {"--content", result.folder.content, "--data", result.folder.data, "--seconds",
                                      std::to_string(mapSeconds + 30), "--map-seconds", std::to_string(mapSeconds),
                                      "--pictures", result.folder.data + "/Pictures"};
  options.insert(options.end(), clientExtra.begin(), clientExtra.end());
  ClientProcess client(options);
  if (duringRun) duringRun(server, client);
  result.exitStatus = client.Wait(std::chrono::milliseconds(static_cast<int>((mapSeconds + 40) * 1000)));
  result.log = client.Lines();
  result.counts = server.Stop();
  return result;
}

// The checks every scenario ends with: all four states in order, a normal stop, frames exchanged with
// the game server by the demo script, no error line but those that start with `expectedErrors`.
void ExpectScriptsRanInMap(const DemoResult& r, const std::string& expectedErrors = "\n") {
  EXPECT_EQ(r.exitStatus, 0) << r.LogText();
  EXPECT_EQ(StateNames(StatesEntered(r.log)), kAllStates) << r.LogText();
  EXPECT_GE(r.counts.value("game_frames_received", 0), 2) << r.counts.dump();
  EXPECT_GE(r.counts.value("game_frames_sent", 0), 2) << r.counts.dump();
  for (const auto& l : r.log)
    EXPECT_FALSE(l.text.starts_with("error:") && !l.text.starts_with("error: " + expectedErrors)) << l.text;
}

json Counts(const DevServerProcess& server) {
  auto reply = devserver_test::Fetch(server.UpdateUrl("/control/counts"));
  const auto body = devserver_test::BodyOf(*reply);
  return json::parse(body.begin(), body.end(), nullptr, false);
}

// Polls the server's counts until `ready` holds or the limit passes; the last counts.
json WaitForCounts(const DevServerProcess& server, const std::function<bool(const json&)>& ready,
                   std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  json counts = Counts(server);
  while (!ready(counts) && Clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    counts = Counts(server);
  }
  return counts;
}

std::string ManifestVersion(const std::string& path) {
  auto manifest = ZV::Bundle::BundleManifest::CreateFromFile(path);
  return manifest ? manifest->BundleVersion : std::string("(none)");
}

// The demo's gesture file on the map scene: a tap and a long press on the button, the drop-down's
// third row and a slider drag reach the demo script, which reports them with the runtime sheet and
// the drop-down's row pool. The gestures are at fixed frames, so the map state is given as long as
// a slow build needs, and the client is stopped once the last summary is in.
TEST(StartupE2E, DemoGesturesReachTheMapSceneControls) {
  const std::string last = "[Demo] summary: clicks 1, long presses 1, chosen value 2, slider 63";
  bool summarised = false;
  const DemoResult r = RunDemo(
      "gestures", {}, 90.0,
      [&](DevServerProcess&, ClientProcess& client) {
        summarised = client.WaitForLine(last, 110s);
        ::kill(client.pid(), SIGTERM);
      },
      false, {"--gestures", VD_SOURCE_DIR "/demo/gestures.txt"});
  EXPECT_TRUE(summarised) << r.LogText();
  ExpectScriptsRanInMap(r);
  auto has = [&](const std::string& text) {
    for (const auto& l : r.log)
      if (l.text.find(text) != std::string::npos) return true;
    return false;
  };
  for (const char* line : {"[Demo] button clicked (1)", "[Demo] button long press (1)", "[Demo] dropdown opened",
                           "[Demo] dropdown chose value 2 (row 3)", "[Demo] sheet [demo]: 3 pictures on 256x256, occupancy 10.5%",
                           "in use, 5 idle, 10 in all", "[Demo] sound and motion: panel 144x256, post-processing on",
                           "[Demo] sound and motion: music demo_theme.wav looping", "[Demo] chime 1, music ducked to 0.3",
                           "pool UI/AudioMotion/AudioMotion.prefab: 1 in use"})
    EXPECT_TRUE(has(line)) << line << "\n" << r.LogText();
  // Sources played: the click, the panel's hum, the music and one per chime, each once.
  int chimes = 0, played = -1;
  for (const auto& l : r.log) {
    if (l.text.find("[Demo] chime ") != std::string::npos) ++chimes;
    if (const auto at = l.text.find("[Client] sound: "); at != std::string::npos) {
      const auto count = l.text.find(" sources played");
      const auto comma = l.text.rfind(", ", count);
      if (count != std::string::npos && comma != std::string::npos) played = std::stoi(l.text.substr(comma + 2, count - comma - 2));
    }
  }
  EXPECT_GE(chimes, 1) << r.LogText();
  EXPECT_EQ(played, 3 + chimes) << r.LogText();
}

TEST(StartupE2E, UpdateFromInstalledToServedContentThenScriptsRunInMap) {
  const DemoResult r = RunDemo("update", {}, 3.0, {}, true);
  ExpectScriptsRanInMap(r);
  // The demo script's web side: a file, an image, and the image uploaded with a sign that matched.
  EXPECT_EQ(r.counts.value("demo_files", 0), 1) << r.counts.dump();
  EXPECT_EQ(r.counts.value("demo_images", 0), 1) << r.counts.dump();
  EXPECT_EQ(r.counts.value("demo_signed_uploads", 0), 1) << r.counts.dump();
  EXPECT_EQ(r.counts.value("demo_uploads_refused", 0), 0) << r.counts.dump();
  EXPECT_EQ(r.counts.value("update_requests", 0), 1);
  EXPECT_EQ(r.counts.value("manifests_served", 0), 1);
  EXPECT_GE(r.counts.value("bundles_downloaded", 0), 1);
  EXPECT_GE(r.counts.value("chat_logins", 0), 1);
  EXPECT_GE(r.counts.value("chat_messages_received", 0), 1);
  const std::string served = ManifestVersion(kDemoServerContent + "/BundleManifest.dat");
  ASSERT_NE(served, ManifestVersion(kDemoBuiltinBundles + "/BundleManifest.dat"));
  EXPECT_EQ(ManifestVersion(r.folder.data + "/Bundles/BundleManifest.dat"), served);
}

TEST(StartupE2E, SilentKcpPortFallsBackToTcp) {
  // Every datagram to the UDP port is ignored: the handshake times out and the script's frames go
  // over TCP (the count covers both transports; only a TCP connection can have carried them).
  const DemoResult r = RunDemo("kcp_drop", {"--fault", "kcp=drop"}, 6.0);
  ExpectScriptsRanInMap(r);
  EXPECT_GE(r.counts.value("faults", 0), 1) << r.counts.dump();
  EXPECT_GE(r.counts.value("chat_messages_received", 0), 1);
}

TEST(StartupE2E, GameServerResetInMapReconnectsAndFramesResume) {
  json before;
  const DemoResult r = RunDemo("game_reset", {}, 9.0, [&](DevServerProcess& server, ClientProcess& client) {
    ASSERT_TRUE(client.WaitForLine("[MapState] entered", 30s)) << client.Log();
    before = WaitForCounts(server, [](const json& c) { return c.value("game_frames_received", 0) >= 2; }, 10s);
    ASSERT_GE(before.value("game_frames_received", 0), 2) << before.dump();
    devserver_test::Fetch(server.UpdateUrl("/control/game-reset"));
  });
  ExpectScriptsRanInMap(r);
  EXPECT_GE(r.counts.value("game_connections", 0), before.value("game_connections", 0) + 1) << r.counts.dump();
  EXPECT_GE(r.counts.value("game_frames_received", 0), before.value("game_frames_received", 0) + 2)
      << before.dump() << "\n" << r.counts.dump();
}

TEST(StartupE2E, ChatServerClosingEveryConnectionReconnectsBoundedAndStartupGoesOn) {
  const double mapSeconds = 4.0;
  const DemoResult r = RunDemo("chat_close", {"--fault", "chat=close"}, mapSeconds);
  ExpectScriptsRanInMap(r, "[ChatManager] the server closed the connection");
  const int connections = r.counts.value("chat_connections", 0);
  EXPECT_GE(connections, 2) << r.counts.dump();
  // At least a second between attempts: no more than one per second of the map state, plus the first.
  EXPECT_LE(connections, static_cast<int>(mapSeconds) + 2) << r.counts.dump();
  EXPECT_EQ(r.counts.value("chat_logins", 0), 0);
}

// The retry tip waits for the user's press, which a child process cannot get: this case runs the
// same start-up in this process (each test case has a process of its own) and presses the tip's
// button once the server answers again.
TEST(StartupE2E, UpdateServerFailingAtFirstShowsRetryTipThenSucceeds) {
  if (RunInOwnProcess()) return;
  DevServerProcess server(ServerOptions(kDemoServerContent, {"--fault", "update=500"}));
  ASSERT_TRUE(server.started());
  const RunFolder folder = MakeRunFolder("update_down", server);
  ::setenv("VD_SDK_PRIVACY", "agree", 1);
  auto log = std::make_shared<vd::CaptureSink>();
  vd::Log::AddSink(log);

  std::string tipText;
  bool serverUp = false, pressed = false;
  vd::Engine& engine = vd::Engine::Get();
  const int user = engine.AddPhaseHandler(vd::Phase::Input, [&] {
    if (pressed) return;
    vd::SceneObject* tip = vd::SceneObject::Find("UIRoot/UpdatePanel/TipPanel");
    if (!tip || !tip->activeInHierarchy()) return;
    if (!serverUp) {
      if (auto* text = vd::SceneObject::Find("UIRoot/UpdatePanel/TipPanel/Content"))
        if (auto content = text->GetComponent<vd::ui::Text>()) tipText = content->text();
      devserver_test::Fetch(server.UpdateUrl("/control/fault?target=update&fault=none"));
      serverUp = true;
    }
    if (auto* button = vd::SceneObject::Find("UIRoot/UpdatePanel/TipPanel/Button"))
      if (auto b = button->GetComponent<vd::ui::Button>()) {
        b->onClick().Invoke();
        pressed = true;
      }
  });
  vd::app::Options options;
  options.content = folder.content;
  options.data = folder.data;
  options.run.seconds = 45;
  options.mapSeconds = 3;
  EXPECT_EQ(vd::app::RunClient(options), 0);
  engine.RemovePhaseHandler(user);
  vd::Log::RemoveSink(log);
  const json counts = server.Stop();

  EXPECT_TRUE(serverUp) << "the retry tip never showed";
  EXPECT_FALSE(tipText.empty());
  EXPECT_TRUE(pressed);
  std::vector<LogLine> lines;
  for (auto& text : log->Texts()) lines.push_back({0.0, std::move(text)});
  EXPECT_EQ(StateNames(StatesEntered(lines)), kAllStates);
  // Every try of the first request failed before the tip; the retry after the press succeeded.
  EXPECT_GE(counts.value("faults", 0), 5) << counts.dump();
  EXPECT_EQ(counts.value("update_requests", 0), 1) << counts.dump();
  EXPECT_GE(counts.value("bundles_downloaded", 0), 1) << counts.dump();
  EXPECT_EQ(ManifestVersion(folder.data + "/Bundles/BundleManifest.dat"), ManifestVersion(kDemoServerContent + "/BundleManifest.dat"));
  EXPECT_GE(counts.value("game_frames_received", 0), 2) << counts.dump();
  EXPECT_GE(counts.value("chat_messages_received", 0), 1) << counts.dump();
}

}  // namespace
