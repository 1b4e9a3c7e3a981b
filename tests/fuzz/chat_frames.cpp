// Feeds arbitrary bytes to the chat client's reading of server messages: frames of a 32-bit
// big-endian length and a body, each body repaired to UTF-8, read as outside JSON, and its "data"
// read into the records the scripts get (join targets, messages and their senders). Nothing may
// crash, throw or nest without bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "network/chat_manager.h"
#include "network/chat_records.h"
#include "platform/core/outside_json.h"
#include "platform/core/utf8.h"
#include "tests/fuzz/silent_log.h"

VD_FUZZ_SILENT_INIT

namespace {

void ReadMessage(const std::string& text) {
  using namespace ZV::Chat;
  vd::OutsideJson parsed = vd::ParseOutsideJson(text, "[ChatManager] a server message");
  if (!parsed.parsed()) return;
  const nlohmann::json& message = parsed.value;
  const int32_t type = ReadInt(message, "type");
  if (!message.is_object() || !message.contains("data")) return;
  const nlohmann::json& data = message.at("data");
  switch (static_cast<EMessageProtocol>(type)) {
    case EMessageProtocol::JoinGroup: {
      ChannelTarget target(ReadText(data, "client_group_id"), ReadText(data, "group_id"));
      (void)target;
      break;
    }
    default: {
      // Every message type's data read as a message too: the reader must hold for any shape.
      MessageInfo info(data);
      (void)info.getSenderInfo();
      (void)info.getTextMessage();
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using ZV::Chat::ChatManager;
  size_t at = 0;
  while (size - at >= static_cast<size_t>(ChatManager::s_MessageHeaderLength)) {
    uint32_t n = static_cast<uint32_t>(data[at]) << 24 | static_cast<uint32_t>(data[at + 1]) << 16 |
                 static_cast<uint32_t>(data[at + 2]) << 8 | data[at + 3];
    at += 4;
    if (n > static_cast<uint32_t>(ChatManager::s_MessageMaxBodyLength)) return 0;  // the connection is dropped
    n = static_cast<uint32_t>(std::min<size_t>(n, size - at));
    std::string text = vd::utf8::Repaired(std::string_view(reinterpret_cast<const char*>(data + at), n));
    at += n;
    if (!text.empty()) ReadMessage(text);
  }
  return 0;
}
