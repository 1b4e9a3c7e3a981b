// The chat client's records offered to scripts.
#include "network/chat_records.h"
#include "network/network_bind.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;

}  // namespace

// Registers the enumerations first, then the two record classes. Three MessageInfo getters are
// wrapped in lambdas because the C++ ones return const references; a lambda with no declared
// return type returns by value, which makes the copy. getData and getMessageType return plain
// integers and are bound directly.
void BindChatRecords(lua_State* L) {
  using namespace ZV::Chat;
  // These tables are written by hand, so an enumerator added to the header stays hidden from
  // scripts until it is listed here.
  vd::lua::Enum<EUserStatus>(L, "ZV.Chat.EUserStatus", {{"Login", EUserStatus::Login}, {"Logout", EUserStatus::Logout}});
  vd::lua::Enum<EConnectStatus>(L, "ZV.Chat.EConnectStatus",
                                {{"Connected", EConnectStatus::Connected},
                                 {"Connecting", EConnectStatus::Connecting},
                                 {"Disconnected", EConnectStatus::Disconnected}});
  // MessageInfo::getMessageType answers Text whatever the message holds, so Voice and Custom do
  // not come from it.
  vd::lua::Enum<MessageType>(L, "ZV.Chat.MessageType",
                             {{"Text", MessageType::Text}, {"Voice", MessageType::Voice}, {"Custom", MessageType::Custom}});
  using P = EMessageProtocol;
  // Each pair names the enumerator, not its number, so changing a protocol number in the header
  // needs no edit here.
  vd::lua::Enum<P>(L, "ZV.Chat.EMessageProtocol",
                   {{"HeartBeat", P::HeartBeat},
                    {"Connect", P::Connect},
                    {"Login", P::Login},
                    {"JoinGroup", P::JoinGroup},
                    {"LeaveGroup", P::LeaveGroup},
                    {"SendMessage", P::SendMessage},
                    {"Message", P::Message},
                    {"FriendMessage", P::FriendMessage}});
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
  // Scripts get only the default constructor: a new sender has no texts and both levels at 0.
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
}

void BindChannelTarget(lua_State* L) {
  using namespace ZV::Chat;
  // The types given to Constructor must match the two-argument constructor of ChannelTarget. Both
  // are OptText, so the compiler cannot catch swapped ids: the client's comes first, the server's
  // second.
  Class<ChannelTarget>(L, "ZV.Chat.ChannelTarget")
      .Constructor<OptText, OptText>()
      .Field("client_group_id", &ChannelTarget::client_group_id)
      .Field("server_group_id", &ChannelTarget::server_group_id);
}

}  // namespace ZV::Script
