#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

#include "content/network_request.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene.h"
#include "web_test_support.h"

using ZV::Network::NetworkRequest;
using ZV::Network::NetworkRequestGet;
using ZV::Network::NetworkRequestPost;

namespace {
struct Host : vd::Component {};

// A loopback port that nothing listens on.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

class NetworkRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vd::Engine::Reset();
    NetworkRequest::SetFallbackURLs(nullptr);
    host = vd::SceneObject::Create("Host")->AddComponent<Host>();
  }
  // Runs the request's task frame by frame (1/60 s of virtual time each, real time passing for the
  // sockets); answers the frames it took, or -1 past the limit.
  int Run(const std::shared_ptr<NetworkRequest>& r, int maxFrames = 2000) {
    auto co = host->StartCoroutine(r->Send());
    int frames = 0;
    while (co && !co->isDone() && frames < maxFrames) {
      vd::Engine::Get().StepFrame(1.0f / 60.0f);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      ++frames;
    }
    return co && !co->isDone() ? -1 : frames;
  }
  Host* host = nullptr;
};
}  // namespace

TEST_F(NetworkRequestTest, SuccessAndTheFailedTryKinds) {
  vd::web::test::TestServer server;
  struct Case {
    std::string path;
    uint32_t tries;
    bool ok;
    int minFrames;  // each failed try is followed by a 1 s pause (60 frames)
  } cases[] = {
      {"/bytes/100", 3, true, 0},
      {"/empty", 2, false, 120},      // a done request with an empty body fails, and is tried again
      {"/status/404", 1, false, 60},  // an HTTP error status fails even with a body
      {"/short/1000", 1, false, 60},  // a body cut short never counts as a body
      {"/bytes/1", 0, false, 0},      // no tries: ends at once
  };
  for (const auto& c : cases) {
    auto r = std::make_shared<NetworkRequestGet>(server.Url(c.path), c.tries, 5.0f);
    int frames = Run(r);
    ASSERT_GE(frames, 0) << c.path;
    EXPECT_EQ(r->Data().has_value(), c.ok) << c.path;
    EXPECT_GE(frames, c.minFrames) << c.path;
    if (c.ok) {
      EXPECT_EQ(*r->Data(), vd::web::test::Pattern(100));
    }
  }
}

// Every failed try writes one error line: the method, the address without its query, the try and
// what came back.
TEST_F(NetworkRequestTest, EachFailedTryWritesOneLineWithItsCause) {
  vd::web::test::TestServer server;
  const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/x";
  struct Case {
    std::string url;
    uint32_t tries;
    float timeout;
    std::string cause;  // the end of each line
  } cases[] = {
      {server.Url("/status/404?key=s3cret"), 2, 30.0f, " failed: status 404"},
      {server.Url("/empty"), 1, 30.0f, " failed: empty reply (status 200)"},
      {server.Url("/stall"), 2, 0.5f, " failed: no complete reply within 0.5 s"},
      {server.Url("/bytes/5000"), 1, 30.0f, " failed: Response body exceeds the limit of 4096 bytes"},
      {closed, 1, 30.0f, ""},  // libcurl's own text
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = std::make_shared<NetworkRequestGet>(c.url, c.tries, c.timeout);
    r->maxBytes = 4096;
    vd::ScopedLogCapture log;
    ASSERT_GE(Run(r), 0);
    EXPECT_FALSE(r->Data());
    const std::vector<std::string> lines = log->Texts(vd::LogLevel::Error);
    ASSERT_EQ(lines.size(), c.tries) << ::testing::PrintToString(lines);
    const std::string shown = c.url.substr(0, c.url.find('?'));
    for (uint32_t i = 0; i < c.tries; ++i) {
      const std::string start = "[NetworkRequest] GET " + shown + " try " + std::to_string(i + 1) + " of " +
                                std::to_string(c.tries) + " failed: ";
      EXPECT_TRUE(lines[i].starts_with(start)) << lines[i];
      EXPECT_TRUE(lines[i].ends_with(c.cause)) << lines[i];
      EXPECT_GT(lines[i].size(), start.size()) << "no cause";
      EXPECT_EQ(lines[i].find("s3cret"), std::string::npos) << lines[i];
    }
  }
}

// On the virtual clock frames take little real time: stepped back to back with no pause, a request
// to a server that answers after 300 ms of real time still gets its answer within a timeout of 10 s
// of game time (600 frames), each frame without news of the transfer leaving it a moment.
TEST_F(NetworkRequestTest, FramesBackToBackOnTheVirtualClockLeaveTheNetworkTime) {
  vd::web::test::TestServer server;
  auto r = std::make_shared<NetworkRequestGet>(server.Url("/late/300/100"), 1, 10.0f);
  auto co = host->StartCoroutine(r->Send());
  int frames = 0;
  while (co && !co->isDone() && frames < 5000) {
    vd::Engine::Get().StepFrame(1.0f / 60.0f);
    ++frames;
  }
  ASSERT_TRUE(r->Data()) << "timed out after " << frames << " frames";
  EXPECT_EQ(*r->Data(), vd::web::test::Pattern(100));
}

