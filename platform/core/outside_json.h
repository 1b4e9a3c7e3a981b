#pragma once
// Reading JSON text that comes from outside (servers, content, the device): the nesting of arrays
// and objects is bounded before the text is parsed, so that nothing that walks the tree later
// (printing it back as text, copying it, reading it recursively) can run out of stack.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vd {

// The deepest nesting of arrays and objects outside JSON may hold.
inline constexpr std::size_t kOutsideJsonMaxDepth = 64;

// The deepest nesting of arrays and objects in `text` ("[]" and "{}" are 1, a scalar 0), brackets
// inside strings not counted. Counting stops as soon as `stopAt` is reached. The text need not be
// valid JSON: up to its first fault the count is the parser's nesting.
std::size_t JsonNestingDepth(std::string_view text, std::size_t stopAt = static_cast<std::size_t>(-1));

// The most arrays and objects a text of `bytes` bytes nested at most `maxDepth` deep may hold: one
// per kOutsideJsonBytesPerContainer bytes, plus the allowed nesting and a few. Each costs far more
// memory parsed than its two or three bytes of text, so this keeps a parsed text within a small
// multiple of its size (e.g. a reply of nothing but "[],").
inline constexpr std::size_t kOutsideJsonBytesPerContainer = 4;
inline constexpr std::size_t MaxOutsideJsonContainers(std::size_t bytes, std::size_t maxDepth) {
  return bytes / kOutsideJsonBytesPerContainer + maxDepth + 64;
}

enum class OutsideJsonFault { None, NotJson, TooDeep, TooMany };

struct OutsideJson {
  nlohmann::json value = nlohmann::json(nlohmann::json::value_t::discarded);  // unless parsed
  OutsideJsonFault fault = OutsideJsonFault::NotJson;
  bool parsed() const { return fault == OutsideJsonFault::None; }
};

// Parses outside JSON text. A text nested deeper than `maxDepth` is refused before it is parsed,
// with one error line: `subject` (the reader's name in brackets and what was read, e.g.
// "[GameConfig] game config file") followed by " is nested deeper than N levels, refused"; with an
// empty `subject` nothing is logged and the caller reports the fault in its own line. A text with
// more arrays and objects than MaxOutsideJsonContainers of its size is refused the same way
// (" holds N arrays and objects in M bytes, refused"). A text that is not JSON is not logged here:
// the caller says what it means for it.
OutsideJson ParseOutsideJson(std::string_view text, std::string_view subject,
                             std::size_t maxDepth = kOutsideJsonMaxDepth);

}  // namespace vd
