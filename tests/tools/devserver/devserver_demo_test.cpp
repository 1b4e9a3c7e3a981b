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

// The key variable, the resource root and the loaded configuration belong to the whole process, so
// TearDown puts them back for the tests that follow; the managers are made anew for each test.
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
    // The root leaves the scratch folder before the reload, so that Load does not read this test's
    // Configuration.json again.
    vd::Resources::SetRoot("");
    ZV::Conf::GameConfig::Load();
  }
  template <class F>
  bool FramesUntil(F done, float dt = 1.0f / 60.0f) {
    // The limit is a number of frames: 4000 passes are at least 1.2 s of real time, and about 67 s
    // of game time at the default step. The sleep leaves the server process time to answer.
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
  // The server gets its copy of the environment here, after SetUp has set the key, and keeps that
  // key for its whole life. Later changes to the variable reach only the client in this process.
  DevServerProcess server({"--content", *content});
  ASSERT_TRUE(server.started());
  NetworkManager* net = NetworkManager::Instance();
  const std::string base = server.UpdateUrl("/demo");

  std::optional<std::string> file;
  std::shared_ptr<vd::Texture2D> image;
  // Separate flags, because an empty file or image is also what a callback may deliver; without
  // them a failed request would look like one still under way.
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
  // The size comes from the two numbers at the end of the address, width first.
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width(), 16);
  EXPECT_EQ(image->height(), 8);

  // The form upload to the configured upload address.
  WriteText(scratch + "/res/Configuration.json", nlohmann::json{{"UploadURL", base + "/upload"}}.dump());
  // The order matters: the file is written, the root is pointed at it, and only then does Load
  // pick up the upload address that UploadContent uses.
  vd::Resources::SetRoot(scratch + "/res");
  ZV::Conf::GameConfig::Load();
  std::optional<std::string> uploaded;
  net->UploadContent("42", "shots", "aGVsbG8=", [&](const std::optional<std::string>& t) { uploaded = t; }, nullptr);
  // An upload answered without a text leaves this empty, so a failure shows up as the frames
  // running out.
  ASSERT_TRUE(FramesUntil([&] { return uploaded.has_value(); }));
  EXPECT_EQ(*uploaded, R"({"code":0,"path":"shots/source.png"})");

  // The signed upload: the sign checked by the server with the same key; another key is refused.
  struct Case {
    const char* key;
    bool accepted;
  } cases[] = {{"demo-sign-text", true}, {"another-text", false}};
  // The key is changed on the client's side alone, so the first case agrees with the server and
  // the second does not. Both send the image downloaded above.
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
    // A refused upload still calls back, with no text; `done` ends the wait in both cases.
    EXPECT_EQ(reply.has_value(), c.accepted);
    if (c.accepted) {
      // The server reports how many bytes it received, which must be the size of the PNG the
      // client encodes from the image.
      EXPECT_EQ(*reply, R"({"code":0,"bytes":)" + std::to_string(image->EncodeToPNG().size()) + "}");
    }
  }

  // One performance sample, 60 s of game time after the monitor starts.
  PerformanceMonitor::Instance()->SetURL(base + "/samples");
  // A frame without time gives the new monitor a turn before the half-second steps move the clock.
  vd::Engine::Get().StepFrame(0.0f);
  while (vd::Time::timeAsDouble() < 60.0) vd::Engine::Get().StepFrame(0.5f);
  nlohmann::json last;
  // The steps above stop at 60 s on the engine's clock, but earlier frames had already moved it
  // when the monitor was made. What is left of its minute passes in the small steps of this
  // polling.
  ASSERT_TRUE(FramesUntil([&] {
    std::optional<Bytes> body;
    bool got = false;
    net->LuaGet(base + "/samples/last", false, [&](const std::optional<Bytes>& b) {
      got = true;
      body = b;
    });
    // The callback writes to locals of this lambda, so the answer has to be awaited in here and
    // not by the outer loop.
    FramesUntil([&] { return got; }, 0.01f);
    if (body) last = nlohmann::json::parse(body->begin(), body->end(), nullptr, false);
    // No body, or one that is not a JSON object, means another round. The key is spelled as the
    // sample sends it.
    return last.is_object() && last.contains("idenfity");
  }, 0.01f));
  EXPECT_EQ(last["codename"], vd::Application::productName());
  EXPECT_EQ(last["idenfity"], vd::Application::deviceUniqueIdentifier());

  // Each counter is read with -1 as the default, so a missing one fails instead of passing for a
  // zero.
  const nlohmann::json counts = server.Stop();
  EXPECT_EQ(counts.value("demo_files", -1), 1);
  EXPECT_EQ(counts.value("demo_images", -1), 1);
  EXPECT_EQ(counts.value("demo_uploads", -1), 1);
  EXPECT_EQ(counts.value("demo_signed_uploads", -1), 1);
  EXPECT_EQ(counts.value("demo_uploads_refused", -1), 2) << "the wrong sign, once per try";
  EXPECT_EQ(counts.value("demo_samples", -1), 1);
}

