#pragma once
// Platform messages: (object name, method, text) posted from any thread and delivered by the frame
// loop, only to handlers registered for that object and method; a message without a handler is
// logged and dropped.
#include <cstddef>
#include <functional>
#include <string>

namespace vd {

class PlatformMessages {
 public:
  using Handler = std::function<void(const std::string& text)>;
  static void Post(std::string objectName, std::string method, std::string text);
  static int Register(std::string objectName, std::string method, Handler handler);
  static void Unregister(int token);
  static void Deliver();
  static size_t Pending();
};

}  // namespace vd
