#pragma once
// ZV::Debug: the error log of own code. Every failure is one line that begins with the reporting
// component's name in square brackets, written at error level to the engine log.
#include <string_view>

#include "foundation/text.h"

namespace ZV {

class Debug {
 public:
  template <class T>
  static void LogError(const T& message) {
    Write(Text::ToText(message));
  }
  template <class... A>
  static void LogErrorFormat(std::string_view format, const A&... args) {
    Write(Text::Format(format, args...));
  }

 private:
  static void Write(std::string_view line);
};

}  // namespace ZV
