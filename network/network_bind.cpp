// Networking classes offered to scripts: the game-server connection manager, its component
// wrapper, the handshake datagrams, and the chat client with its records.
#include <string>
#include <string_view>

#include "network/chat_manager.h"
#include "network/chat_records.h"
#include "network/network_bind.h"
#include "network/received_frames.h"
#include "network/skynet_client_manager.h"
#include "network/skynet_kcp_socket.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;
using vd::lua::Defaults;
using vd::lua::LuaFunction;


void BindSkynetClientManager(lua_State* L) {
  using M = Network::SkynetClientManager;
  using Action = M::Action;
  using TokenFd = M::TokenFdFunc;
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
                m.OnTcpConnect(flag, ToCallback<Action>(std::move(onConnect)), ToCallback<Action>(std::move(connectCallBack)));
              })
      .Method("OnTcpDisconnect",
              [](M& m, LuaFunction reconnect) { m.OnTcpDisconnect(ToCallback<TokenFd>(std::move(reconnect))); })
      .Method("OnTcpReConnect",
              [](M& m, int32_t flag, LuaFunction reconnect) {
                m.OnTcpReConnect(flag, ToCallback<TokenFd>(std::move(reconnect)));
              })
      .Method(
          "OnKcpDisconnect", [](M& m, LuaFunction reconnect) { m.OnKcpDisconnect(ToCallback<Action>(std::move(reconnect))); },
          NoFunction())
      .Method("OnDisconnect", &M::OnDisconnect);
  vd::lua::Enum<M::MODE>(L, "ZV.Network.SkynetClientManager.MODE",
                         {{"DEFAULT", M::MODE::DEFAULT}, {"TCP", M::MODE::TCP}, {"KCP", M::MODE::KCP}, {"AUTO", M::MODE::AUTO}});
  vd::lua::Enum<M::USE>(L, "ZV.Network.SkynetClientManager.USE",
                        {{"NONE", M::USE::NONE}, {"TCP", M::USE::TCP}, {"KCP", M::USE::KCP}});
  using S = M::ConnectStutas;
  vd::lua::Enum<S>(L, "ZV.Network.SkynetClientManager.ConnectStutas",
                   {{"INIT", S::INIT}, {"CONNECTING", S::CONNECTING}, {"UP", S::UP}, {"DOWN", S::DOWN}, {"WAIT", S::WAIT}});
}

void BindSkynetManagerWrapper(lua_State* L) {
  using W = Network::SkynetManagerWrapper;
  Class<W, vd::Component>(L, "ZV.Network.SkynetManagerWrapper").Include(kServiceMembers).Method("ZVUpdate", &W::ZVUpdate);
}

void BindUdpMessage(lua_State* L) {
  using U = Network::skynet::UdpMessage;
  Class<U>(L, "ZV.Network.skynet.UdpMessage")
      .Constant("S2C_RST", U::S2C_RST)
      .Constant("C2S_SYN", U::C2S_SYN)
      .Constant("C2S_ACK", U::C2S_ACK)
      .Constant("S2C_SYN", U::S2C_SYN)
      .Constant("S2C_ACK", U::S2C_ACK)
      .Constant("C2S_RESET", U::C2S_RESET)
      .Constant("C2S_PING", U::C2S_PING)
      .Constant("S2C_PING_ACK", U::S2C_PING_ACK)
      .Static("c2sSyn", &U::c2sSyn)
      .Static("c2sAck", &U::c2sAck)
      .Static("c2sPing", &U::c2sPing)
      .Static("clientUnpack", [](std::string_view bytes) { return U::clientUnpack(Bytes(bytes)); });
  Class<U::KcpStruct>(L, "ZV.Network.skynet.UdpMessage.KcpStruct")
      .Constructor<int32_t>(Defaults(0))
      .Field("fd", &U::KcpStruct::fd)
      .Field("oper", &U::KcpStruct::oper)
      .Field("token", &U::KcpStruct::token);
}