// The tutorial's progress routes: what is taken and stored per player, what is refused, and what
// reads back.
TEST(DevServerDemoParts, TutorialProgressIsStoredPerPlayerOnlyInItsShape) {
  const std::string doc = R"({"CurrentSectionName":"a","SectionTags":[{"SectionName":"a","IsFinish":true,"ActionTags":[]}]})";
  // The same document percent-encoded for use as a form value. Change both together: the text read
  // back is compared with `doc` character by character.
  const std::string escaped = "%7B%22CurrentSectionName%22%3A%22a%22%2C%22SectionTags%22%3A%5B%7B%22SectionName%22%3A%22a%22"
                              "%2C%22IsFinish%22%3Atrue%2C%22ActionTags%22%3A%5B%5D%7D%5D%7D";
  DevServerProcess server({"--content", MakeContent("demo_ftue")});
  ASSERT_TRUE(server.started());
  const std::string base = server.UpdateUrl("/demo/ftue");
  // The rows run in order against one server and build up its state: player 7 ends with two
  // actions and a document, player 8 with one action and only refused documents.
  struct Case {
    const char* route;
    std::string form;
    int status;
  } cases[] = {
      {"/action", "player=7&name=a_1", 200},
      {"/action", "player=7&name=a_2", 200},
      {"/action", "player=8&name=b_1", 200},
      {"/action", "player=7&name=", 400},
      {"/action", "player=x7&name=a_3", 400},
      {"/sections", "player=7&end=true&document=" + escaped, 200},
      {"/sections", "player=8&end=maybe&document=" + escaped, 400},
      {"/sections", "player=8&end=false&document=%5B%5D", 400},                              // an array
      {"/sections", "player=8&end=false&document=%7B%22SectionTags%22%3A%7B%7D%7D", 400},    // tags not an array
      {"/sections", "player=8&end=false&document=%7B%22SectionTags%22%3A%5B1%5D%7D", 400},   // a tag not an object
      {"/sections", "player=8&end=false&document=%7B", 400},                                 // not JSON
      {"/sections", "player=&end=false&document=" + escaped, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route + (" " + c.form));
    EXPECT_EQ(Fetch(base + c.route, c.form)->responseCode(), c.status);
  }
  auto text = [&](const std::string& path) {
    auto r = Fetch(base + path);
    EXPECT_EQ(r->responseCode(), 200) << path;
    const Bytes b = BodyOf(*r);
    return std::string(b.begin(), b.end());
  };
  EXPECT_EQ(text("/progress?player=7"), doc);
  // Player 8's five refused documents left no trace.
  EXPECT_EQ(text("/progress?player=8"), "null");  // nothing stored
  // In the order they were sent; the empty name and the action of player "x7" are missing.
  EXPECT_EQ(text("/actions?player=7"), R"(["a_1","a_2"])");
  // A player the server has never heard of has an empty list, not null.
  EXPECT_EQ(text("/actions?player=9"), "[]");
  EXPECT_EQ(Fetch(base + "/progress?player=")->responseCode(), 400);
  const nlohmann::json counts = server.Stop();
  EXPECT_EQ(counts.value("demo_ftue_actions", -1), 3);
  EXPECT_EQ(counts.value("demo_ftue_documents", -1), 1);
  // Five for player 8 and the one with an empty player.
  EXPECT_EQ(counts.value("demo_ftue_documents_refused", -1), 6);
  // Five reads were sent, one of them refused, so this counter does not rise with every request
  // that reads.
  EXPECT_EQ(counts.value("demo_ftue_reads", -1), 2);
}

TEST(DevServerDemoParts, TheSignIsTheClientsAndTheImageDecodes) {
  // The id stands on both sides of the key: "7" and "key" are hashed as "7key7", with the client's
  // own hash.
  EXPECT_EQ(vd::devserver::DemoUploadSign("7", "key"), ZV::Util::HashUtil::Get(std::string_view("7key7")));
  // The smallest image, the size used on the route above, and a width of 256, which no longer fits
  // in one byte.
  for (auto [w, h] : {std::pair{1, 1}, std::pair{16, 8}, std::pair{256, 3}}) {
    const std::string png = vd::devserver::DemoImagePng(w, h);
    std::string reason;
    // The span only points into `png`, which has to stay alive during the call.
    auto image = vd::DecodeImage(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()), &reason);
    ASSERT_TRUE(image) << reason;
    EXPECT_EQ(image->width, w);
    EXPECT_EQ(image->height, h);
  }
}

}  // namespace
