// The scripts' receive function: frames as views over the pooled buffers, valid during the call.
#include <memory>
#include <string>

#include "exports_fixture.h"
#include "network/skynet_client_manager.h"
#include "platform/lua/bind_support.h"
#include "network/received_frames.h"
#include "tests/network/transport/game_server_double.h"
#include "tests/network/transport/transport_fixture.h"

namespace ZV::Script::test {
namespace {

using ZV::Network::skynet::MessageList;

std::unique_ptr<Buffer::ByteBuffer> Frame(std::string_view bytes) {
  auto b = std::make_unique<Buffer::ByteBuffer>();
  b->CopyData(Bytes(bytes), static_cast<int32_t>(bytes.size()));
  return b;
}

class ReceivedFrames : public ExportsTest {
 protected:
  vd::lua::LuaFunction Function(std::string_view code) { return Eval(code).As<vd::lua::LuaFunction>(); }
};

TEST_F(ReceivedFrames, ViewsReadTheFramesDuringTheCallOnly) {
  MessageList frames;
  frames.push_back(Frame("abc"));
  frames.push_back(Frame(std::string("d\0f", 3)));
  auto recv = ReceiveCallback(Function(R"(function(list, n)
    count, texts = n, {}
    for i, f in ipairs(list) do
      local ok, s = f:DataAsString()
      assert(ok == true and f.IsValid)
      texts[i] = s .. ":" .. f.Length
    end
    third = list[2]:DataAtIndex(2)
    outside = list[2]:DataAtIndex(3)
    kept = list[1]
  end)"));
  recv(frames, 2);
  EXPECT_EQ(Eval("count").As<int>(), 2);
  EXPECT_EQ(Eval("texts[1]").As<std::string>(), "abc:3");
  EXPECT_EQ(Eval("texts[2]").As<std::string>(), std::string("d\0f:3", 5));
  EXPECT_EQ(Eval("third").As<int>(), 'f');
  EXPECT_EQ(Eval("outside").As<int>(), 0);

  // The pool hands the buffer to the next message; the kept view must not read it.
  frames[0]->CopyData(Bytes("next message"), 12);
  EXPECT_FALSE(Eval("kept.IsValid").As<bool>());
  for (const char* use : {"return kept.Length", "return kept:DataAsString()", "return kept.Data", "return kept:DataAtIndex(0)"}) {
    SCOPED_TRACE(use);
    std::string error = Fail(use);
    EXPECT_NE(error.find("ZV.Network.skynet.FrameView: the frame is no longer valid"), std::string::npos) << error;
    EXPECT_EQ(error.find("next message"), std::string::npos);
  }
}

TEST_F(ReceivedFrames, ViewsAreInvalidatedWhenTheFunctionFails) {
  MessageList frames;
  frames.push_back(Frame("x"));
  auto recv = ReceiveCallback(Function("function(list) kept = list[1]; error('script failed') end"));
  recv(frames, 1);
  EXPECT_TRUE(LogHas("script failed"));
  EXPECT_FALSE(Eval("kept.IsValid").As<bool>());
  EXPECT_FALSE(ReceiveCallback(vd::lua::LuaFunction{}));
}

// A script connects over TCP, sends a frame it built and gets the echo in its receive function.
TEST_F(ReceivedFrames, AScriptReceivesTheServersFramesThroughTheManager) {
  vd::test::GameServerDouble server;
  ASSERT_TRUE(server.Ok());
  SetGlobal("port", static_cast<int>(server.TcpPort()));
  Run(R"(
    local M = ZV.Network.SkynetClientManager
    net = M.Instance
    net:CreateObject()
    got, connected = {}, false
    net:Connect("127.0.0.1", port, function(list, n)
      for _, f in ipairs(list) do local _, s = f:DataAsString(); got[#got + 1] = s end
      kept = list[1]
    end, function() connected = true end, M.MODE.TCP)
  )");
  auto step = [] { ZV::Network::SkynetClientManager::Instance()->ZVUpdate(); };
  ASSERT_TRUE(vd::test::PumpUntil(step, [&] { return Eval("connected").As<bool>(); }));
  Run(R"(
    local body = "ping-from-script"
    net:Send(string.pack("<I2", #body) .. body, 0)
    assert(net:IsConnected() and net.use == ZV.Network.SkynetClientManager.USE.TCP)
  )");
  ASSERT_TRUE(vd::test::PumpUntil(step, [&] { return Eval("#got").As<int>() == 1; }));
  EXPECT_EQ(Eval("got[1]").As<std::string>(), "ping-from-script");
  EXPECT_NE(Fail("return kept.Length").find("no longer valid"), std::string::npos);
  ZV::Network::SkynetClientManager::Instance()->OnApplicationQuit();
  ZV::Network::SkynetClientManager::DestroyInstance();
}

}  // namespace
}  // namespace ZV::Script::test
