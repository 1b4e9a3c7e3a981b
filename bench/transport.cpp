// Game-server delivery latency: from the server's write to the receive function, over TCP and KCP on
// loopback, with the frame loop unthrottled (Engine::StepFrame in a loop, the connection manager
// stepped by a component as the main object does). Baselines in the same run: the same write read
// back by a plain blocking socket read (TCP) and a plain datagram read (UDP).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "network/skynet_client_manager.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/net/socket.h"
#include "tests/network/transport/game_server_double.h"

namespace {

using ZV::Network::SkynetClientManager;
using Clock = std::chrono::steady_clock;

// Every benchmark sends one prepared frame at a time, takes the time from just before the write
// until the receiving side has it, and reports that as manual time with percentiles. The raw ones
// read a socket directly. DeliveryLatency goes through the engine instead: StepFrame runs the pump
// component's Update, which steps the manager, which calls the receive function that raises the
// delivered count. The pump must therefore be in the scene before any frame is stepped, or the
// connection would not progress.
struct ManagerPump : vd::Component {
  void Update() override { SkynetClientManager::Instance()->ZVUpdate(); }
};

// Sorts the caller's samples in place and picks by index: of 2000 samples, p50 is us[1000] and p99
// is us[1980]. No samples means no counters.
void Percentiles(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

const vd::test::Bytes& Frame() {
  static const vd::test::Bytes f = vd::test::MakeFrame(vd::test::Bytes(64, 0x5a));
  return f;
}

void BM_RawTcpLoopbackRead(benchmark::State& state) {
  vd::test::GameServerDouble::Options o;
  // With the echo off, the client receives only what TcpSend writes.
  o.tcpEcho = false;
  vd::test::GameServerDouble server(o);
  auto sock = vd::net::TcpSocket::Create(AF_INET);
  // Both ends are waited for, because the client's connect can complete before the server has
  // accepted it, and TcpSend needs the accepted connection.
  sock->StartConnect(vd::net::Address::Loopback4(server.TcpPort()));
  while (sock->PollConnect() == vd::net::ConnectState::kPending) std::this_thread::yield();
  while (!server.TcpClientConnected()) std::this_thread::yield();
  std::vector<std::uint8_t> buf(4096);
  std::vector<double> us;
  for (auto _ : state) {
    auto t0 = Clock::now();
    server.TcpSend(Frame());
    // TCP is a byte stream, so the frame may arrive in pieces; reading goes on until all its bytes
    // are counted.
    std::size_t got = 0;
    while (got < Frame().size()) got += sock->Receive(buf.data(), buf.size(), 1000).bytes;
    double d = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(d);
    us.push_back(d * 1e6);
  }
  Percentiles(state, us);
}
BENCHMARK(BM_RawTcpLoopbackRead)->UseManualTime()->Iterations(2000);

void BM_RawUdpLoopbackRead(benchmark::State& state) {
  auto a = vd::net::UdpSocket::Create(AF_INET);
  auto b = vd::net::UdpSocket::Create(AF_INET);
  // Port 0 lets the system choose a free port, so the address to send to can be read only after
  // the bind.
  a->Bind(vd::net::Address::Loopback4(0));
  b->Bind(vd::net::Address::Loopback4(0));
  vd::net::Address to = *b->LocalAddress();
  std::vector<std::uint8_t> buf(4096);
  std::vector<double> us;
  for (auto _ : state) {
    auto t0 = Clock::now();
    a->SendTo(Frame().data(), Frame().size(), to, 0);
    vd::net::Address from;
    b->ReceiveFrom(buf.data(), buf.size(), &from, 1000);
    double d = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(d);
    us.push_back(d * 1e6);
  }
  Percentiles(state, us);
}
BENCHMARK(BM_RawUdpLoopbackRead)->UseManualTime()->Iterations(2000);

// Server writes one frame; frames are stepped until the receive function has it.
void DeliveryLatency(benchmark::State& state, SkynetClientManager::MODE mode) {
  vd::Log::SetDefaultLevel(vd::LogLevel::Error);
  vd::Engine::Reset();
  vd::test::GameServerDouble::Options o;
  o.tcpEcho = false;
  o.kcpEcho = false;
  vd::test::GameServerDouble server(o);
  SkynetClientManager* mgr = SkynetClientManager::Instance();
  mgr->CreateObject();
  // Connect takes just the TCP port, so the KCP port is given beforehand as an offset from it: TCP
  // 5000 with UDP 5003 would be 3.
  mgr->SetKcpPortDiff(server.UdpPort() - server.TcpPort());
  int delivered = 0;
  bool up = false;
  mgr->Connect("127.0.0.1", server.TcpPort(),
               [&](const ZV::Network::skynet::MessageList& l, int32_t count) { delivered += count; },
               [&] { up = true; }, mode);
  vd::SceneObject::Create("pump")->AddComponent<ManagerPump>();
  auto& engine = vd::Engine::Get();
  // Limits the connection wait to five seconds, so a failed connect is reported as an error rather
  // than stepping frames for ever.
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!up && Clock::now() < deadline) engine.StepFrame(0.001f);
  while (mode == SkynetClientManager::MODE::TCP && !server.TcpClientConnected()) std::this_thread::yield();
  if (!up) {
    state.SkipWithError("not connected");
    return;
  }
  std::vector<double> us;
  for (auto _ : state) {
    // The next write waits until the count has moved, so one frame is in flight at a time and each
    // sample belongs to its own write.
    int before = delivered;
    auto t0 = Clock::now();
    if (mode == SkynetClientManager::MODE::TCP)
      server.TcpSend(Frame());
    else
      server.KcpSend(Frame());
    while (delivered == before) engine.StepFrame(0.001f);
    double d = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(d);
    us.push_back(d * 1e6);
  }
  Percentiles(state, us);
  // Dropping the manager and resetting the engine lets the other mode start with a new manager and
  // without this run's pump.
  SkynetClientManager::DestroyInstance();
  vd::Engine::Reset();
}

void BM_TcpDeliveryToReceiveFunction(benchmark::State& state) { DeliveryLatency(state, SkynetClientManager::MODE::TCP); }
void BM_KcpDeliveryToReceiveFunction(benchmark::State& state) { DeliveryLatency(state, SkynetClientManager::MODE::KCP); }
BENCHMARK(BM_TcpDeliveryToReceiveFunction)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_KcpDeliveryToReceiveFunction)->UseManualTime()->Iterations(2000);

}  // namespace
