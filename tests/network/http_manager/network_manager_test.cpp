// The request manager and its caches against a loopback server of this folder.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "content/hash_util.h"
#include "content/network_request.h"
#include "foundation/game_config.h"
#include "network/network_manager.h"
#include "platform/core/application.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/resources.h"
#include "tests/platform/web/web_test_support.h"

namespace fs = std::filesystem;
using ZV::Bytes;
using ZV::NetworkManager;

namespace {

Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Each test gets its own temporary folder, its own server process and a newly made manager, so no
// cached file, queued request or log record carries over. Downloads make progress only while a
// test steps frames through FramesUntil; what the server saw is read back through Requests.
class NetworkManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      // The inner braces end this capture right after the engine reset, so log lines from the rest
      // of the setup are not swallowed.
      vd::ScopedLogCapture quiet;
      vd::Engine::Reset();
    }
    NetworkManager::ResetForTests();
    ZV::Network::NetworkRequest::SetFallbackURLs(nullptr);
    // The path goes to the server on its command line, so it has to be set before the server
    // starts; Requests later reads the same file.
    logPath = (dir.path() / "requests.log").string();
    server = std::make_unique<vd::web::test::TestServer>(std::string(VD_TEST_DIR) + "/manager_server.py",
                                                          std::vector<std::string>{"--log", logPath});
    persistent = dir.path() / "persistent";
    fs::create_directories(persistent);
    // The folders are set before the manager is fetched below. The tests look for its cache files
    // directly in persistent.
    vd::Application::SetFolders("", persistent.string(), (dir.path() / "tmp").string());
    ::unsetenv(NetworkManager::kSignKeySetting);
    manager = NetworkManager::Instance();
    ASSERT_NE(manager, nullptr);
  }
  void TearDown() override {
    // Held until the end of the method, so it also covers what is logged while the manager is
    // destroyed. The server and the folder are members and outlive this step.
    vd::ScopedLogCapture quiet;
    NetworkManager::DestroyInstance();
    ::unsetenv(NetworkManager::kSignKeySetting);
  }
  std::string Url(const std::string& path) const { return server->Url(path); }
  // Frames of 1/60 s until done() holds (real time passing for the sockets); false past the limit.
  template <class F>
  bool FramesUntil(F done, int limit = 3000) {
    // The condition is tested before the first frame, so one that already holds steps none. It is
    // called once more for the result and must therefore be repeatable without side effects. The
    // default 3000 frames are 50 s of engine time but at least 1.5 s of real time, since each one
    // sleeps 500 microseconds or more.
    for (int i = 0; i < limit && !done(); ++i) {
      vd::Engine::Get().StepFrame(1.0f / 60.0f);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return done();
  }
  // The server's records of the requests that ended, once it has at least n.
  std::vector<nlohmann::json> Requests(size_t n = 0) {
    std::vector<nlohmann::json> out;
    // Every try reads the whole file again from the start, up to 200 times with 10 ms between,
    // about 2 s in all. With n = 0 the first read is returned without waiting. When the time runs
    // out the shorter list is returned, so callers have to check the size themselves.
    for (int i = 0; i < 200; ++i) {
      out.clear();
      std::ifstream in(logPath);
      for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
      if (out.size() >= n) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return out;
  }
  // Counts the records there are now, without waiting for more. The path must match exactly, query
  // included.
  size_t CountOf(const std::string& path) {
    size_t n = 0;
    for (const auto& r : Requests()) n += r["path"] == path;
    return n;
  }
  // Writes the high half of each byte first, in lower case, so 0x2F becomes "2f". This is the form
  // in which the server's records hold request bodies.
  static std::string Hex(const Bytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
      s += digits[c >> 4];
      s += digits[c & 15];
    }
    return s;
  }

  // Declared first and so destroyed last: the server, which writes its log into this folder, is
  // gone before the folder object is.
  vd::web::test::TempDir dir;
  std::string logPath;
  fs::path persistent;
  std::unique_ptr<vd::web::test::TestServer> server;
  // Not owned here; TearDown ends the instance through DestroyInstance.
  NetworkManager* manager = nullptr;
};

}  // namespace

