// The scripts' receive function: frames as byte buffers lent for the call.
#include <algorithm>
#include <memory>
#include <string>

#include "exports_fixture.h"
#include "network/skynet_client_manager.h"
#include "network/received_frames.h"
#include "platform/lua/bind_support.h"
#include "script_host/base_library.h"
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
  // The byte buffer's class comes with the base library, as in the host.
  void SetUp() override {
    ExportsTest::SetUp();
    OpenBaseLibrary(L);
  }
  vd::lua::LuaFunction Function(std::string_view code) { return Eval(code).As<vd::lua::LuaFunction>(); }
};

// A flood of frames delivered call after call: the script state's memory stays within a few
// calls' worth of the frames' userdata instead of piling up between the collector's cycles.
TEST_F(ReceivedFrames, FloodOfFramesLeavesTheScriptStateBounded) {
  constexpr int kFrames = 8192, kCalls = 150;
  MessageList frames;
  for (int i = 0; i < kFrames; ++i) frames.push_back(Frame("abc"));
  auto recv = ReceiveCallback(Function("function(list, n) received = (received or 0) + n end"));
  lua_gc(L, LUA_GCCOLLECT, 0);
  const int before = lua_gc(L, LUA_GCCOUNT, 0);  // KiB
  int peak = before;
  for (int i = 0; i < kCalls; ++i) {
    recv(frames, kFrames);
    peak = std::max(peak, lua_gc(L, LUA_GCCOUNT, 0));
  }
  EXPECT_EQ(Eval("received").As<int>(), kFrames * kCalls);
  // One call leaves about 1.3 MiB (8192 userdata and the list); four calls' worth is the bound.
  EXPECT_LE(peak - before, 4 * 1300) << "KiB above the start";
}

// Frames reach the script as ZV.Buffer.ByteBuffer objects over the transport's buffers, with every
// member of the class, for the length of the call only.
TEST_F(ReceivedFrames, FramesAreByteBuffersDuringTheCallOnly) {
  MessageList frames;
  frames.push_back(Frame("abc"));
  frames.push_back(Frame(std::string("d\0f", 3)));
  auto recv = ReceiveCallback(Function(R"(function(list, n)
    count, texts = n, {}
    for i, f in ipairs(list) do
      local ok, s = f:DataAsString()
      assert(ok == true)
      assert(tostring(f):sub(1, 22) == "ZV.Buffer.ByteBuffer: ", tostring(f))
      assert(#f.Data == 256 and f.Data:sub(1, f.Length) == s)
      assert(type(f.NativePtr) == "userdata" and f:NativePtrWithOffset(0) == f.NativePtr)
      assert(f:NativePtrWithOffset(1) ~= f.NativePtr)
      f:FreeNativePtr()
      texts[i] = s .. ":" .. f.Length
    end
    third = list[2]:DataAtIndex(2)
    outside = list[2]:DataAtIndex(3)
    kept = list[1]
    method = ZV.Buffer.ByteBuffer.DataAtIndex
  end)"));
  recv(frames, 2);
  EXPECT_EQ(Eval("count").As<int>(), 2);
  EXPECT_EQ(Eval("texts[1]").As<std::string>(), "abc:3");
  EXPECT_EQ(Eval("texts[2]").As<std::string>(), std::string("d\0f:3", 5));
  EXPECT_EQ(Eval("third").As<int>(), 'f');
  EXPECT_EQ(Eval("outside").As<int>(), 0);
  EXPECT_FALSE(frames[0]->IsPinned());  // FreeNativePtr reached the transport's buffer

  // The pool hands the buffer to the next message; the kept frame must not read it.
  frames[0]->CopyData(Bytes("next message"), 12);
  for (const char* use : {"return kept.Length", "return kept:DataAsString()", "return kept.Data", "return kept:DataAtIndex(0)",
                          "return kept.NativePtr", "return kept:NativePtrWithOffset(2)", "return method(kept, 0)"}) {
    SCOPED_TRACE(use);
    std::string error = Fail(use);
    EXPECT_NE(error.find("ZV.Buffer.ByteBuffer: the object is no longer valid"), std::string::npos) << error;
    EXPECT_EQ(error.find("next message"), std::string::npos);
  }
  EXPECT_EQ(Eval("tostring(kept)").As<std::string>(), "ZV.Buffer.ByteBuffer (no longer valid)");
  // A buffer of the script's own is not affected, nor is one at the same address in a later call.
  EXPECT_EQ(Eval("(function() local b = ZV.Buffer.ByteBuffer(); return b.Length end)()").As<int>(), 0);
  auto again = ReceiveCallback(Function("function(list) again = list[1]:DataAsString() == true and list[1].Length end"));
  again(frames, 2);
  EXPECT_EQ(Eval("again").As<int>(), 12);
  EXPECT_NE(Fail("return kept.Length").find("no longer valid"), std::string::npos);
}

TEST_F(ReceivedFrames, FramesTurnInvalidWhenTheFunctionFails) {
  MessageList frames;
  frames.push_back(Frame("x"));
  auto recv = ReceiveCallback(Function("function(list) kept = list[1]; error('script failed') end"));
  recv(frames, 1);
  EXPECT_TRUE(LogHas("script failed"));
  EXPECT_NE(Fail("return kept.Length").find("ZV.Buffer.ByteBuffer: the object is no longer valid"), std::string::npos);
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
