// The whole client, in this process, against the development server turned hostile: a game server
// that floods tiny frames, a chat server that floods frames of the largest size, and a game server
// that resets every conversation. Each run samples the client's own counters every frame (bytes
// held by the received-frame list, the byte-buffer pool's idle buffers, the chat stack) and checks
// the bound, the error line, and for the resets the spacing of the reconnections.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "app/client.h"
#include "e2e_support.h"
#include "foundation/object_pool.h"
#include "network/chat_manager.h"
#include "network/skynet_client_manager.h"
#include "network/skynet_framing.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace {

using namespace e2e;
using nlohmann::json;
using ZV::Network::SkynetClientManager;
using ZV::Network::skynet::UnpackTool;
using ZV::Pool::ByteBufferPool;

struct Peaks {
  std::size_t frameBytes = 0;  // held by the transports' received-frame lists
  std::size_t idleBytes = 0;   // the pool's idle buffers
  std::size_t chatBytes = 0;   // the chat stack
};

struct HostileRun {
  int exitStatus = -1;
  std::vector<std::string> log;
  json counts;
  Peaks peaks;

  size_t Count(const std::string& needle) const {
    return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const std::string& l) {
      return l.find(needle) != std::string::npos;
    }));
  }
  std::string Text() const {
    std::string out;
    for (const auto& l : log) out += l + "\n";
    return out;
  }
};

// Runs the demo client in this process for mapSeconds of the map state against a server with the
// given faults, sampling the counters once a frame; `chatStackBytes` (when not 0) is set as the
// chat stack's bound as soon as the chat client exists.
HostileRun RunAgainst(const std::string& name, std::vector<std::string> faults, double mapSeconds,
                      std::size_t chatStackBytes = 0) {
  DevServerProcess server(ServerOptions(kDemoServerContent, std::move(faults)));
  if (!server.started()) throw std::runtime_error("vddev did not start");
  const RunFolder folder = MakeRunFolder(name, server);
  ::setenv("VD_SDK_PRIVACY", "agree", 1);
  auto log = std::make_shared<vd::CaptureSink>();
  vd::Log::AddSink(log);
  HostileRun run;
  vd::Engine& engine = vd::Engine::Get();
  const int sampler = engine.AddPhaseHandler(vd::Phase::Input, [&] {
    if (SkynetClientManager::HasInstance()) {
      SkynetClientManager* m = SkynetClientManager::Instance();
      std::size_t held = 0;
      if (m->tcpSocket) held += m->tcpSocket->HeldFrameBytes();
      if (m->kcpSocket) held += m->kcpSocket->HeldFrameBytes();
      run.peaks.frameBytes = std::max(run.peaks.frameBytes, held);
    }
    {
      std::lock_guard lock(ByteBufferPool::poolLock);
      run.peaks.idleBytes = std::max(run.peaks.idleBytes, ByteBufferPool::IdleBytes());
    }
    if (ZV::Chat::ChatManager::HasInstance()) {
      ZV::Chat::ChatManager* chat = ZV::Chat::ChatManager::Instance();
      if (chatStackBytes != 0 && chat->MessageStackMaxBytes() != chatStackBytes) chat->SetMessageStackMaxBytes(chatStackBytes);
      run.peaks.chatBytes = std::max(run.peaks.chatBytes, chat->PendingMessageBytes());
    }
  });
  vd::app::Options options;
  options.content = folder.content;
  options.data = folder.data;
  options.run.seconds = mapSeconds + 40;
  options.mapSeconds = mapSeconds;
  run.exitStatus = vd::app::RunClient(options);
  engine.RemovePhaseHandler(sampler);
  vd::Log::Flush();
  vd::Log::RemoveSink(log);
  run.log = log->Texts();
  run.counts = server.Stop();
  return run;
}

TEST(HostileServerE2E, GameServerFloodingTinyFramesKeepsTheFrameBounds) {
  if (RunInOwnProcess()) return;
  // The UDP port is silent, so the connection falls back to TCP, where every frame is 3 bytes.
  const HostileRun r = RunAgainst("tiny_flood", {"--fault", "kcp=drop", "--fault", "game=flood"}, 8.0);
  EXPECT_EQ(r.exitStatus, 0) << r.Text();
  EXPECT_GE(r.counts.value("game_frames_sent", 0), 10 * 36000) << r.counts.dump();
  EXPECT_GE(r.Count("[UnpackTool] Message list is full"), 1u) << r.Text();
  // The repeats are summed up: a few lines a second at most.
  EXPECT_LE(r.Count("[UnpackTool] Message list is full"), 40u);
  EXPECT_GT(r.peaks.frameBytes, 0u);
  EXPECT_LE(r.peaks.frameBytes, UnpackTool::DefaultMaxBytes);
  EXPECT_LE(r.peaks.idleBytes, ByteBufferPool::DefaultMaxIdleBytes);
}

// The client takes one message a frame; a sanitizer build reads the flood slower than a release
// build, so the stack's bound is set to two messages and a half to be sure the flood passes it.
TEST(HostileServerE2E, ChatServerFloodingLargestFramesKeepsTheStackBound) {
  if (RunInOwnProcess()) return;
  const std::size_t bound = 1024000;
  const HostileRun r = RunAgainst("chat_flood", {"--fault", "chat=flood"}, 5.0, bound);
  EXPECT_EQ(r.exitStatus, 0) << r.Text();
  EXPECT_GE(r.counts.value("chat_messages_sent", 0), 21) << r.counts.dump();
  EXPECT_GE(r.Count("[ChatManager] message stack over 1024000 bytes, oldest message dropped"), 1u) << r.Text();
  EXPECT_GT(r.peaks.chatBytes, 409600u);
  EXPECT_LE(r.peaks.chatBytes, bound);
}

TEST(HostileServerE2E, GameServerResettingEveryConversationSpacesTheReconnections) {
  if (RunInOwnProcess()) return;
  const double mapSeconds = 8.0;
  const HostileRun r = RunAgainst("game_close", {"--fault", "game=close"}, mapSeconds);
  EXPECT_EQ(r.exitStatus, 0) << r.Text();
  // Waits of 0, 0.5, 1, 2, 4 s (each within 20 %) fit in the map state's 8 s: at most six
  // handshakes with the first, where reconnecting at once made hundreds.
  const int connections = r.counts.value("game_connections", 0);
  EXPECT_GE(connections, 3) << r.counts.dump();
  EXPECT_LE(connections, 6) << r.counts.dump();
  // One line per loss, with the wait it got; the waits grow.
  const std::regex line(R"(\[SkynetClientManager\] connection lost; reconnecting in (\d+) ms)");
  std::vector<long> waits;
  for (const auto& l : r.log) {
    std::smatch m;
    if (std::regex_search(l, m, line)) waits.push_back(std::stol(m[1]));
  }
  ASSERT_GE(waits.size(), 3u) << r.Text();
  for (size_t i = 2; i < waits.size(); ++i) EXPECT_GT(waits[i], waits[i - 1]) << r.Text();
}

}  // namespace
