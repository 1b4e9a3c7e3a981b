#pragma once
// The chat client's enumerations and the records it builds from the server's messages.
//
// Records are read from the "data" member of a server message (nlohmann-json). A text member
// that is missing or null reads as none (nullopt); a number or other non-text value reads as its
// JSON text. An integer member reads from a JSON integer or from a text of decimal digits (blanks
// around it and a sign allowed); anything else, or a value outside 32 bits, reads as 0.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ZV::Chat {

enum class EUserStatus : int32_t { Login = 0, Logout = 1 };
enum class EConnectStatus : int32_t { Connected = 0, Connecting = 1, Disconnected = 2 };
enum class MessageType : int32_t { Text = 0, Voice = 1, Custom = 2 };
// The "type" of a server message.
enum class EMessageProtocol : int32_t {
  HeartBeat = 10,
  Connect = 100,
  Login = 200,
  JoinGroup = 201,
  LeaveGroup = 202,
  SendMessage = 203,
  Message = 204,
  FriendMessage = 205,
};

using OptText = std::optional<std::string>;

// Member readers shared by the records and the client.
OptText ReadText(const nlohmann::json& object, const char* key);
int32_t ReadInt(const nlohmann::json& object, const char* key);

// The sender of a message, from its "send_user_info".
class MessageSenderInfo {
 public:
  MessageSenderInfo() = default;
  explicit MessageSenderInfo(const nlohmann::json& info);

  OptText ServerId;   // "server_id"
  OptText UserId;     // "user_id"
  OptText UserName;   // "user_name"
  int32_t UserLevel = 0;  // "user_level"
  int32_t VipLevel = 0;   // "vip_level"
  OptText Avatar;     // "avatar"
  OptText ExtraInfo;  // "extra_info"
  OptText ClientId;   // "client_id"
  OptText CountryId;  // "country_id"
};

// A group or friend message, from the "data" of a server message.
class MessageInfo {
 public:
  MessageInfo() = default;
  explicit MessageInfo(const nlohmann::json& data);

  const MessageSenderInfo& getSenderInfo() const { return mSenderInfo; }
  const OptText& getChannelId() const { return ChannelId; }
  int32_t getData() const { return Date; }
  const OptText& getTextMessage() const { return TextMessage; }
  int32_t getMessageType() const { return static_cast<int32_t>(MessageType::Text); }

  MessageSenderInfo mSenderInfo;  // "send_user_info"
  OptText ChannelId;              // "group_id"
  int32_t Date = 0;               // "time"
  OptText TextMessage;            // "message" -> "text"
  OptText ExtraData;              // "message" -> "extra_data"
  OptText ReceiverId;             // "friend_id"
};

// The group that a join answer names: the client's id and the server's id for it.
class ChannelTarget {
 public:
  ChannelTarget() = default;
  ChannelTarget(OptText clientGroupId, OptText serverGroupId)
      : client_group_id(std::move(clientGroupId)), server_group_id(std::move(serverGroupId)) {}

  OptText client_group_id;
  OptText server_group_id;
};

}  // namespace ZV::Chat
