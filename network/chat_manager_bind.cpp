// ZV.Chat.ChatManager offered to scripts.
#include "network/chat_manager.h"
#include "network/network_bind.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;

}  // namespace

// Registers the chat manager in one chain, then adds four callback members to the same entry.
// NetworkBindList puts it after ChannelTarget and the chat records, so those classes register
// first. Each &C::Name works only while that name has no overload; a second one would need a cast
// here.
void BindChatManager(lua_State* L) {
  using ZV::Chat::ChatManager;
  using C = ChatManager;
  // Kept in a variable because the CallbackField calls need the entry after the chain ends.
  auto cls = Class<C>(L, "ZV.Chat.ChatManager");
  // No constructor is registered here, unlike for the records. Scripts use the quoted names, so a
  // C++ rename must leave them unchanged.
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
  // Callback members go through CallbackField, while the records' plain data members use Field.
  CallbackField(cls, "mLoginCallBack", &C::mLoginCallBack);
  CallbackField(cls, "mJoinGroupCallBack", &C::mJoinGroupCallBack);
  CallbackField(cls, "mReceiveMessageCallBack", &C::mReceiveMessageCallBack);
  CallbackField(cls, "mReceiveMsgFriendCallBack", &C::mReceiveMsgFriendCallBack);
}

}  // namespace ZV::Script
