/*
 * Checks the shape of JSON text in one cheap scan before the parser builds a tree from it.
 * ParseOutsideJson tests depth first, then the container count, and only then parses, so a refused
 * text never costs parse memory. JsonNestingDepth offers the depth scan alone.
 */
#include "platform/core/outside_json.h"

#include <string>

#include "platform/core/log.h"

namespace vd {

namespace {

struct JsonShape {
  std::size_t deepest = 0;
  std::size_t containers = 0;
};

// One pass over the text: the deepest nesting (up to stopAt) and the count of arrays and objects.
JsonShape ShapeOf(std::string_view text, std::size_t stopAt) {
  JsonShape shape;
  if (stopAt == 0) return shape;
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character, so in "\"[" the inner quote does not end the string and the
      // bracket is not counted.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      ++shape.containers;
      if (++depth > shape.deepest) {
        shape.deepest = depth;
        // The container count is partial on this exit; the caller rejects on depth before it looks
        // at the count.
        if (shape.deepest >= stopAt) return shape;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return shape;
}

}  // namespace

std::size_t JsonNestingDepth(std::string_view text, std::size_t stopAt) {
  if (stopAt == 0) return 0;
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;  // the escaped character, a quote included, does not end the string
      else if (c == '"') inString = false;
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          if (deepest >= stopAt) return deepest;
        }
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;  // a stray closer: the parser refuses the text there anyway
        break;
      default:
        break;
    }
  }
  return deepest;
}

OutsideJson ParseOutsideJson(std::string_view text, std::string_view subject, std::size_t maxDepth) {
  OutsideJson out;
  // One level past the limit is enough to prove a violation: with 64 allowed, the scan stops on
  // reaching 65.
  const JsonShape shape = ShapeOf(text, maxDepth + 1);
  if (shape.deepest > maxDepth) {
    out.fault = OutsideJsonFault::TooDeep;
    if (!subject.empty())
      Log::Error(std::string(subject) + " is nested deeper than " + std::to_string(maxDepth) + " levels, refused");
    return out;
  }
  // For example, 3000 bytes of repeated "[]," hold 1000 containers, while depth 64 allows 750 + 64
  // + 64 = 878, so the text is refused.
  if (shape.containers > MaxOutsideJsonContainers(text.size(), maxDepth)) {
    out.fault = OutsideJsonFault::TooMany;
    if (!subject.empty())
      Log::Error(std::string(subject) + " holds " + std::to_string(shape.containers) + " arrays and objects in " +
                 std::to_string(text.size()) + " bytes, refused");
    return out;
  }
  out.value = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  out.fault = out.value.is_discarded() ? OutsideJsonFault::NotJson : OutsideJsonFault::None;
  return out;
}

}  // namespace vd
