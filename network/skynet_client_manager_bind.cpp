// ZV.Network.SkynetClientManager and its component wrapper offered to scripts.
#include <string>
#include <string_view>

#include "network/network_bind.h"
#include "network/received_frames.h"
#include "network/skynet_client_manager.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;
using vd::lua::Defaults;
using vd::lua::LuaFunction;

}  // namespace

// Members whose arguments need no conversion are bound directly by member pointer. Those that take
// script functions go through a lambda or CallbackSetter, which turns the LuaFunction into the C++
// callback type that the parameter expects.
void BindSkynetClientManager(lua_State* L) {
  using M = Network::SkynetClientManager;
  using Action = M::Action;
  using TokenFd = M::TokenFdFunc;
  // The strings are the names scripts see. The compiler checks the member pointers but not these
  // strings, so a renamed string builds cleanly and breaks scripts at run time.
  Class<M>(L, "ZV.Network.SkynetClientManager")
      .Include(kSingletonMembers)
      .Constant("KCP_CONNECT_TIMEOUT", M::KCP_CONNECT_TIMEOUT)
      .Constant("KCP_RECONNECT_TIMEOUT", M::KCP_RECONNECT_TIMEOUT)
      .Constant("TCP_CONNECT_TIMEOUT", M::TCP_CONNECT_TIMEOUT)
      .Field("fd", &M::fd)
      .Field("token", &M::token)
      .Field("kcpPortDiff", &M::kcpPortDiff)
      .Field("use", &M::use)
      .Field("mode", &M::mode)
      .Method("CreateObject", &M::CreateObject)
      .Method(
          "SetFailCallback",
          [](M& m, LuaFunction connectFail, LuaFunction disconnect) {
            // connectFail becomes a CodeFunc and disconnect an Action, so the two script functions
            // are not interchangeable although both arrive as LuaFunction.
            m.SetFailCallback(ToCallback<M::CodeFunc>(std::move(connectFail)), ToCallback<Action>(std::move(disconnect)));
          },
          NoFunction())
      .Method("SetAutoReconnect", &M::SetAutoReconnect)
      .Method("SetKcpPortDiff", &M::SetKcpPortDiff)
      .Method("setLoginCallBack", CallbackSetter(&M::setLoginCallBack), NoFunction())
      .Method(
          "Connect",
          [](M& m, const std::string& ip, int32_t port, LuaFunction onRecv, LuaFunction onConnect, M::MODE mode,
             LuaFunction tcpReconnect, LuaFunction tcpConnect, LuaFunction kcpStateUp) {
            // onRecv goes through ReceiveCallback, not ToCallback like the other four callbacks.
            // The three empty functions given to Defaults match the three trailing callbacks in
            // number and type, so keep them in step when the parameter list changes.
            m.Connect(ip, port, ReceiveCallback(std::move(onRecv)), ToCallback<Action>(std::move(onConnect)), mode,
                      ToCallback<TokenFd>(std::move(tcpReconnect)), ToCallback<Action>(std::move(tcpConnect)),
                      ToCallback<Action>(std::move(kcpStateUp)));
          },
          Defaults(LuaFunction{}, LuaFunction{}, LuaFunction{}))
      .Method("IsConnected", &M::IsConnected)
      .Method("Disconnect", &M::Disconnect)
      .Method("CloseSocket", &M::CloseSocket)
      .Method("SocketReset", &M::SocketReset)
      .Method("Send", [](M& m, std::string_view package, int32_t length) { m.Send(Bytes(package), length); })
      .Method("ForceReconnect", &M::ForceReconnect)
      .Method("ReConnect", &M::ReConnect)
      .Method("ReLogin", &M::ReLogin)
      .Method("getCurSocketStatus", &M::getCurSocketStatus)
      .Method("ZVUpdate", &M::ZVUpdate)
      .Method("OnDestroy", &M::OnDestroy)
      .Method("OnApplicationQuit", &M::OnApplicationQuit)
      .Method("OnApplicationPause", &M::OnApplicationPause)
      .Method("OnTcpConnect",
              [](M& m, int32_t flag, LuaFunction onConnect, LuaFunction connectCallBack) {
                // Both arguments end up as Action, so swapping them would compile without a
                // warning; keep them in the order of the lambda's parameters.
                m.OnTcpConnect(flag, ToCallback<Action>(std::move(onConnect)), ToCallback<Action>(std::move(connectCallBack)));
              })
      .Method("OnTcpDisconnect",
              [](M& m, LuaFunction reconnect) { m.OnTcpDisconnect(ToCallback<TokenFd>(std::move(reconnect))); })
      .Method("OnTcpReConnect",
              [](M& m, int32_t flag, LuaFunction reconnect) {
                // reconnect is a TokenFd here and in OnTcpDisconnect, but a plain Action in
                // OnKcpDisconnect, even though the parameter has the same name.
                m.OnTcpReConnect(flag, ToCallback<TokenFd>(std::move(reconnect)));
              })
      .Method(
          "OnKcpDisconnect", [](M& m, LuaFunction reconnect) { m.OnKcpDisconnect(ToCallback<Action>(std::move(reconnect))); },
          NoFunction())
      .Method("OnDisconnect", &M::OnDisconnect);
  // The name table is written by hand, so a new enumerator stays unknown to scripts until it is
  // added here.
  vd::lua::Enum<M::MODE>(L, "ZV.Network.SkynetClientManager.MODE",
                         {{"DEFAULT", M::MODE::DEFAULT}, {"TCP", M::MODE::TCP}, {"KCP", M::MODE::KCP}, {"AUTO", M::MODE::AUTO}});
  // TCP and KCP appear in both MODE and USE, but these are separate C++ enums, so do not assume
  // that equal names have equal numbers.
  vd::lua::Enum<M::USE>(L, "ZV.Network.SkynetClientManager.USE",
                        {{"NONE", M::USE::NONE}, {"TCP", M::USE::TCP}, {"KCP", M::USE::KCP}});
  using S = M::ConnectStutas;
  vd::lua::Enum<S>(L, "ZV.Network.SkynetClientManager.ConnectStutas",
                   {{"INIT", S::INIT}, {"CONNECTING", S::CONNECTING}, {"UP", S::UP}, {"DOWN", S::DOWN}, {"WAIT", S::WAIT}});
}

// The wrapper is registered with vd::Component as its second type and with kServiceMembers, where
// the manager itself includes kSingletonMembers.
void BindSkynetManagerWrapper(lua_State* L) {
  using W = Network::SkynetManagerWrapper;
  Class<W, vd::Component>(L, "ZV.Network.SkynetManagerWrapper").Include(kServiceMembers).Method("ZVUpdate", &W::ZVUpdate);
}

}  // namespace ZV::Script
