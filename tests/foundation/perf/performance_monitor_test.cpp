// The performance monitor's samples and posts on the virtual clock, against a loopback server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "content/network_util.h"
#include "foundation/game_config.h"
#include "foundation/performance_monitor.h"
#include "foundation/yield_helper.h"
#include "platform/core/application.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "tests/platform/web/web_test_support.h"

using ZV::PerformanceMonitor;

namespace {

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

class PerformanceMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      vd::ScopedLogCapture quiet;
      vd::Engine::Reset();
      ZV::Conf::GameConfig::Load();  // no configuration here: the replacements of missing settings
    }
    PerformanceMonitor::ResetForTests();
    ZV::Yield::YieldHelper::Clear();
    PerformanceMonitor::memorySource = [] { return int64_t{123456789}; };
    PerformanceMonitor::heapSource = [] { return int64_t{4242}; };
    logPath = (dir.path() / "posts.log").string();
    server = std::make_unique<vd::web::test::TestServer>(
        std::string(VD_SOURCE_DIR) + "/tests/network/http_manager/manager_server.py",
        std::vector<std::string>{"--log", logPath});
  }
  void TearDown() override {
    vd::ScopedLogCapture quiet;
    PerformanceMonitor::DestroyInstance();
    PerformanceMonitor::memorySource = nullptr;
    PerformanceMonitor::heapSource = nullptr;
  }
  // Frames of dt until game time reaches t; real time passes for the sockets.
  static void StepTo(double t, float dt = 0.25f) {
    while (vd::Time::timeAsDouble() < t - 1e-6) {
      vd::Engine::Get().StepFrame(dt);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  // Frames of dt with a pause of real time each, until the server has n posts (or a limit).
  std::vector<nlohmann::json> Posts(size_t n = 0, float dt = 0.0f) {
    std::vector<nlohmann::json> out;
    for (int i = 0; i < 400; ++i) {
      out.clear();
      std::ifstream in(logPath);
      for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
      if (out.size() >= n) break;
      if (dt > 0) vd::Engine::Get().StepFrame(dt);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return out;
  }
  static std::vector<std::pair<std::string, std::string>> Fields(const nlohmann::json& post) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string body = Unhex(post["body"]);
    size_t at = 0;
    while (at <= body.size()) {
      size_t end = body.find('&', at);
      if (end == std::string::npos) end = body.size();
      std::string pair = body.substr(at, end - at);
      size_t eq = pair.find('=');
      fields.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
      at = end + 1;
    }
    return fields;
  }

  vd::web::test::TempDir dir;
  std::string logPath;
  std::unique_ptr<vd::web::test::TestServer> server;
};

}  // namespace

TEST_F(PerformanceMonitorTest, PostsEverySixtySecondsFromStartWithTheElevenFieldsInOrder) {
  PerformanceMonitor* m = PerformanceMonitor::Instance();
  m->SetURL(server->Url("/echo"));
  vd::Engine::Get().StepFrame(0.0f);  // the start-up frame: the component starts at 0 s
  StepTo(59.75);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Posts().size(), 0u) << "nothing before 60 s";
  StepTo(60.0);
  auto posts = Posts(1, 0.01f);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["method"], "POST");
  EXPECT_EQ(posts[0]["type"], "application/x-www-form-urlencoded");
  const auto fields = Fields(posts[0]);
  std::vector<std::string> names;
  for (const auto& f : fields) names.push_back(f.first);
  EXPECT_EQ(names, (std::vector<std::string>{"codename", "version", "deviceModel", "operatingSystem", "graphicsDeviceName",
                                             "idenfity", "time", "fps", "memory", "mono", "channel"}));
  EXPECT_EQ(fields[6].second, "1");
  EXPECT_EQ(fields[8].second, "123456789");
  EXPECT_EQ(fields[9].second, "4242");
  EXPECT_EQ(fields[0].second, ZV::Util::NetworkUtil::EscapeDataString(m->codeName));
  EXPECT_EQ(fields[5].second, vd::Application::deviceUniqueIdentifier());
  EXPECT_NEAR(std::stof(fields[7].second), 4.0f, 0.5f) << "frames of 0.25 s";
  StepTo(119.75);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Posts().size(), 1u);
  StepTo(120.0);
  posts = Posts(2, 0.01f);
  ASSERT_EQ(posts.size(), 2u);
  // The next wait begins once the first post has ended (a few frames after 60 s), so the second
  // sample falls just past 120 s: a begun third minute.
  EXPECT_EQ(Fields(posts[1])[6].second, "3");
}

