// The request manager and the performance monitor as scripts use them, against a loopback server.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "exports_fixture.h"
#include "foundation/performance_monitor.h"
#include "network/network_manager.h"
#include "platform/core/application.h"
#include "tests/platform/web/web_test_support.h"

namespace ZV::Script::test {
namespace {

// Runs a Python HTTP server on loopback for each test and lets scripts send requests to it, while
// FramesUntil steps the engine so that answers can arrive. The server's request log lets a test
// check what was really sent, not just what came back.
class NetworkManagerExports : public ExportsTest {
 protected:
  // Both singletons are reset before the test so that no cache entry or setting is carried in from
  // an earlier one. The log path is built before the server starts because it goes onto the
  // server's command line.
  void SetUp() override {
    ExportsTest::SetUp();
    NetworkManager::ResetForTests();
    PerformanceMonitor::ResetForTests();
    logPath = (dir.path() / "requests.log").string();
    server = std::make_unique<vd::web::test::TestServer>(
        std::string(VD_SOURCE_DIR) + "/tests/network/http_manager/manager_server.py", std::vector<std::string>{"--log", logPath});
    std::filesystem::create_directories(dir.path() / "p");
    vd::Application::SetFolders("", (dir.path() / "p").string(), (dir.path() / "t").string());
    SetGlobal("base", server->Url(""));
  }
  // The singletons may hold script functions as callbacks, so they are destroyed before the base
  // fixture is torn down.
  void TearDown() override {
    NetworkManager::DestroyInstance();
    PerformanceMonitor::DestroyInstance();
    ExportsTest::TearDown();
  }
  // Steps up to 3000 frames of 1/60 s. The 500 microsecond sleep gives the server real time to
  // answer, at least 1.5 s over a full run. The condition is asked once more at the end, so the
  // result is right whether it came true on the last frame or the limit was reached.
  template <class F>
  bool FramesUntil(F done) {
    for (int i = 0; i < 3000 && !done(); ++i) {
      vd::Engine::Get().StepFrame(1.0f / 60.0f);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return done();
  }
  // Declared before the server, so it is destroyed after it: the server keeps its log file in this
  // folder.
  vd::web::test::TempDir dir;
  std::string logPath;
  std::unique_ptr<vd::web::test::TestServer> server;
};

TEST_F(NetworkManagerExports, ScriptsGetPostAndHitTheCaches) {
  // Written before the script runs, so the first LuaGetFile finds the file by name and calls back
  // without waiting for a frame.
  std::ofstream(dir.path() / "p" / "cached.txt") << "here";
  Run(R"(
    local M = ZV.NetworkManager
    assert(M.Md5Sum("") == "d41d8cd98f00b204e9800998ecf8427e")
    net = M.Instance
    hit = nil
    net:LuaGetFile(base .. "/bytes/5", "cached.txt", false, false, function(path) hit = path end)
    assert(hit ~= nil and hit:sub(-10) == "cached.txt", "a hit answers before the call returns")
    refused = "unset"
    net:LuaGetFile(base .. "/bytes/5", "../x", false, false, function(path) refused = path end)
    assert(refused == nil)
    posted, texture, body = nil, nil, nil
    net:LuaPostWithString(base .. "/echo", {{"a", "1"}, {"b", "x y"}}, false, function(text) posted = text end)
    net:LuaGetTexture(base .. "/png/4/3/9/9/9", "t.png", false, function(t) texture = t end)
    net:LuaPostBody(base .. "/slow/10/done", "raw bytes", true, function(b) body = b end)
    net:LuaGet(base .. "/status/404", false, nil)  -- no function: nothing is called
  )");
  // The 404 request has no function and so nothing to wait for; the other three set a global each,
  // in no fixed order.
  ASSERT_TRUE(FramesUntil([&] {
    return !Eval("posted").IsNil() && !Eval("texture").IsNil() && !Eval("body").IsNil();
  })) << LogText();
  EXPECT_EQ(Eval("posted").As<std::string>(), "ok");
  EXPECT_EQ(Eval("texture.width").As<int>(), 4);
  EXPECT_EQ(Eval("body").As<std::string>(), "done");
  bool formSeen = false;
  std::ifstream in(logPath);
  for (std::string line; std::getline(in, line);) {
    auto r = nlohmann::json::parse(line);
    // The log has one JSON object per line, with the body in hex. The comparison pins the space to
    // its percent form; a plus sign would fail. Since this assigns, the last /echo line decides.
    if (r["path"] == "/echo") formSeen = r["body"] == "613d3126623d7825323079";  // a=1&b=x%20y
  }
  EXPECT_TRUE(formSeen);
  // The address and file name are those of the first request, and no frame is stepped here, so
  // only an answer from the cache can satisfy the assert.
  Run(R"(
    again = nil
    net:LuaGetTexture(base .. "/png/4/3/9/9/9", "t.png", false, function(t) again = t end)
    assert(again == texture, "the cached texture, before the call returns")
  )");
}

TEST_F(NetworkManagerExports, ScriptsSetTheMonitorUp) {
  Run(R"(
    local P = ZV.PerformanceMonitor
    P.Instance.CodeName = "from script"
    P.Instance.URL = base .. "/echo"
    P.Instance.Version = "replaced at start"
    assert(P.Instance.FPS == 0)
  )");
  // One frame of 0.02 s is a rate of 50 per second, which leaves room above the bound of 40. The
  // same frame lets the monitor start, which overwrites the version but keeps the name and URL the
  // script set.
  vd::Engine::Get().StepFrame(0.02f);
  EXPECT_EQ(PerformanceMonitor::Instance()->codeName, "from script");
  EXPECT_EQ(PerformanceMonitor::Instance()->url, server->Url("/echo"));
  EXPECT_NE(PerformanceMonitor::Instance()->version, "replaced at start");
  EXPECT_GT(Eval("ZV.PerformanceMonitor.Instance.FPS").As<float>(), 40.0f);
}

}  // namespace
}  // namespace ZV::Script::test
