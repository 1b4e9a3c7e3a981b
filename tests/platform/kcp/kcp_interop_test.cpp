// Our engine against an independent implementation (kcp-go, run by tests/platform/kcp/peer) over loopback UDP,
// directly and through the impairment proxy.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "tests/platform/kcp/go_peer.h"
#include "tests/platform/kcp/udp_kcp.h"
#include "tests/platform/kcp/udp_proxy.h"

namespace {

using vd::net::Address;
using vd::test::ImpairmentParams;

// Checks that the engine and the Go peer understand each other in both roles: our client against a
// Go echo process, and a Go client process against our echo loop on a thread. Each role runs over
// loopback UDP, once directly and once through a proxy that impairs the traffic. Every echo must
// match, and our engine must report no input errors.
constexpr std::uint32_t kConv = 0x5eed1234;

// RunClient cycles through the sizes, so 16 messages cover the 8 sizes twice.
vd::test::Workload Sizes() {
  vd::test::Workload w;
  w.sizes = {1, 2, 1375, 1376, 1377, 4000, 20000, 40960};
  w.count = 16;
  w.inflight = 4;
  w.timeout_ms = 20000;
  return w;
}

struct PathCase {
  const char* name;
  bool impaired;
  ImpairmentParams params;
};

class KcpInteropTest : public ::testing::TestWithParam<PathCase> {
 protected:
  void SetUp() override {
    path_ = vd::test::GoPeerPath();
    // Skipping in SetUp also keeps the test body from running, so path_ is never empty there.
    if (path_.empty()) GTEST_SKIP() << "the Go KCP peer is not built (go or golang-github-xtaci-kcp-dev missing)";
  }
  // The address a client sends to: the server itself, or a proxy in front of it.
  Address Front(const Address& server) {
    if (!GetParam().impaired) return server;
    // The fixture owns the proxy, so it keeps forwarding after this returns and ExpectImpaired can
    // read its counters.
    proxy_ = std::make_unique<vd::test::UdpImpairProxy>(server, GetParam().params, 42);
    EXPECT_TRUE(proxy_->Ok());
    return proxy_->ListenAddress();
  }
  void ExpectImpaired() {
    if (!proxy_) return;
    EXPECT_GT(proxy_->ToServer().dropped + proxy_->ToClient().dropped, 0u);
  }

  std::string path_;
  std::unique_ptr<vd::test::UdpImpairProxy> proxy_;
};

TEST_P(KcpInteropTest, OurClientAgainstGoEcho) {
  vd::test::GoPeer go;
  std::uint16_t port = vd::test::StartGoEcho(go, path_, kConv);
  ASSERT_NE(port, 0) << "Go echo peer did not start";
  vd::test::KcpUdpPeer client(kConv, Front(Address::Loopback4(port)));
  ASSERT_TRUE(client.Ok());
  vd::test::Workload w = Sizes();
  vd::test::ClientResult r = vd::test::RunClient(client, w);
  EXPECT_EQ(r.ok, static_cast<std::size_t>(w.count));
  EXPECT_EQ(r.bad, 0u);
  EXPECT_EQ(client.Engine().Stats().input_errors, 0u);
  ExpectImpaired();
}

TEST_P(KcpInteropTest, GoClientAgainstOurEcho) {
  // With an empty remote address the server answers whoever sends first, which is the proxy on the
  // impaired path.
  vd::test::KcpUdpPeer server(kConv, Address());
  ASSERT_TRUE(server.Ok());
  std::atomic<bool> stop{false};
  std::thread echo([&] { vd::test::RunEcho(server, stop); });
  Address front = Front(server.LocalAddress());
  vd::test::Workload w = Sizes();
  vd::test::ClientResult r = vd::test::RunGoClient(path_, kConv, front, w);
  // Stop and join come before any ASSERT that could return, because destroying a joinable
  // std::thread terminates the program. The join also ends the thread's use of the engine before
  // its statistics are read.
  stop = true;
  echo.join();
  ASSERT_TRUE(r.ran) << "Go client gave no result";
  EXPECT_EQ(r.ok, static_cast<std::size_t>(w.count));
  EXPECT_EQ(r.bad, 0u);
  EXPECT_EQ(server.Engine().Stats().input_errors, 0u);
  ExpectImpaired();
}

INSTANTIATE_TEST_SUITE_P(Paths, KcpInteropTest,
                         ::testing::Values(PathCase{"direct", false, {}},
                                           PathCase{"loss10_delay20_reorder_dup", true,
                                                    {0.10, 20, 5, 0.05, 15, 0.05}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