TEST_F(NetworkRequestTest, PerTryTimeoutOnUnscaledTime) {
  vd::web::test::TestServer server;
  vd::Time::SetTimeScale(0);  // the timeout does not depend on scaled time
  auto r = std::make_shared<NetworkRequestGet>(server.Url("/stall"), 2, 0.5f);
  int frames = Run(r);
  vd::Time::SetTimeScale(1);
  EXPECT_FALSE(r->Data());
  // Two tries of 0.5 s, each followed by a 1 s pause: about 3 s at 60 frames a second.
  EXPECT_GE(frames, 175);
  EXPECT_LE(frames, 200);
}

TEST_F(NetworkRequestTest, FallbackHostsGetOneTryEachAndFailedOnesAreDroppedByValue) {
  vd::web::test::TestServer b, c;
  std::string a = "http://127.0.0.1:" + std::to_string(ClosedPort());
  std::string hb = "http://127.0.0.1:" + std::to_string(b.port());
  std::string hc = "http://127.0.0.1:" + std::to_string(c.port());
  std::map<std::string, std::vector<std::string>> table{{a, {hb, hc}}};
  NetworkRequest::SetFallbackURLs(&table);
  auto r = std::make_shared<NetworkRequestGet>(a + "/status/503", 1, 5.0f);
  // A: refused; B: 503 from the same rest; C: 503 as well -> all fail, both fallbacks dropped.
  Run(r);
  EXPECT_FALSE(r->Data());
  EXPECT_TRUE(NetworkRequest::fallbackURLs().at(a).empty());

  NetworkRequest::SetFallbackURLs(&table);
  auto ok = std::make_shared<NetworkRequestGet>(a + "/bytes/100", 1, 5.0f);
  Run(ok);
  ASSERT_TRUE(ok->Data());
  EXPECT_EQ(ok->url, hb + "/bytes/100");  // moved to the first fallback
  EXPECT_TRUE(NetworkRequest::urlNeedFallback().count(a));
  // A later request to the failed host starts on its fallback at once.
  auto later = std::make_shared<NetworkRequestGet>(a + "/bytes/100", 1, 5.0f);
  later->delay = 1000;  // a failed try would pause far past the frame limit
  EXPECT_GE(Run(later, 3000), 0);
  ASSERT_TRUE(later->Data());
  // Dropping by value: a fallback already dropped by another request is not dropped twice.
  NetworkRequest::FailFallback(a, hc);
  NetworkRequest::FailFallback(a, hc);
  EXPECT_EQ(NetworkRequest::fallbackURLs().at(a), std::vector<std::string>{hb});
}

TEST_F(NetworkRequestTest, PostBodiesArriveAndRefusedFormsSendNothing) {
  vd::web::test::TestServer server;
  auto form = std::make_shared<NetworkRequestPost>(server.Url("/echo"), 1, 5.0f,
                                                   ZV::Util::FormFields{{"a", "x y"}, {"b", "1&2"}});
  Run(form);
  ASSERT_TRUE(form->Data());
  auto echo = nlohmann::json::parse(std::string(form->Data()->begin(), form->Data()->end()));
  EXPECT_EQ(echo["method"], "POST");
  std::string hex = echo["body_hex"];
  std::string body;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) body += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  EXPECT_EQ(body, "a=x%20y&b=1%262");
  EXPECT_EQ(form->contentType, "application/x-www-form-urlencoded");

  ZV::Util::FormSections bad{std::make_shared<ZV::Util::MultipartFormSection>("a\"b", std::vector<uint8_t>{1})};
  auto refused = std::make_shared<NetworkRequestPost>(server.Url("/echo"), 3, 5.0f, bad);
  EXPECT_EQ(Run(refused), 0);  // ended inside the start call
  EXPECT_FALSE(refused->Data());

  auto empty = std::make_shared<NetworkRequestPost>(server.Url("/echo"), 1, 5.0f, ZV::Util::FormSections{});
  EXPECT_FALSE(empty->data.has_value());
  EXPECT_EQ(empty->contentType, "multipart/form-data; boundary=----WebKitFormBoundaryW49oa00LU29E4c5U");
}

TEST(NetworkRequestSplitTest, HostBasePlusRestIsTheAddress) {
  struct Case {
    std::string in, base, rest;
  } cases[] = {
      {"http://h:81/a/b?c#d", "http://h:81", "/a/b?c#d"},
      {"https://h", "https://h", ""},
      {"https://h?q", "https://h", "?q"},
      {"no-scheme/x", "", "no-scheme/x"},
  };
  for (auto& c : cases) {
    auto [b, r] = NetworkRequest::SplitHostBase(c.in);
    EXPECT_EQ(b, c.base);
    EXPECT_EQ(r, c.rest);
    EXPECT_EQ(b + r, c.in);
  }
}
