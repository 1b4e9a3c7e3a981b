/*
 * Runs WebRequest over HTTPS against a test server whose certificate is made for this run, and
 * checks which issuers and host names are accepted. The suite first makes the certificates and
 * then starts the server; if the first step fails, the server pointer stays null and SetUp skips
 * each test. Tests choose their trust through the static Settings::caFile, which TearDown clears.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "tests/platform/web/web_test_support.h"

namespace vd::web {
namespace {

using test::BodyOf;
using test::Pattern;
using test::StepUntilDone;

using test::TestPki;

class WebTlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = new TestPki();
    if (!pki_->Make()) return;
    server_ = new test::TestServer({"--tls", pki_->cert, pki_->key});
    server_->SetScheme("https");
  }
  static void TearDownTestSuite() {
    // The server goes first, since its certificate and key lie in the folder that is removed with
    // pki_.
    delete server_;
    server_ = nullptr;
    delete pki_;
    pki_ = nullptr;
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << "the openssl program could not make the test certificates";
  }
  void TearDown() override { Settings::caFile.clear(); }

  static TestPki* pki_;
  static test::TestServer* server_;
};

TestPki* WebTlsTest::pki_ = nullptr;
test::TestServer* WebTlsTest::server_ = nullptr;

TEST_F(WebTlsTest, PeerAndHostAreVerified) {
  struct Case {
    bool trustTestCa;
    std::string host;
    Result result;
  };
  const Case cases[] = {
      {true, "127.0.0.1", Result::Success},
      {false, "127.0.0.1", Result::ConnectionError},  // unknown issuer
      {true, "localhost", Result::ConnectionError},   // name not in the certificate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + (c.trustTestCa ? " with the test CA" : " with the system store"));
    Settings::caFile = c.trustTestCa ? pki_->ca : std::string();
    auto request = WebRequest::Get(server_->Url("/bytes/40000", c.host));
    request->Send();
    ASSERT_TRUE(StepUntilDone(request));
    EXPECT_EQ(request->result(), c.result) << request->error();
    // A failed verification must not let any of the body through.
    EXPECT_EQ(BodyOf(*request), c.result == Result::Success ? Pattern(40000) : std::vector<std::uint8_t>{});
  }
}

TEST_F(WebTlsTest, PostOverTls) {
  Settings::caFile = pki_->ca;
  auto request = WebRequest::Post(server_->Url("/echo"), {'h', 'i'}, "text/plain");
  request->Send();
  ASSERT_TRUE(StepUntilDone(request));
  EXPECT_EQ(request->result(), Result::Success) << request->error();
  // 'h' is 0x68 and 'i' is 0x69. The reply is searched as text, so the space after the colon has
  // to match too.
  EXPECT_NE(request->downloadHandler()->text().find("\"body_hex\": \"6869\""), std::string::npos);
}

}  // namespace
}  // namespace vd::web
