/*
 * Runs WebRequest objects against a loopback HTTP server and checks their results, bodies, limits
 * and lifetimes. A test builds a request, sets its handler and options, calls Send, and then steps
 * the WebPump singleton itself until the request reports done, so main-thread handler callbacks
 * run inside those steps. The server process is shared by the whole suite. The pump and the static
 * Settings are shared as well, which is why each test starts from reset settings and must leave no
 * transfer active.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>

#include "content/network_util.h"
#include "tests/platform/web/web_test_support.h"

namespace vd::web {
namespace {

using namespace std::chrono_literals;
using test::BodyOf;
using test::Pattern;
using test::StepUntil;
using test::StepUntilDone;

class WebRequestTest : public ::testing::Test {
 protected:
  // One server serves the whole suite, because starting it means launching Python and waiting for
  // the line with its port.
  static void SetUpTestSuite() { server_ = new test::TestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // Settings are static and outlive a test. The redirect test lowers maxRedirects to 2 for one
  // case, and a failed assertion there would otherwise pass that limit on to later tests.
  void SetUp() override {
    Settings::caFile.clear();
    Settings::maxRedirects = 8;
  }
  void TearDown() override {
    // Nothing a test started may stay in flight.
    EXPECT_EQ(WebPump::Instance().ActiveCount(), 0u);
  }

  static std::string Url(const std::string& path) { return server_->Url(path); }

  // Sends with the default handler and steps for up to 10 s. A timeout is reported with EXPECT,
  // since the ASSERT macros cannot be used in a function that returns a value; the caller then
  // gets the unfinished request.
  static std::shared_ptr<WebRequest> Fetch(const std::string& url) {
    auto request = WebRequest::Get(url);
    request->Send();
    EXPECT_TRUE(StepUntilDone(request)) << url;
    return request;
  }

  static test::TestServer* server_;
};

test::TestServer* WebRequestTest::server_ = nullptr;

TEST_F(WebRequestTest, GetReceivesTheWholeBody) {
  auto request = Fetch(Url("/bytes/300000"));
  EXPECT_EQ(request->result(), Result::Success) << request->error();
  EXPECT_EQ(request->responseCode(), 200);
  EXPECT_TRUE(request->error().empty());
  // The pattern repeats after 251 bytes, which divides no power-of-two buffer size, so a lost,
  // doubled or swapped buffer of such a size shows up as a mismatch.
  EXPECT_EQ(BodyOf(*request), Pattern(300000));
  EXPECT_EQ(request->downloadedBytes(), 300000u);
  EXPECT_EQ(request->downloadProgress(), 1.0f);
}

// The /echo reply is JSON holding the method, the headers under lower-case names and the body in
// hex, so these checks see what arrived rather than what was set.
TEST_F(WebRequestTest, BodiesHeadersAndMethodsArrive) {
  std::vector<std::uint8_t> binary;
  // All 256 byte values, including NUL, CR and LF, so that a body handled as text would not come
  // through intact.
  for (int i = 0; i < 256; ++i) binary.push_back(std::uint8_t(i));
  struct Case {
    std::string method;
    std::vector<std::uint8_t> body;
    std::string contentType;
  };
  // The empty multipart body must still be sent with its content type and a length of 0. The body
  // with an empty content type must arrive without that header, not with a default one.
  const Case cases[] = {
      {"POST", binary, "application/octet-stream"},
      {"POST", {}, "multipart/form-data; boundary=xyz"},
      {"POST", {'a', '=', '1'}, ""},
      {"PUT", {'p', 'u', 't'}, "text/plain"},
  };
  for (const auto& c : cases) {
    auto request = WebRequest::Create(Url("/echo"), c.method);
    ASSERT_TRUE(request->SetUploadData(c.body, c.contentType));
    ASSERT_TRUE(request->SetRequestHeader("X-Test", "one two"));
    // Names are matched without regard to case, so this replaces the value set as X-Test instead
    // of adding a second header.
    ASSERT_TRUE(request->SetRequestHeader("x-test", "last wins"));
    // An empty value must arrive as a header with no content; it does not mean that the header is
    // removed.
    ASSERT_TRUE(request->SetRequestHeader("X-Empty", ""));
    request->Send();
    ASSERT_TRUE(StepUntilDone(request));
    ASSERT_EQ(request->result(), Result::Success) << request->error();
    const auto echo = nlohmann::json::parse(request->downloadHandler()->text());
    const auto& headers = echo["headers"];
    SCOPED_TRACE(c.method + " " + c.contentType);
    EXPECT_EQ(echo["method"], c.method);
    EXPECT_EQ(headers["x-test"], "last wins");
    EXPECT_EQ(headers["x-empty"], "");
    EXPECT_EQ(headers["content-length"], std::to_string(c.body.size()));
    if (c.contentType.empty()) {
      // Absence is tested with contains(), because operator[] on a const JSON object requires that
      // the key exists.
      EXPECT_FALSE(headers.contains("content-type"));
    } else {
      EXPECT_EQ(headers["content-type"], c.contentType);
    }
    std::string hex;
    // High half first, then low half: '=' is 0x3d and gives "3d", so the body "a=1" becomes
    // "613d31".
    for (auto b : c.body) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    EXPECT_EQ(echo["body_hex"], hex);
    // Upload progress must end at 1 for the empty body too, where there is nothing to divide by.
    EXPECT_EQ(request->uploadProgress(), 1.0f);
  }
}

// A refused setter returns false and leaves the request usable. Send freezes the request, so later
// changes are refused as well, while the transfer goes on undisturbed.
TEST_F(WebRequestTest, UnsafeHeadersAndLateChangesAreRefused) {
  auto request = WebRequest::Get(Url("/echo"));
  // A line break in a value would end the header and let the rest pass as a header of its own. A
  // lone LF is refused just like CR LF.
  EXPECT_FALSE(request->SetRequestHeader("X-A", "b\r\nX-Injected: 1"));
  EXPECT_FALSE(request->SetRequestHeader("X-A", "b\nc"));
  EXPECT_FALSE(request->SetRequestHeader("Bad Name", "x"));
  EXPECT_FALSE(request->SetRequestHeader("", "x"));
  // The length and the host are not the caller's to set: a length of 5 would contradict the empty
  // body. The lower-case spelling is caught too.
  EXPECT_FALSE(request->SetRequestHeader("content-length", "5"));
  EXPECT_FALSE(request->SetRequestHeader("Host", "elsewhere"));
  // The content type ends up in a header line, so it has to pass the same line-break check.
  EXPECT_FALSE(request->SetUploadData({}, "text/plain\r\nX-Injected: 1"));
  ASSERT_TRUE(request->Send());
  EXPECT_FALSE(request->Send());
  EXPECT_FALSE(request->SetRequestHeader("X-Late", "1"));
  EXPECT_FALSE(request->SetTimeout(1s));
  ASSERT_TRUE(StepUntilDone(request));
  // The headers are copied out with auto, because the parsed document is a temporary that is gone
  // after this statement; a reference into it would dangle.
  const auto headers = nlohmann::json::parse(request->downloadHandler()->text())["headers"];
  EXPECT_FALSE(headers.contains("x-injected"));
  EXPECT_FALSE(headers.contains("x-late"));

  auto badMethod = WebRequest::Create(Url("/echo"), "GET /x HTTP/1.1\r\n");
  // Create accepts the malformed method and Send rejects it. The result is already set when Send
  // returns, without a step of the pump.
  EXPECT_FALSE(badMethod->Send());
  EXPECT_EQ(badMethod->result(), Result::ConnectionError);
}

TEST_F(WebRequestTest, ResultKindsOfFailures) {
  struct Case {
    std::string url;
    Result result;
    long code;
  };
  // The code is the status received, or 0 where no valid HTTP reply came. /short keeps its 200
  // because the headers arrived before the body was cut off, while the closed port, the ftp
  // address and the malformed URL give 0.
  const Case cases[] = {
      {Url("/status/404"), Result::ProtocolError, 404},
      {Url("/status/500"), Result::ProtocolError, 500},
      {Url("/status/400"), Result::ProtocolError, 400},
      {Url("/nosuch"), Result::ProtocolError, 404},
      {Url("/empty"), Result::Success, 200},
      {Url("/status/204"), Result::Success, 204},
      // A body cut short is never a success, whatever arrived.
      {Url("/short/100000"), Result::ConnectionError, 200},
      {Url("/garbage"), Result::ConnectionError, 0},
      {"http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/", Result::ConnectionError, 0},
      {"ftp://127.0.0.1:" + std::to_string(server_->port()) + "/", Result::ConnectionError, 0},
      {"http://[::1", Result::ConnectionError, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto request = Fetch(c.url);
    EXPECT_EQ(request->result(), c.result) << request->error();
    EXPECT_EQ(request->responseCode(), c.code);
    // The error text is empty exactly when the result is Success, so protocol errors such as 404
    // must carry a text as well.
    EXPECT_EQ(request->error().empty(), c.result == Result::Success);
  }
  // The body of an error status still reaches the handler.
  EXPECT_EQ(Fetch(Url("/status/404"))->downloadHandler()->text(), "status 404");
  auto cut = Fetch(Url("/short/100000"));
  // Half of the announced 100000 bytes arrive. They stay counted after the failure, and the
  // progress must not jump to 1 as it does on success.
  EXPECT_EQ(cut->downloadedBytes(), 50000u);
  EXPECT_LT(cut->downloadProgress(), 1.0f);
}

TEST_F(WebRequestTest, BufferingHandlerEnforcesItsCap) {
  struct Case {
    std::string path;
    std::size_t cap;
    Result result;
  };
  // The cap is inclusive: with a cap of 1000, a body of 1000 bytes passes and one of 1001 fails.
  // The nolength cases announce no length, so there the cap has to be enforced on the bytes as
  // they arrive. A cap of 0 still accepts an empty body.
  const Case cases[] = {
      {"/bytes/1000", 1000, Result::Success},
      {"/bytes/1001", 1000, Result::DataProcessingError},
      {"/bytes/1000?nolength=1", 1000, Result::Success},
      {"/bytes/500000?nolength=1", 1000, Result::DataProcessingError},
      {"/empty", 0, Result::Success},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto request = WebRequest::Get(Url(c.path));
    request->SetDownloadHandler(std::make_unique<BufferDownloadHandler>(c.cap));
    request->Send();
    ASSERT_TRUE(StepUntilDone(request));
    EXPECT_EQ(request->result(), c.result) << request->error();
    // Holds for the failed cases too: the chunk that crosses the cap must not be stored beyond it.
    EXPECT_LE(request->downloadHandler()->data().size(), c.cap);
    if (c.result == Result::DataProcessingError) {
      EXPECT_EQ(request->error(), "Response body exceeds the limit of " + std::to_string(c.cap) + " bytes");
    }
  }
  // An announced length over the cap is refused before any byte is taken.
  auto announced = WebRequest::Get(Url("/bytes/2000000"));
  announced->SetDownloadHandler(std::make_unique<BufferDownloadHandler>(1000));
  announced->Send();
  ASSERT_TRUE(StepUntilDone(announced));
  EXPECT_EQ(announced->result(), Result::DataProcessingError);
  EXPECT_EQ(announced->downloadedBytes(), 0u);
}

TEST_F(WebRequestTest, StreamingHandlerSeesLengthAndEveryChunk) {
  std::vector<std::uint8_t> received;
  // -1 stands for "not announced yet", so the length callback can detect a second call. Together
  // with the chunk count it also checks that the length comes before the data.
  std::int64_t announced = -1;
  int chunks = 0;
  auto request = WebRequest::Get(Url("/bytes/3000000"));
  // Both callbacks hold references to the locals above. The request is declared after them and is
  // therefore destroyed first.
  request->SetDownloadHandler(std::make_unique<StreamDownloadHandler>(
      [&](std::span<const std::uint8_t> chunk) {
        EXPECT_FALSE(chunk.empty());
        received.insert(received.end(), chunk.begin(), chunk.end());
        ++chunks;
        return true;
      },
      [&](std::uint64_t length) {
        EXPECT_EQ(announced, -1) << "length announced twice";
        EXPECT_EQ(chunks, 0) << "length after data";
        announced = std::int64_t(length);
      }));
  request->Send();
  ASSERT_TRUE(StepUntilDone(request));
  EXPECT_EQ(request->result(), Result::Success) << request->error();
  EXPECT_EQ(announced, 3000000);
  EXPECT_GT(chunks, 1);
  EXPECT_EQ(received, Pattern(3000000));
  EXPECT_EQ(request->downloadedBytes(), 3000000u);
  // The streaming handler passes chunks on and keeps none, so the body is found only in what the
  // callback collected.
  EXPECT_TRUE(request->downloadHandler()->data().empty());
}

TEST_F(WebRequestTest, StreamingRefusalAbortsTheTransfer) {
  for (int acceptFirst : {0, 1, 3}) {
    SCOPED_TRACE(acceptFirst);
    int calls = 0;
    std::uint64_t accepted = 0;
    // The body is large so that plenty of it is still to come when the refusal happens; a chunk
    // delivered afterwards would show in calls.
    auto request = WebRequest::Get(Url("/bytes/20000000"));
    request->SetDownloadHandler(std::make_unique<StreamDownloadHandler>([&](std::span<const std::uint8_t> chunk) {
      // The count rises on the refused call too. With acceptFirst 1, the first call compares 0 >=
      // 1 and accepts, the second compares 1 >= 1 and refuses, and calls ends at 2.
      if (calls++ >= acceptFirst) return false;
      accepted += chunk.size();
      return true;
    }));
    request->Send();
    ASSERT_TRUE(StepUntilDone(request));
    EXPECT_EQ(request->result(), Result::DataProcessingError);
    EXPECT_EQ(request->error(), "Download handler refused the data");
    EXPECT_EQ(calls, acceptFirst + 1) << "chunks after the refusal";
    // The refused chunk is not counted as downloaded; with acceptFirst 0 the count stays at 0.
    EXPECT_EQ(request->downloadedBytes(), accepted);
  }
}

TEST_F(WebRequestTest, ProgressAndAbortMidBody) {
  // The server announces 2000 bytes, sends 1000 and then holds the connection open, which gives a
  // steady state at progress 0.5.
  auto request = WebRequest::Get(Url("/stall-body/2000/1000"));
  request->Send();
  // Send alone puts the request in progress, before the pump has taken a step.
  EXPECT_EQ(request->result(), Result::InProgress);
  EXPECT_EQ(request->downloadProgress(), 0.0f);
  ASSERT_TRUE(StepUntil([&] { return request->downloadedBytes() == 1000; }));
  EXPECT_FALSE(request->isDone());
  EXPECT_FLOAT_EQ(request->downloadProgress(), 0.5f);
  EXPECT_EQ(WebPump::Instance().ActiveCount(), 1u);
  // Abort completes at once: the request is done, has its error and has left the pump without
  // another step. A second Abort changes nothing.
  request->Abort();
  EXPECT_TRUE(request->isDone());
  EXPECT_EQ(request->result(), Result::ConnectionError);
  EXPECT_EQ(request->error(), "Request aborted");
  EXPECT_EQ(WebPump::Instance().ActiveCount(), 0u);
  request->Abort();
  EXPECT_EQ(request->error(), "Request aborted");
}

TEST_F(WebRequestTest, TimeoutEndsAStalledRequest) {
  auto request = WebRequest::Get(Url("/stall"));
  ASSERT_TRUE(request->SetTimeout(300ms));
  request->Send();
  // The limit of 5 s for stepping is far above the request's 300 ms, so a timeout that fails to
  // fire ends in a failed assertion instead of a hang.
  ASSERT_TRUE(StepUntilDone(request, 5s));
  EXPECT_EQ(request->result(), Result::ConnectionError);
  EXPECT_NE(request->error().find("timed out"), std::string::npos) << request->error();
}

TEST_F(WebRequestTest, OwnerMayDropOrAbortARequestAnyTime) {
  // Dropped between steps, mid-body.
  auto dropped = WebRequest::Get(Url("/stall-body/2000/1000"));
  dropped->Send();
  // Waits for the first bytes so that the request is dropped in the middle of its body and not
  // while still connecting.
  ASSERT_TRUE(StepUntil([&] { return dropped->downloadedBytes() > 0; }));
  dropped.reset();
  // The pump must not keep a dropped request alive, so the count is 0 straight away. The step that
  // follows checks that the pump copes with the transfer being gone.
  EXPECT_EQ(WebPump::Instance().ActiveCount(), 0u);
  WebPump::Instance().Step();

  // Dropped before its first step.
  auto unstarted = WebRequest::Get(Url("/bytes/10"));
  unstarted->Send();
  unstarted.reset();
  EXPECT_EQ(WebPump::Instance().ActiveCount(), 0u);

  // Dropped by its own handler: released after the step, with no call afterwards.
  std::shared_ptr<WebRequest> self = WebRequest::Get(Url("/bytes/5000000"));
  int calls = 0;
  self->SetDownloadHandler(std::make_unique<StreamDownloadHandler>([&](std::span<const std::uint8_t>) {
    ++calls;
    // This drops the test's reference while the request's own handler is running. The request, and
    // with it this callback, has to survive until the callback returns; calls and self live in the
    // test, so they stay valid.
    self.reset();
    return true;
  }));
  self->Send();
  // StepUntilDone would not do here, as it reads the request through the pointer that the handler
  // clears.
  ASSERT_TRUE(StepUntil([&] { return self == nullptr; }));
  EXPECT_EQ(WebPump::Instance().ActiveCount(), 0u);
  // Most of the 5000000 bytes are still outstanding, so further steps would deliver a stray chunk
  // if the transfer had not ended.
  for (int i = 0; i < 20; ++i) WebPump::Instance().Step();
  EXPECT_EQ(calls, 1);

  // Aborted by its own handler: done at once, no chunk after it.
  std::shared_ptr<WebRequest> aborting = WebRequest::Get(Url("/bytes/5000000"));
  calls = 0;
  aborting->SetDownloadHandler(std::make_unique<StreamDownloadHandler>([&](std::span<const std::uint8_t>) {
    ++calls;
    // The callback still returns true, so it must be the abort that ends the transfer, and the
    // error must be the abort's, not that of a refusal.
    aborting->Abort();
    return true;
  }));
  aborting->Send();
  ASSERT_TRUE(StepUntilDone(aborting));
  EXPECT_EQ(aborting->result(), Result::ConnectionError);
  EXPECT_EQ(aborting->error(), "Request aborted");
  for (int i = 0; i < 20; ++i) WebPump::Instance().Step();
  EXPECT_EQ(calls, 1);
}

TEST_F(WebRequestTest, RequestSentFromAHandlerStartsAfterTheStep) {
  std::shared_ptr<WebRequest> second;
  auto first = WebRequest::Get(Url("/bytes/100"));
  first->SetDownloadHandler(std::make_unique<StreamDownloadHandler>([&](std::span<const std::uint8_t>) {
    // The body may come in more than one chunk, and the second request must be created just once.
    // Send is called here while the pump is inside Step, so it has to accept a new request during
    // its own pass.
    if (!second) {
      second = WebRequest::Get(Url("/bytes/200"));
      EXPECT_TRUE(second->Send());
    }
    return true;
  }));
  first->Send();
  ASSERT_TRUE(StepUntilDone(first));
  ASSERT_NE(second, nullptr);
  // The second request started later and may still be running when the first is done, so it gets a
  // wait of its own.
  ASSERT_TRUE(StepUntilDone(second));
  EXPECT_EQ(second->result(), Result::Success) << second->error();
  EXPECT_EQ(BodyOf(*second), Pattern(200));
}

TEST_F(WebRequestTest, ManyTransfersAtOnce) {
  std::vector<std::shared_ptr<WebRequest>> requests;
  // The sizes run from 1000 to 551000 bytes. All bodies begin with the same pattern, so the length
  // is what tells one from another if transfers were mixed up.
  for (int i = 0; i < 12; ++i) {
    requests.push_back(WebRequest::Get(Url("/bytes/" + std::to_string(1000 + i * 50000))));
    requests.back()->Send();
  }
  ASSERT_TRUE(StepUntil([&] {
    return std::all_of(requests.begin(), requests.end(), [](auto& r) { return r->isDone(); });
  }));
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(requests[i]->result(), Result::Success) << requests[i]->error();
    EXPECT_EQ(BodyOf(*requests[i]), Pattern(1000 + i * 50000));
  }
}

TEST_F(WebRequestTest, RedirectsAreBoundedAndStayOnHttp) {
  // The target is escaped so that its own reserved characters stay inside the url parameter.
  auto to = [](const std::string& target) {
    return Url("/redirect-to?url=" + ZV::Util::NetworkUtil::EscapeDataString(target));
  };
  struct Case {
    std::string url;
    long maxRedirects;
    bool allowFile;
    Result result;
  };
  // The redirect limit is inclusive: /redirect/3 succeeds with a limit of 3 and fails with 2. The
  // file and gopher cases have local files allowed, which shows that the permission does not
  // extend to the target of a redirect.
  const Case cases[] = {
      {Url("/redirect/3"), 8, false, Result::Success},
      {Url("/redirect/3"), 3, false, Result::Success},
      {Url("/redirect/3"), 2, false, Result::ConnectionError},
      {Url("/redirect/20"), 8, false, Result::ConnectionError},
      {to(Url("/bytes/16")), 8, false, Result::Success},
      {to("ftp://127.0.0.1/x"), 8, false, Result::ConnectionError},
      {to("file:///etc/hostname"), 8, true, Result::ConnectionError},
      {to("gopher://127.0.0.1/"), 8, true, Result::ConnectionError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " max " + std::to_string(c.maxRedirects));
    Settings::maxRedirects = c.maxRedirects;
    auto request = WebRequest::Get(c.url);
    request->SetAllowFile(c.allowFile);
    request->Send();
    ASSERT_TRUE(StepUntilDone(request));
    EXPECT_EQ(request->result(), c.result) << request->error();
    // A refused redirect must leave no body behind, not even that of the redirecting reply.
    EXPECT_EQ(BodyOf(*request), c.result == Result::Success ? Pattern(16) : std::vector<std::uint8_t>{});
  }
}

TEST_F(WebRequestTest, LocalFilesOnlyWhenAllowed) {
  test::TempDir dir;
  const auto path = dir.path() / "clip.bin";
  const auto bytes = Pattern(70000);
  // The temporary stream is closed at the end of this statement, so the file is complete before a
  // request reads it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  const std::string url = "file://" + path.string();

  auto refused = Fetch(url);
  EXPECT_EQ(refused->result(), Result::ConnectionError);
  EXPECT_TRUE(BodyOf(*refused).empty());

  auto allowed = WebRequest::Get(url);
  allowed->SetAllowFile(true);
  allowed->Send();
  ASSERT_TRUE(StepUntilDone(allowed));
  EXPECT_EQ(allowed->result(), Result::Success) << allowed->error();
  EXPECT_EQ(BodyOf(*allowed), bytes);

  // With permission given, a missing file is still an error and not an empty success.
  auto missing = WebRequest::Get("file://" + (dir.path() / "none.bin").string());
  missing->SetAllowFile(true);
  missing->Send();
  ASSERT_TRUE(StepUntilDone(missing));
  EXPECT_EQ(missing->result(), Result::ConnectionError);
}

// Counts what it receives on the transfer thread; keeps nothing.
class CountingHandler final : public DownloadHandler {
 public:
  // Runs on the transfer thread, so it touches nothing but the atomic counter.
  bool OnData(std::span<const std::uint8_t> chunk) override {
    received += chunk.size();
    return true;
  }
  // Returning true lets chunks arrive without the pump being stepped. With false they would wait
  // for Step, and the test's polling loop would run into its deadline.
  bool RunsOffMainThread() const override { return true; }
  std::atomic<std::uint64_t> received{0};
};

// A transfer is not bound to the frames: a 64 MiB body arrives whole while no frame runs, the
// request shows nothing of it until the next frame, and that one frame completes it. A handler
// for the main thread gets the same body at most kQueueLimit bytes ahead of the frames.
TEST_F(WebRequestTest, TransfersMoveBetweenFramesAndShowOncePerFrame) {
  constexpr std::uint64_t kSize = 64u << 20;
  auto request = WebRequest::Get(Url("/bytes/" + std::to_string(kSize)));
  auto counting = std::make_unique<CountingHandler>();
  // The request takes ownership of the handler, so the plain pointer is taken before the move. It
  // is good for as long as the request keeps that handler.
  CountingHandler* handler = counting.get();
  request->SetDownloadHandler(std::move(counting));
  request->Send();
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (handler->received < kSize && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(handler->received, kSize);
  // All 67108864 bytes have reached the handler, yet no step has run, so the request must still
  // show none of them.
  EXPECT_FALSE(request->isDone());
  EXPECT_EQ(request->downloadedBytes(), 0u);
  // The completion may still be on its way from the transfer thread; it takes no further bytes.
  int frames = 0;
  while (!request->isDone() && frames < 1000) {
    WebPump::Instance().Step();
    ++frames;
    if (!request->isDone()) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(request->result(), Result::Success) << request->error();
  EXPECT_EQ(request->downloadedBytes(), kSize);
  // Allows a few steps for the completion to arrive but rules out a byte limit per frame: at 256
  // KiB a frame, this body would need 256 frames.
  EXPECT_LE(frames, 50);

  // The main-thread handler: without frames the transfer waits once the queue is full.
  std::uint64_t streamed = 0;
  auto stream = WebRequest::Get(Url("/bytes/" + std::to_string(kSize)));
  // This handler runs inside Step on the test's own thread, so a plain integer is enough for the
  // count.
  stream->SetDownloadHandler(std::make_unique<StreamDownloadHandler>([&](std::span<const std::uint8_t> chunk) {
    streamed += chunk.size();
    return true;
  }));
  stream->Send();
  std::this_thread::sleep_for(500ms);
  WebPump::Instance().Step();
  EXPECT_GT(streamed, 0u);
  // One step hands over what was queued during the 500 ms without frames. The extra 256 KiB leaves
  // room for data taken in beyond the limit itself.
  EXPECT_LE(streamed, WebPump::kQueueLimit + 256 * 1024);
  ASSERT_TRUE(StepUntilDone(stream, 60s));
  EXPECT_EQ(stream->result(), Result::Success) << stream->error();
  EXPECT_EQ(streamed, kSize);
}

}  // namespace
}  // namespace vd::web
