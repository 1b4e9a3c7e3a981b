#pragma once
// Rich text: the tags <b>, <i>, <size=N> and <color=V> with their closing tags, read out of UTF-8
// text into characters and the style of each.
//
// Rules:
// - Tag and value names are ASCII, matched without regard to case; a value may be in single or
//   double quotes. <size=N>: N decimal, 1..kMaxFontSize. <color=V>: "#RRGGBB", "#RRGGBBAA" or one
//   of the names in ColorByName; a component is its byte / 255. The colour replaces the base colour,
//   its alpha multiplied by the base's (a faded label fades its coloured words too).
// - A closing tag closes the innermost open tag, and must name it. Anything else that starts with
//   '<' (an unknown tag, a bad value, a closing tag that names another tag, no '>' within
//   kMaxTagBytes, nesting past kMaxDepth) is not a tag: it shows as text.
// - Tags still open at the end apply to the end.
// - Ill-formed UTF-8 becomes U+FFFD, one per maximal subpart (platform/core/utf8.h).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"

namespace vd::text {

inline constexpr int kMaxFontSize = 256;

struct TextStyle {
  bool bold = false;
  bool italic = false;
  int size = 14;
  Color color = Color::white();
  constexpr bool operator==(const TextStyle&) const = default;
};

struct StyledText {
  std::u32string characters;
  std::vector<uint16_t> styleOf;  // per character, into styles
  std::vector<TextStyle> styles;  // styles[0] is the base style
  std::vector<uint32_t> sourceOf;  // per character, its first byte in the source text
};

inline constexpr std::size_t kMaxTagBytes = 64;
inline constexpr std::size_t kMaxDepth = 32;

// The colour of a name ("red", "grey", ...); none for a name not in the table.
std::optional<Color> ColorByName(std::string_view name);

// Reads `text` into `out` (cleared first). With rich off every byte is text.
void ParseStyledText(std::string_view text, bool rich, const TextStyle& base, StyledText& out);

}  // namespace vd::text
