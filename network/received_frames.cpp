#include "network/received_frames.h"

#include <tuple>

namespace ZV::Script {

const Buffer::ByteBuffer& FrameView::Get() const {
  if (!buffer_)
    throw vd::lua::Error(
        "ZV.Network.skynet.FrameView: the frame is no longer valid (frames are valid only during the receive "
        "function)");
  return *buffer_;
}

void BindFrameView(lua_State* L) {
  vd::lua::Class<FrameView>(L, "ZV.Network.skynet.FrameView")
      .Property("IsValid", &FrameView::IsValid)
      .Property("Length", &FrameView::Length)
      .Property("Data", &FrameView::Data)
      .Method("DataAtIndex", &FrameView::DataAtIndex)
      .Method("DataAsString", &FrameView::DataAsString);
}

namespace {
struct ScriptReceive {
  vd::lua::LuaFunction fn;
  void operator()(const Network::skynet::MessageList& frames, int32_t count) const {
    std::vector<std::shared_ptr<FrameView>> views;
    views.reserve(frames.size());
    for (const auto& buffer : frames) views.push_back(std::make_shared<FrameView>(buffer.get()));
    // Invalidated however the call ends, before the transport takes the buffers back.
    struct Invalidate {
      std::vector<std::shared_ptr<FrameView>>& views;
      ~Invalidate() {
        for (auto& v : views) v->Invalidate();
      }
    } invalidate{views};
    fn.Run(views, count);
  }
};
}  // namespace

Network::skynet::RecvCallback ReceiveCallback(vd::lua::LuaFunction fn) {
  if (!fn.Valid()) return {};
  return ScriptReceive{std::move(fn)};
}

}  // namespace ZV::Script
