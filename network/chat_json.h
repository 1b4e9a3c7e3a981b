#pragma once
// ZV::Chat::ChatJsonWriter: the JSON form of the chat client's own messages.
//
// One object, members in the order they are added, separated by ", " (comma and blank); each
// member is the quoted key, ':' and the value, with no blank around the colon. Values are strings
// or nested objects. Strings escape '\\', '"', backspace, tab, line feed, form feed and carriage
// return with their short escapes, the other control characters U+0000 to U+001F as "\u00xx"
// (lower-case hex digits), and keep every other character as it is (no "\/", no escapes of
// non-ASCII). Ill-formed UTF-8 in a key or value becomes U+FFFD, so the output is always UTF-8.
//
// A general JSON library writes another form, and the chat server's side of the protocol was made
// against exactly this one, so the writer is our own.
#include <string>
#include <string_view>

namespace ZV::Chat {

class ChatJsonWriter {
 public:
  ChatJsonWriter& Add(std::string_view key, std::string_view value);
  ChatJsonWriter& Add(std::string_view key, const ChatJsonWriter& object);
  // The whole object, "{...}".
  std::string Text() const { return body_ + '}'; }

  // Appends text as a JSON string (quotes included).
  static void AppendString(std::string& out, std::string_view text);

 private:
  void AppendKey(std::string_view key);
  std::string body_ = "{";
};

}  // namespace ZV::Chat