// The unqueued request is made last but has to answer first, while the queued three keep the order
// in which they were made. The order of answers alone would not prove that the queued ones never
// overlap, so the server's start and end times are compared too.
TEST_F(NetworkManagerTest, QueuedRecordsRunOneAfterAnotherWhileAnUnqueuedOneRunsBeside) {
  std::vector<std::string> answers;
  for (const char* id : {"q1", "q2", "q3"}) {
    manager->LuaPostBody(Url(std::string("/slow/250/") + id), ToBytes(id), true,
                         [&](const std::optional<Bytes>& body) { answers.push_back(body ? std::string(body->begin(), body->end()) : "none"); });
  }
  manager->LuaGet(Url("/slow/100/free"), false,
                  [&](const std::optional<Bytes>& body) { answers.push_back(body ? std::string(body->begin(), body->end()) : "none"); });
  ASSERT_TRUE(FramesUntil([&] { return answers.size() == 4; }));
  EXPECT_EQ(answers, (std::vector<std::string>{"free", "q1", "q2", "q3"}));
  std::map<std::string, nlohmann::json> by;
  // Waits until the server has recorded all four, then files each under the last part of its path,
  // so "/slow/250/q1" is found as "q1".
  for (const auto& r : Requests(4)) {
    const std::string path = r["path"];
    by[path.substr(path.rfind('/') + 1)] = r;
  }
  ASSERT_EQ(by.size(), 4u);
  // Both times come from the server's records, so the client's frame timing has no part in the
  // comparison. A queued request may start only once the one before it has ended.
  EXPECT_GE(by["q2"]["start"].get<double>(), by["q1"]["end"].get<double>());
  EXPECT_GE(by["q3"]["start"].get<double>(), by["q2"]["end"].get<double>());
  EXPECT_LT(by["free"]["start"].get<double>(), by["q1"]["end"].get<double>()) << "the unqueued request runs beside";
  EXPECT_EQ(by["q1"]["method"], "POST");
  EXPECT_EQ(by["q1"]["type"], "text/plain");
  EXPECT_EQ(by["q2"]["body"], Hex(ToBytes("q2")));
  // The flag has to fall once the queue has run dry.
  EXPECT_FALSE(manager->queueRunning);
}

TEST_F(NetworkManagerTest, FileCacheHitsAnswerAtOnceAndForcedDownloadsReplaceTheFile) {
  const std::string path = (persistent / "data.bin").string();
  std::optional<std::string> got;
  bool called = false;
  manager->LuaGetFile(Url("/bytes/300"), "data.bin", false, false, [&](const std::optional<std::string>& p) {
    called = true;
    got = p;
  });
  // No file exists yet, so the call must return before its answer; the callback comes during a
  // later frame.
  EXPECT_FALSE(called);
  ASSERT_TRUE(FramesUntil([&] { return called; }));
  ASSERT_EQ(got, path);
  EXPECT_EQ(fs::file_size(path), 300u);

  // The 300 downloaded bytes are replaced by 4, so that the file size shows where an answer came
  // from: 4 means the file was used as it stood, 300 means it was downloaded again.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "kept";
  struct Case {
    bool force;
    bool atOnce;
    uintmax_t size;
  } cases[] = {{false, true, 4}, {true, false, 300}};
  for (const auto& c : cases) {
    called = false;
    manager->LuaGetFile(Url("/bytes/300"), "data.bin", c.force, true, [&](const std::optional<std::string>& p) {
      called = true;
      got = p;
    });
    EXPECT_EQ(called, c.atOnce) << c.force;
    ASSERT_TRUE(FramesUntil([&] { return called; }));
    EXPECT_EQ(got, path);
    EXPECT_EQ(fs::file_size(path), c.size);
  }
  // Three calls were made but only two reached the server: the first, with no file there, and the
  // forced one. The cache hit sent nothing.
  EXPECT_EQ(CountOf("/bytes/300"), 2u);

  // A failed download answers none; a forced one has deleted the old file.
  for (const char* failing : {"/status/404", "/empty"}) {
    called = false;
    manager->LuaGetFile(Url(failing), "data.bin", true, false, [&](const std::optional<std::string>& p) {
      called = true;
      got = p;
    });
    vd::ScopedLogCapture quiet;
    ASSERT_TRUE(FramesUntil([&] { return called; })) << failing;
    EXPECT_EQ(got, std::nullopt) << failing;
    // The first pass shows that the old file is gone. The second starts without a file, so it
    // shows that an empty answer does not create one.
    EXPECT_FALSE(fs::exists(path)) << failing;
  }
  // Nothing but the finished file is left in the folder: written by temporary file and rename.
  manager->LuaGetFile(Url("/bytes/300"), "data.bin", false, false, [&](const std::optional<std::string>& p) { got = p; });
  // Cleared after the call on purpose: had the call answered before returning, that answer would
  // be lost here and the wait below would fail. With the file deleted, the answer must come from a
  // download.
  got.reset();
  ASSERT_TRUE(FramesUntil([&] { return got.has_value(); }));
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(persistent)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST_F(NetworkManagerTest, CacheFileNamesMustBeOnePathComponent) {
  // The file lies beside the persistent folder, exactly where "../victim" leads from there.
  std::ofstream(dir.path() / "victim", std::ios::binary) << "precious";
  // The name with the zero byte needs its explicit length of 3. Built from the literal alone it
  // would end at the zero and become "a", a valid name.
  const std::string names[] = {"", ".", "..", "../victim", "sub/file", "sub\\file", std::string("a\0b", 3), "/abs"};
  bool force = false;
  for (const auto& name : names) {
    SCOPED_TRACE(::testing::PrintToString(name));
    force = !force;  // forced or not, nothing is deleted
    int calls = 0;
    bool none = true;
    vd::ScopedLogCapture log;
    manager->GetTexture(Url("/png/2/2/1/2/3"), name, force, false, nullptr, [&](const std::shared_ptr<vd::Texture2D>& t) {
      ++calls;
      // Stays true only if both callbacks, for the texture and for the file, got an empty answer.
      none = none && !t;
    }, 2, 15.0f);
    manager->LuaGetFile(Url("/bytes/10"), name, force, false, [&](const std::optional<std::string>& p) {
      ++calls;
      none = none && !p;
    });
    EXPECT_EQ(calls, 2) << "answered at once";
    EXPECT_TRUE(none);
    // One error line from each of the two calls.
    EXPECT_EQ(log->Texts(vd::LogLevel::Error).size(), 2u) << ::testing::PrintToString(log->Texts());
  }
  // A request started by mistake would need frames to go out, so a few are run before the server's
  // records are checked.
  for (int i = 0; i < 5; ++i) vd::Engine::Get().StepFrame(1.0f / 60.0f);
  EXPECT_TRUE(Requests().empty()) << "nothing was fetched";
  std::ifstream in(dir.path() / "victim");
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "precious");
}