void BindChatRecords(lua_State* L) {
  using namespace ZV::Chat;
  vd::lua::Enum<EUserStatus>(L, "ZV.Chat.EUserStatus", {{"Login", EUserStatus::Login}, {"Logout", EUserStatus::Logout}});
  vd::lua::Enum<EConnectStatus>(L, "ZV.Chat.EConnectStatus",
                                {{"Connected", EConnectStatus::Connected},
                                 {"Connecting", EConnectStatus::Connecting},
                                 {"Disconnected", EConnectStatus::Disconnected}});
  vd::lua::Enum<MessageType>(L, "ZV.Chat.MessageType",
                             {{"Text", MessageType::Text}, {"Voice", MessageType::Voice}, {"Custom", MessageType::Custom}});
  using P = EMessageProtocol;
  vd::lua::Enum<P>(L, "ZV.Chat.EMessageProtocol",
                   {{"HeartBeat", P::HeartBeat},
                    {"Connect", P::Connect},
                    {"Login", P::Login},
                    {"JoinGroup", P::JoinGroup},
                    {"LeaveGroup", P::LeaveGroup},
                    {"SendMessage", P::SendMessage},
                    {"Message", P::Message},
                    {"FriendMessage", P::FriendMessage}});
  Class<MessageSenderInfo>(L, "ZV.Chat.MessageSenderInfo")
      .Constructor<>()
      .Field("ServerId", &MessageSenderInfo::ServerId)
      .Field("UserId", &MessageSenderInfo::UserId)
      .Field("UserName", &MessageSenderInfo::UserName)
      .Field("UserLevel", &MessageSenderInfo::UserLevel)
      .Field("VipLevel", &MessageSenderInfo::VipLevel)
      .Field("Avatar", &MessageSenderInfo::Avatar)
      .Field("ExtraInfo", &MessageSenderInfo::ExtraInfo)
      .Field("ClientId", &MessageSenderInfo::ClientId)
      .Field("CountryId", &MessageSenderInfo::CountryId);
  // Records reach scripts as copies of their own; the sender info is copied out with them.
  Class<MessageInfo>(L, "ZV.Chat.MessageInfo")
      .Constructor<>()
      .Field("mSenderInfo", &MessageInfo::mSenderInfo)
      .Field("ChannelId", &MessageInfo::ChannelId)
      .Field("Date", &MessageInfo::Date)
      .Field("TextMessage", &MessageInfo::TextMessage)
      .Field("ExtraData", &MessageInfo::ExtraData)
      .Field("ReceiverId", &MessageInfo::ReceiverId)
      .Method("getSenderInfo", [](MessageInfo& m) { return m.getSenderInfo(); })
      .Method("getChannelId", [](MessageInfo& m) { return m.getChannelId(); })
      .Method("getData", &MessageInfo::getData)
      .Method("getTextMessage", [](MessageInfo& m) { return m.getTextMessage(); })
      .Method("getMessageType", &MessageInfo::getMessageType);
  Class<ChannelTarget>(L, "ZV.Chat.ChannelTarget")
      .Constructor<OptText, OptText>()
      .Field("client_group_id", &ChannelTarget::client_group_id)
      .Field("server_group_id", &ChannelTarget::server_group_id);
}

void BindChatManager(lua_State* L) {
  using ZV::Chat::ChatManager;
  using C = ChatManager;
  auto cls = Class<C>(L, "ZV.Chat.ChatManager");
  cls.Include(kSingletonMembers)
      .Constant("s_MessageHeaderLength", C::s_MessageHeaderLength)
      .Constant("s_MessageMaxBodyLength", C::s_MessageMaxBodyLength)
      .Constant("s_ReceiveThreadSleepTime", C::s_ReceiveThreadSleepTime)
      .Constant("s_HeartbeatInterval", C::s_HeartbeatInterval)
      .Constant("s_ConnectServerTimeout", C::s_ConnectServerTimeout)
      .Method("Init", &C::Init)
      .Method("Login", &C::Login)
      .Method("Logout", &C::Logout)
      .Method("SendMessageToGroup", &C::SendMessageToGroup)
      .Method("SendMessageToFriend", &C::SendMessageToFriend)
      .Method("JoinGroup", &C::JoinGroup)
      .Method("LeaveGroup", &C::LeaveGroup)
      .Method("ChangeLeagueRoom", &C::ChangeLeagueRoom)
      .Method("SetLoginCallLuaCallback", CallbackSetter(&C::SetLoginCallLuaCallback), NoFunction())
      .Method("SetJoinCallLuaCallback", CallbackSetter(&C::SetJoinCallLuaCallback), NoFunction())
      .Method("SetReceiveCallLuaCallback", CallbackSetter(&C::SetReceiveCallLuaCallback), NoFunction())
      .Method("SetReceiveMsgFriendCallBack", CallbackSetter(&C::SetReceiveMsgFriendCallBack), NoFunction())
      .Method("OnUpdate", &C::OnUpdate)
      .Method("OnGamePaused", &C::OnGamePaused);
  CallbackField(cls, "mLoginCallBack", &C::mLoginCallBack);
  CallbackField(cls, "mJoinGroupCallBack", &C::mJoinGroupCallBack);
  CallbackField(cls, "mReceiveMessageCallBack", &C::mReceiveMessageCallBack);
  CallbackField(cls, "mReceiveMsgFriendCallBack", &C::mReceiveMsgFriendCallBack);
}

}  // namespace

namespace Exports {

std::vector<vd::lua::Registration> NetworkBindList() {
  return {BindSkynetClientManager, BindSkynetManagerWrapper, BindUdpMessage, BindChatRecords,
          BindChatManager};
}

}  // namespace Exports

}  // namespace ZV::Script
