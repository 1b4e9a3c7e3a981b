/*
 * Turns marked-up text into parallel per-character arrays (code point, style index, source byte)
 * and a table of styles. ParseStyledText walks the bytes once; at each '<' it asks ReadOne for a
 * whole tag, then either applies it or lets the '<' go to the UTF-8 decoder as an ordinary
 * character. Opening a tag appends a style copied from the current one, and closing it goes back
 * to the index saved on a stack. ReadOne judges a tag by itself; the caller, which holds the
 * stack, decides whether it matches and whether nesting is too deep.
 */
#include "platform/text/rich_text.h"

#include <array>

#include "platform/core/utf8.h"

namespace vd::text {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Only `a` is folded, so `lowerB` must already be lower case: a capital in it could never match.
bool SameName(std::string_view a, std::string_view lowerB) {
  if (a.size() != lowerB.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != lowerB[i]) return false;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<Color> ParseColor(std::string_view v) {
  if (!v.empty() && v[0] == '#') {
    if (v.size() != 7 && v.size() != 9) return std::nullopt;
    std::array<float, 4> c{0, 0, 0, 1};
    // Each pass reads the digits at i + 1 and i + 2, past the '#'. "#FF8000" gives i = 0, 2, 4 and
    // leaves alpha at its preset 1; nine characters add i = 6 for alpha.
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
      const int hi = HexDigit(v[i + 1]), lo = i + 2 < v.size() ? HexDigit(v[i + 2]) : -1;
      if (hi < 0 || lo < 0) return std::nullopt;
      c[i / 2] = float(hi * 16 + lo) / 255.0f;
    }
    return Color{c[0], c[1], c[2], c[3]};
  }
  return ColorByName(v);
}

std::optional<int> ParseSize(std::string_view v) {
  // Four digits at most keep n below 10000, so the sum cannot overflow. Leading zeros pass: "0014"
  // is 14.
  if (v.empty() || v.size() > 4) return std::nullopt;
  int n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > kMaxFontSize) return std::nullopt;
  return n;
}

enum class Tag : uint8_t { Bold, Italic, Size, Color };

// One tag read at the start of `s` (which begins with '<'): its length, and the style it opens or
// whether it closes; none when it is not a tag.
struct ReadTag {
  std::size_t length;
  Tag tag;
  bool closing;
  int size;
  Color color;
};

std::optional<ReadTag> ReadOne(std::string_view s) {
  // The '>' itself must lie within the limit, so a stray '<' costs a short scan and not one to the
  // end of the text.
  const std::size_t end = s.substr(0, kMaxTagBytes).find('>');
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view body = s.substr(1, end - 1);
  ReadTag t{end + 1, Tag::Bold, false, 0, {}};
  if (!body.empty() && body[0] == '/') {
    t.closing = true;
    body.remove_prefix(1);
  }
  std::string_view name = body, value;
  bool hasValue = false;
  if (const std::size_t eq = body.find('='); eq != std::string_view::npos) {
    name = body.substr(0, eq);
    value = body.substr(eq + 1);
    hasValue = true;
    // Quotes come off only as a matching pair; the size test keeps a lone quote from serving as
    // both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
  }
  if (SameName(name, "b")) t.tag = Tag::Bold;
  else if (SameName(name, "i")) t.tag = Tag::Italic;
  else if (SameName(name, "size")) t.tag = Tag::Size;
  else if (SameName(name, "color")) t.tag = Tag::Color;
  else return std::nullopt;
  // "<b=1>", "</size=3>" and a bare "<size>" all fail here and end up as text.
  const bool wantsValue = !t.closing && (t.tag == Tag::Size || t.tag == Tag::Color);
  if (hasValue != wantsValue) return std::nullopt;
  if (t.tag == Tag::Size && !t.closing) {
    const auto n = ParseSize(value);
    if (!n) return std::nullopt;
    t.size = *n;
  }
  if (t.tag == Tag::Color && !t.closing) {
    const auto c = ParseColor(value);
    if (!c) return std::nullopt;
    t.color = *c;
  }
  return t;
}

}  // namespace

std::optional<Color> ColorByName(std::string_view name) {
  struct Named {
    std::string_view name;
    Color color;
  };
  static constexpr Named kNames[] = {
      {"black", {0, 0, 0, 1}},          {"white", {1, 1, 1, 1}},
      {"red", {1, 0, 0, 1}},            {"green", {0, 128 / 255.0f, 0, 1}},
      {"lime", {0, 1, 0, 1}},           {"blue", {0, 0, 1, 1}},
      {"yellow", {1, 1, 0, 1}},         {"cyan", {0, 1, 1, 1}},
      {"aqua", {0, 1, 1, 1}},           {"magenta", {1, 0, 1, 1}},
      {"fuchsia", {1, 0, 1, 1}},        {"grey", {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1}},
      {"gray", {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1}},
      {"silver", {192 / 255.0f, 192 / 255.0f, 192 / 255.0f, 1}},
      {"orange", {1, 165 / 255.0f, 0, 1}}, {"purple", {128 / 255.0f, 0, 128 / 255.0f, 1}},
      {"brown", {165 / 255.0f, 42 / 255.0f, 42 / 255.0f, 1}},
      {"maroon", {128 / 255.0f, 0, 0, 1}}, {"olive", {128 / 255.0f, 128 / 255.0f, 0, 1}},
      {"navy", {0, 0, 128 / 255.0f, 1}},   {"teal", {0, 128 / 255.0f, 128 / 255.0f, 1}},
  };
  for (const Named& n : kNames)
    if (SameName(name, n.name)) return n.color;
  return std::nullopt;
}

void ParseStyledText(std::string_view text, bool rich, const TextStyle& base, StyledText& out) {
  out.characters.clear();
  out.styleOf.clear();
  out.styles.clear();
  out.sourceOf.clear();
  out.styles.push_back(base);
  // The open tags, innermost last, each with the style index in force before it.
  struct Open {
    Tag tag;
    uint16_t before;
  };
  std::vector<Open> open;
  uint16_t current = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (rich && text[i] == '<') {
      if (auto t = ReadOne(text.substr(i))) {
        if (t->closing) {
          // On a mismatch control falls through to the decoder, which emits the '<' alone; the
          // rest of the tag follows as characters on later passes.
          if (!open.empty() && open.back().tag == t->tag) {
            current = open.back().before;
            open.pop_back();
            i += t->length;
            continue;
          }
        } else if (open.size() < kMaxDepth && out.styles.size() < 0xFFFF) {
          // A copy, because push_back may move the table. Starting from the style in force makes
          // nested tags add up, and the size limit above keeps the new index within uint16_t.
          TextStyle s = out.styles[current];
          switch (t->tag) {
            case Tag::Bold: s.bold = true; break;
            case Tag::Italic: s.italic = true; break;
            case Tag::Size: s.size = t->size; break;
            // The base's alpha is used, not the enclosing tag's, so nested colours do not fade
            // twice: base alpha 0.5 with "#FF000080" gives about 0.25 at any depth.
            case Tag::Color: s.color = Color{t->color.r, t->color.g, t->color.b, t->color.a * base.color.a}; break;
          }
          open.push_back({t->tag, current});
          out.styles.push_back(s);
          current = uint16_t(out.styles.size() - 1);
          i += t->length;
          continue;
        }
      }
    }
    const utf8::Decoded d = utf8::Next(text.substr(i));
    // The three arrays grow together, one entry per character, and must stay the same length.
    out.characters.push_back(d.codePoint);
    out.styleOf.push_back(current);
    out.sourceOf.push_back(uint32_t(i));
    i += d.length;
  }
}

}  // namespace vd::text