// "time" counts a begun minute as whole: a monitor started at 1 s samples at 61 s.
TEST_F(PerformanceMonitorTest, TimeIsTheCeilingOfTheMinutes) {
  StepTo(1.0);
  PerformanceMonitor::Instance()->SetURL(server->Url("/echo"));
  vd::Engine::Get().StepFrame(0.0f);  // starts at 1 s
  StepTo(60.75);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(Posts().empty());
  StepTo(61.0);
  auto posts = Posts(1, 0.01f);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(Fields(posts[0])[6].second, "2");
}

TEST_F(PerformanceMonitorTest, WithoutAnAddressAtStartNothingIsEverPosted) {
  struct Case {
    const char* name;
    std::string atStart;  // the address when the component starts
    std::string later;    // set after the start
    size_t errorLines;
  } cases[] = {
      {"no address", "", "", 0},
      {"set after the start", "", server->Url("/echo"), 0},
      {"not http", "ftp://127.0.0.1/x", "", 1},
      {"a file", "file:///etc/passwd", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      vd::ScopedLogCapture quiet;
      PerformanceMonitor::DestroyInstance();
    }
    PerformanceMonitor* m = PerformanceMonitor::Instance();
    m->SetURL(c.atStart);
    vd::ScopedLogCapture log;
    vd::Engine::Get().StepFrame(0.25f);
    if (!c.later.empty()) m->SetURL(c.later);
    StepTo(vd::Time::timeAsDouble() + 130.0, 1.0f);
    EXPECT_TRUE(Posts().empty());
    EXPECT_EQ(log->Texts(vd::LogLevel::Error).size(), c.errorLines);
  }
}

TEST_F(PerformanceMonitorTest, StartKeepsOnlyTheCodeNameAndTheFrameRateIsSmoothed) {
  PerformanceMonitor* m = PerformanceMonitor::Instance();
  m->SetCodeName("Code X");
  m->SetVersion("script version");
  m->SetChannel("script channel");
  m->SetIdentify("script id");
  vd::Engine::Get().StepFrame(0.02f);
  EXPECT_EQ(m->codeName, "Code X");
  EXPECT_EQ(m->version, ZV::Conf::GameConfig::GitVersion().value_or(""));
  EXPECT_EQ(m->channel, ZV::Conf::GameConfig::ChannelName().value_or(""));
  EXPECT_EQ(m->identify, vd::Application::deviceUniqueIdentifier());
  EXPECT_FALSE(m->operatingSystem.empty());

  // Steady 20 ms frames: from 60 towards 50, never past it.
  float previous = m->FPS();
  EXPECT_NEAR(previous, 1.0f / (0.016666668f + (0.02f - 0.016666668f) * 0.1f), 1e-3f);
  for (int i = 0; i < 120; ++i) {
    vd::Engine::Get().StepFrame(0.02f);
    EXPECT_LE(m->FPS(), previous);
    EXPECT_GT(m->FPS(), 50.0f);
    previous = m->FPS();
  }
  EXPECT_NEAR(m->FPS(), 50.0f, 0.01f);

  // An empty code name becomes the product name.
  {
    vd::ScopedLogCapture quiet;
    PerformanceMonitor::DestroyInstance();
  }
  PerformanceMonitor::Instance();
  vd::Engine::Get().StepFrame(0.02f);
  EXPECT_EQ(PerformanceMonitor::Instance()->codeName, vd::Application::productName());
}

// The device identifier is a keyed hash of the machine ID: never the ID itself, and another
// application identifier gives another value.
TEST(DeviceIdentifier, IsAnApplicationSpecificHashOfTheMachineId) {
  std::string machine;
  std::ifstream("/etc/machine-id") >> machine;
  const std::string before = vd::Application::identifier();
  const std::string id = vd::Application::deviceUniqueIdentifier();
  ASSERT_EQ(id.size(), 32u);
  for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
  EXPECT_NE(id, machine);
  EXPECT_EQ(vd::Application::deviceUniqueIdentifier(), id);
  vd::Application::SetIdentifier("com.example.other");
  EXPECT_NE(vd::Application::deviceUniqueIdentifier(), id);
  vd::Application::SetIdentifier(before);
}
