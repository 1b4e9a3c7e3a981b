#include "network/received_frames.h"

#include <memory>
#include <string>
#include <vector>

#include "foundation/byte_buffer.h"
#include "platform/lua/binding.h"
#include "platform/lua/state.h"

namespace ZV::Script {
namespace {

// One received frame on its way to the script: the transport's buffer and the lease of the call.
struct LentFrame {
  Buffer::ByteBuffer* buffer = nullptr;
  std::shared_ptr<const bool> lease;
};

}  // namespace
}  // namespace ZV::Script

template <>
struct vd::lua::Convert<ZV::Script::LentFrame> {
  using Type = ZV::Script::LentFrame;
  static std::string Name() { return "ZV.Buffer.ByteBuffer"; }
  static int Match(lua_State*, int) { return 0; }
  static bool TryGet(lua_State*, int, Type&) { return false; }
  static void Push(lua_State* L, const Type& v) { vd::lua::PushLentObject(L, v.buffer, v.lease); }
};

namespace ZV::Script {
namespace {

struct ScriptReceive {
  vd::lua::LuaFunction fn;
  void operator()(const Network::skynet::MessageList& frames, int32_t count) const {
    auto lease = std::make_shared<bool>(true);
    // Ended however the call ends, before the transport takes the buffers back.
    struct EndLease {
      bool& valid;
      ~EndLease() { valid = false; }
    } end{*lease};
    std::vector<LentFrame> lent;
    lent.reserve(frames.size());
    for (const auto& buffer : frames) lent.push_back({buffer.get(), lease});
    // After the call, whatever its outcome, the frames' userdata and their list are garbage: the
    // collector is stepped by about their size, so that a flood of frames is collected as fast
    // as it is made instead of at the collector's own pace.
    struct StepCollector {
      size_t frames;
      ~StepCollector() {
        if (lua_State* L = vd::lua::MainState(); L && frames >= kStepFrom)
          lua_gc(L, LUA_GCSTEP, static_cast<int>(frames * kBytesPerFrame / 1024));
      }
    } step{frames.size()};
    fn.Run(lent, count);
  }
  // Below this many frames a call's garbage is left to the collector's pace.
  static constexpr size_t kStepFrom = 256;
  // What one lent frame leaves in the script state: its userdata and its slot in the list.
  static constexpr size_t kBytesPerFrame = 160;
};

}  // namespace

Network::skynet::RecvCallback ReceiveCallback(vd::lua::LuaFunction fn) {
  if (!fn.Valid()) return {};
  return ScriptReceive{std::move(fn)};
}

}  // namespace ZV::Script
