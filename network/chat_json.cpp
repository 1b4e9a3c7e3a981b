/*
 * Builds a JSON object by appending to one string. body_ holds the object without its closing
 * brace, so members can still be added after Text() was read or the object was nested in another.
 */
#include "network/chat_json.h"

#include "platform/core/utf8.h"

namespace ZV::Chat {

void ChatJsonWriter::AppendString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string repaired = vd::utf8::Repaired(text);
  out += '"';
  for (const char ch : repaired) {
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20) {
          out += "\\u00";
          out += kHex[u >> 4];
          out += kHex[u & 0xF];
        } else {
          out += ch;
        }
      }
    }
  }
  out += '"';
}

void ChatJsonWriter::AppendKey(std::string_view key) {
  // A size of 1 is the opening brace alone, so the first member gets no separator.
  if (body_.size() > 1) body_ += ", ";
  AppendString(body_, key);
  body_ += ':';
}

ChatJsonWriter& ChatJsonWriter::Add(std::string_view key, std::string_view value) {
  AppendKey(key);
  AppendString(body_, value);
  return *this;
}

ChatJsonWriter& ChatJsonWriter::Add(std::string_view key, const ChatJsonWriter& object) {
  AppendKey(key);
  body_ += object.body_;
  body_ += '}';
  return *this;
}

}  // namespace ZV::Chat