TEST_F(NetworkManagerTest, TexturesAreCachedWeaklyAndACorruptCacheFileIsFetchedAgain) {
  const std::string url = Url("/png/3/2/10/20/30");
  std::vector<std::shared_ptr<vd::Texture2D>> got;
  // The vector holds the textures strongly, so clearing it below releases the test's hold on them.
  auto keep = [&](const std::shared_ptr<vd::Texture2D>& t) { got.push_back(t); };
  // One URL twice in a frame: both download, both get a texture.
  manager->LuaGetTexture(url, "tex.png", false, keep);
  manager->LuaGetTexture(url, "tex.png", false, keep);
  ASSERT_TRUE(FramesUntil([&] { return got.size() == 2; }));
  ASSERT_TRUE(got[0] && got[1]);
  EXPECT_NE(got[0], got[1]);
  EXPECT_EQ(CountOf("/png/3/2/10/20/30"), 2u);
  EXPECT_EQ(got[1]->name(), "NetworkManager Cache Texture");
  EXPECT_EQ(got[1]->width(), 3);
  EXPECT_EQ(got[1]->GetPixel(0, 0), (vd::Color32{10, 20, 30, 255}));
  // The cache holds the later one, and answers with it before the call returns.
  manager->LuaGetTexture(url, "tex.png", false, keep);
  ASSERT_EQ(got.size(), 3u);
  // The same object, not just an equal image; got[0] was downloaded from the same URL and is a
  // different one.
  EXPECT_EQ(got[2], got[1]);
  // The cache file is a PNG of the decoded image.
  {
    std::ifstream in(persistent / "tex.png", std::ios::binary);
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compares with a new encoding of the texture, so encoding the same pixels twice has to give
    // the same bytes.
    EXPECT_EQ(file, got[1]->EncodeToPNG());
  }

  // The cache keeps nothing alive: without holders, the file answers at once with a new texture.
  got.clear();
  manager->LuaGetTexture(url, "tex.png", false, keep);
  // No frame has run since the call, so the answer can only have come from the file.
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(got[0]);
  EXPECT_EQ(got[0]->GetPixel(2, 1), (vd::Color32{10, 20, 30, 255}));
  // A destroyed texture counts as missing.
  vd::Object::DestroyImmediate(got[0].get());
  struct Case {
    const char* name;
    std::string fileContent;  // written over the cache file first; empty: leave it
  } cases[] = {{"corrupt", "not a png at all"}, {"placeholder", std::string(vd::Texture2D::PlaceholderPNG().begin(), vd::Texture2D::PlaceholderPNG().end())}};
  // Taken as the base because the hits above must not have added to it: it stands at 2, and the
  // two cases below raise it to 3 and then 4.
  size_t downloads = CountOf("/png/3/2/10/20/30");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(persistent / "tex.png", std::ios::binary | std::ios::trunc) << c.fileContent;
    got.clear();
    vd::ScopedLogCapture log;
    manager->LuaGetTexture(url, "tex.png", false, keep);
    // Unusable text and the placeholder image are treated alike: neither is handed out, and the
    // answer waits for the download.
    EXPECT_TRUE(got.empty()) << "not a hit";
    ASSERT_TRUE(FramesUntil([&] { return got.size() == 1; }));
    ASSERT_TRUE(got[0]);
    EXPECT_EQ(got[0]->width(), 3);
    EXPECT_EQ(CountOf("/png/3/2/10/20/30"), ++downloads);
    vd::Object::DestroyImmediate(got[0].get());
  }
  // Downloads that are no image, or fail, answer none.
  for (const char* bad : {"/garbage", "/status/404"}) {
    got.clear();
    vd::ScopedLogCapture quiet;
    manager->GetTexture(Url(bad), "bad.png", true, false, nullptr, keep, 1, 15.0f);
    ASSERT_TRUE(FramesUntil([&] { return got.size() == 1; })) << bad;
    EXPECT_FALSE(got[0]) << bad;
    // A failed download must leave no file behind, or a later call could take it for a hit.
    EXPECT_FALSE(fs::exists(persistent / "bad.png")) << bad;
  }
}

