/*
 * Turns the JSON of a chat message into records that hold their own copies of the values. The
 * constructors pick members by key through ReadText and ReadInt, which both look the key up with
 * Member. A missing or unsuitable value gives none or 0 instead of an exception, so a malformed
 * message yields a record with gaps.
 */
#include "network/chat_records.h"

#include <charconv>
#include <limits>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ZV::Chat {

namespace {
// The pointer leads into the caller's object and must not outlive it. A member holding null still
// gives a pointer, so callers deal with null themselves.
const nlohmann::json* Member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool InInt32(long long v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

int32_t IntFromText(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  // from_chars accepts a minus but not a plus, so "+12" must lose its plus to read as 12.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  long long v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end test refuses trailing text: "12a" stops after 12 and gives 0.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !InInt32(v)) return 0;
  return static_cast<int32_t>(v);
}
}  // namespace

OptText ReadText(const nlohmann::json& object, const char* key) {
  const nlohmann::json* v = Member(object, key);
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  // The replace handler keeps dump from throwing on text that is not valid UTF-8.
  return v->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int32_t ReadInt(const nlohmann::json& object, const char* key) {
  const nlohmann::json* v = Member(object, key);
  if (!v) return 0;
  if (v->is_number_integer()) {
    // is_number_integer is true for unsigned values too. Read as long long, 18446744073709551615
    // would become -1 and pass InInt32; compared as unsigned, it gives 0.
    if (v->is_number_unsigned()) {
      const auto u = v->get<unsigned long long>();
      return u <= static_cast<unsigned long long>(std::numeric_limits<int32_t>::max())
                 ? static_cast<int32_t>(u)
                 : 0;
    }
    const auto i = v->get<long long>();
    return InInt32(i) ? static_cast<int32_t>(i) : 0;
  }
  if (v->is_string()) return IntFromText(v->get_ref<const std::string&>());
  return 0;
}

MessageSenderInfo::MessageSenderInfo(const nlohmann::json& info)
    : ServerId(ReadText(info, "server_id")),
      UserId(ReadText(info, "user_id")),
      UserName(ReadText(info, "user_name")),
      UserLevel(ReadInt(info, "user_level")),
      VipLevel(ReadInt(info, "vip_level")),
      Avatar(ReadText(info, "avatar")),
      ExtraInfo(ReadText(info, "extra_info")),
      ClientId(ReadText(info, "client_id")),
      CountryId(ReadText(info, "country_id")) {}

MessageInfo::MessageInfo(const nlohmann::json& data)
    : ChannelId(ReadText(data, "group_id")),
      Date(ReadInt(data, "time")),
      ReceiverId(ReadText(data, "friend_id")) {
  // Without this member the default sender stays: texts none, levels 0.
  if (const nlohmann::json* sender = Member(data, "send_user_info")) mSenderInfo = MessageSenderInfo(*sender);
  if (const nlohmann::json* message = Member(data, "message")) {
    TextMessage = ReadText(*message, "text");
    ExtraData = ReadText(*message, "extra_data");
  }
}

}  // namespace ZV::Chat
