// vddev's demo side driven by the client's request manager and performance monitor: files,
// images, the form upload, the signed upload with its sign checked, the samples, all counted.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "content/hash_util.h"
#include "devserver_support.h"
#include "foundation/game_config.h"
#include "foundation/performance_monitor.h"
#include "network/network_manager.h"
#include "platform/core/application.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/resources.h"
#include "platform/core/time.h"
#include "tools/devserver/demo_http.h"

namespace {

using namespace devserver_test;
using ZV::NetworkManager;
using ZV::PerformanceMonitor;

class DevServerDemo : public testing::Test {
 protected:
  static void SetUpTestSuite() { content = new std::string(MakeContent("demo")); }
  static void TearDownTestSuite() { delete content; }
  void SetUp() override {
    {
      vd::ScopedLogCapture quiet;
      vd::Engine::Reset();
    }
    NetworkManager::ResetForTests();
    PerformanceMonitor::ResetForTests();
    scratch = ScratchDir("demo_client");
    fs::create_directories(scratch + "/persistent");
    vd::Application::SetFolders("", scratch + "/persistent", scratch + "/tmp");
    ::setenv(NetworkManager::kSignKeySetting, "demo-sign-text", 1);  // the server reads it too
  }
  void TearDown() override {
    vd::ScopedLogCapture quiet;
    NetworkManager::DestroyInstance();
    PerformanceMonitor::DestroyInstance();
    ::unsetenv(NetworkManager::kSignKeySetting);
    vd::Resources::SetRoot("");
    ZV::Conf::GameConfig::Load();
  }
  template <class F>
  bool FramesUntil(F done, float dt = 1.0f / 60.0f) {
    for (int i = 0; i < 4000 && !done(); ++i) {
      vd::Engine::Get().StepFrame(dt);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return done();
  }
  static inline std::string* content = nullptr;
  std::string scratch;
};

TEST_F(DevServerDemo, EveryDemoRouteAnswersTheClientAndIsCounted) {
  DevServerProcess server({"--content", *content});
  ASSERT_TRUE(server.started());
  NetworkManager* net = NetworkManager::Instance();
  const std::string base = server.UpdateUrl("/demo");

  std::optional<std::string> file;
  std::shared_ptr<vd::Texture2D> image;
  bool fileDone = false, imageDone = false;
  net->LuaGetFile(base + "/file/notes.txt", "notes.txt", true, false, [&](const std::optional<std::string>& p) {
    fileDone = true;
    file = p;
  });
  net->LuaGetTexture(base + "/image/16/8", "map.png", false, [&](const std::shared_ptr<vd::Texture2D>& t) {
    imageDone = true;
    image = t;
  });
  ASSERT_TRUE(FramesUntil([&] { return fileDone && imageDone; }));
  ASSERT_TRUE(file);
  EXPECT_EQ(ReadFile(*file), (Bytes{'d', 'e', 'm', 'o', ' ', 'f', 'i', 'l', 'e', ' ', 'n', 'o', 't', 'e', 's', '.', 't', 'x', 't', '\n'}));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 16);
  EXPECT_EQ(image->height(), 8);

  // The form upload to the configured upload address.
  WriteText(scratch + "/res/Configuration.json", nlohmann::json{{"UploadURL", base + "/upload"}}.dump());
  vd::Resources::SetRoot(scratch + "/res");
  ZV::Conf::GameConfig::Load();
  std::optional<std::string> uploaded;
  net->UploadContent("42", "shots", "aGVsbG8=", [&](const std::optional<std::string>& t) { uploaded = t; }, nullptr);
  ASSERT_TRUE(FramesUntil([&] { return uploaded.has_value(); }));
  EXPECT_EQ(*uploaded, R"({"code":0,"path":"shots/source.png"})");

  // The signed upload: the sign checked by the server with the same key; another key is refused.
  struct Case {
    const char* key;
    bool accepted;
  } cases[] = {{"demo-sign-text", true}, {"another-text", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ::setenv(NetworkManager::kSignKeySetting, c.key, 1);
    bool done = false;
    std::optional<std::string> reply;
    vd::ScopedLogCapture quiet;
    net->LuaUploadImage(base + "/upload-image?", "demo", "1", image, false, [&](const std::optional<std::string>& t) {
      done = true;
      reply = t;
    }, nullptr);
    ASSERT_TRUE(FramesUntil([&] { return done; }));
    EXPECT_EQ(reply.has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(*reply, R"({"code":0,"bytes":)" + std::to_string(image->EncodeToPNG().size()) + "}");
    }
  }

  // One performance sample, 60 s of game time after the monitor starts.
  PerformanceMonitor::Instance()->SetURL(base + "/samples");
  vd::Engine::Get().StepFrame(0.0f);
  while (vd::Time::timeAsDouble() < 60.0) vd::Engine::Get().StepFrame(0.5f);
  nlohmann::json last;
  ASSERT_TRUE(FramesUntil([&] {
    std::optional<Bytes> body;
    bool got = false;
    net->LuaGet(base + "/samples/last", false, [&](const std::optional<Bytes>& b) {
      got = true;
      body = b;
    });
    FramesUntil([&] { return got; }, 0.01f);
    if (body) last = nlohmann::json::parse(body->begin(), body->end(), nullptr, false);
    return last.is_object() && last.contains("idenfity");
  }, 0.01f));
  EXPECT_EQ(last["codename"], vd::Application::productName());
  EXPECT_EQ(last["idenfity"], vd::Application::deviceUniqueIdentifier());

  const nlohmann::json counts = server.Stop();
  EXPECT_EQ(counts.value("demo_files", -1), 1);
  EXPECT_EQ(counts.value("demo_images", -1), 1);
  EXPECT_EQ(counts.value("demo_uploads", -1), 1);
  EXPECT_EQ(counts.value("demo_signed_uploads", -1), 1);
  EXPECT_EQ(counts.value("demo_uploads_refused", -1), 2) << "the wrong sign, once per try";
  EXPECT_EQ(counts.value("demo_samples", -1), 1);
}

TEST(DevServerDemoParts, TheSignIsTheClientsAndTheImageDecodes) {
  EXPECT_EQ(vd::devserver::DemoUploadSign("7", "key"), ZV::Util::HashUtil::Get(std::string_view("7key7")));
  for (auto [w, h] : {std::pair{1, 1}, std::pair{16, 8}, std::pair{256, 3}}) {
    const std::string png = vd::devserver::DemoImagePng(w, h);
    std::string reason;
    auto image = vd::DecodeImage(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()), &reason);
    ASSERT_TRUE(image) << reason;
    EXPECT_EQ(image->width, w);
    EXPECT_EQ(image->height, h);
  }
}

}  // namespace