TEST_F(NetworkManagerTest, FormUploadSignedUploadAndDigests) {
  // The first two are the well-known MD5 values of the empty string and "abc". The third checks
  // that text outside ASCII is hashed as its UTF-8 bytes, just as HashUtil does it.
  EXPECT_EQ(NetworkManager::Md5Sum(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(NetworkManager::Md5Sum("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(NetworkManager::Md5Sum("\xe4\xb8\xad"), ZV::Util::HashUtil::Get(std::string_view("\xe4\xb8\xad")));

  // The form upload goes to the configured upload address, always through the queue.
  vd::Resources::SetRoot(dir.path().string());
  std::ofstream(dir.path() / "Configuration.json") << nlohmann::json{{"UploadURL", Url("/echo")}}.dump();
  // Loaded only after the root points to the temporary folder and the file is written, so that the
  // upload address leads to the test server.
  ZV::Conf::GameConfig::Load();
  std::optional<std::string> text;
  bool called = false;
  manager->UploadContent("u 1", "cat/x", "iVBOR+/=", [&](const std::optional<std::string>& t) {
    called = true;
    text = t;
  }, nullptr);
  // Checked before any frame runs: the call itself starts the queue.
  EXPECT_TRUE(manager->queueRunning);
  ASSERT_TRUE(FramesUntil([&] { return called; }));
  EXPECT_EQ(text, "ok");
  auto form = Requests(1).back();
  EXPECT_EQ(form["path"], "/echo");
  EXPECT_EQ(form["type"], "application/x-www-form-urlencoded");
  // The inputs hold a space, a slash, a plus and an equals sign to show the escaping. The plus in
  // the base64 text matters most: left as it is, a form decoder would read it as a space and spoil
  // the image.
  EXPECT_EQ(form["body"], Hex(ToBytes("user_id=u%201&catalog=cat%2Fx&base64_content=iVBOR%2B%2F%3D&app_id=11&filename=source.png")));
  vd::Resources::SetRoot("");
  {
    vd::ScopedLogCapture quiet;
    ZV::Conf::GameConfig::Load();
  }

  auto tex = std::make_shared<vd::Texture2D>(2, 1, "shot");
  tex->SetPixel(1, 0, {1, 2, 3, 4});
  // Without the sign key nothing is sent, the answer is none, and one line says why.
  {
    vd::ScopedLogCapture log;
    // Reset here and checked right after the call with no frame between, so the refusal must be
    // answered before the call returns.
    called = false;
    manager->LuaUploadImage(Url("/echo?"), "7", "s 1", tex, false, [&](const std::optional<std::string>& t) {
      called = true;
      text = t;
    }, nullptr);
    EXPECT_TRUE(called);
    EXPECT_EQ(text, std::nullopt);
    EXPECT_EQ(log->Texts(vd::LogLevel::Error).size(), 1u);
  }
  const std::string key = "k3y-t3xt";
  ::setenv(NetworkManager::kSignKeySetting, key.c_str(), 1);
  // The signature is the hash of the application id, the key and the id again, joined without
  // separators.
  const std::string sign = ZV::Util::HashUtil::Get("7" + key + "7");
  // Stays open for both uploads below, so the two error lines counted at the end also show that
  // the successful one logged no error.
  vd::ScopedLogCapture log;
  called = false;
  manager->LuaUploadImage(Url("/echo?"), "7", "s 1", tex, false, [&](const std::optional<std::string>& t) {
    called = true;
    text = t;
  }, nullptr);
  ASSERT_TRUE(FramesUntil([&] { return called; }));
  EXPECT_EQ(text, "ok");
  // The form upload left the first record, so this waits for a second and takes the newest.
  auto upload = Requests(2).back();
  // The address already ends in "?", so the parameters follow directly. The space in "s 1" is sent
  // as %20.
  EXPECT_EQ(upload["path"], "/echo?appid=7&serverid=s%201&sign=" + sign);
  const std::string boundary(ZV::Util::NetworkUtil::boundary);
  EXPECT_EQ(upload["type"], "multipart/form-data; boundary=" + boundary);
  const Bytes png = tex->EncodeToPNG();
  // The blank line ends the part's headers and the raw PNG bytes follow. The line break before the
  // closing boundary belongs to the boundary, not to the image, and the last boundary carries two
  // more dashes.
  std::string expected = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"icon.png\"\r\n"
                         "Content-Type: image/png\r\n\r\n" + std::string(png.begin(), png.end()) + "\r\n--" + boundary + "--\r\n";
  EXPECT_EQ(upload["body"], Hex(ToBytes(expected)));
  // A failed upload answers none, and its lines show neither the key nor the signed address.
  called = false;
  manager->LuaUploadImage(Url("/status/404?"), "7", "s 1", tex, false, [&](const std::optional<std::string>& t) {
    called = true;
    text = t;
  }, nullptr);
  ASSERT_TRUE(FramesUntil([&] { return called; }));
  EXPECT_EQ(text, std::nullopt);
  EXPECT_EQ(log->Texts(vd::LogLevel::Error).size(), 2u) << "one line per failed try";
  // Goes through the lines of every level, not just the errors, and those of the successful upload
  // as well.
  for (const auto& line : log->Texts()) {
    EXPECT_EQ(line.find(key), std::string::npos) << line;
    EXPECT_EQ(line.find(sign), std::string::npos) << line;
  }
}

TEST_F(NetworkManagerTest, ACachedTextureCanBeUploaded) {
  ::setenv(NetworkManager::kSignKeySetting, "k", 1);
  std::shared_ptr<vd::Texture2D> cached;
  manager->LuaGetTexture(Url("/png/2/2/5/6/7"), "up.png", false, [&](const std::shared_ptr<vd::Texture2D>& t) { cached = t; });
  // Only a real texture ends the wait; an empty answer would leave the pointer null and fail here.
  ASSERT_TRUE(FramesUntil([&] { return cached != nullptr; }));
  bool called = false;
  manager->LuaUploadImage(Url("/echo?x=1&"), "1", "2", cached, true, [&](const std::optional<std::string>&) { called = true; }, nullptr);
  ASSERT_TRUE(FramesUntil([&] { return called; }));
  auto upload = Requests(2).back();
  // The address already has a query and ends in "&", so the parameters are joined to it and x=1 is
  // kept. The signature's value is left out, as the test above covers it.
  EXPECT_TRUE(upload["path"].get<std::string>().starts_with("/echo?x=1&appid=1&serverid=2&sign="));
  // The texture is encoded again and looked for inside the multipart body, so the upload must
  // carry the full image of a texture that came from the cache path.
  EXPECT_NE(upload["body"].get<std::string>().find(Hex(cached->EncodeToPNG())), std::string::npos);
}
