#pragma once
// Text layout: a UTF-8 string and its settings in, one quad per visible character out.
//
// Rules:
// - Characters are styled by rich-text tags when richText is on (platform/text/rich_text.h), then
//   cut into paragraphs at '\n'. '\t' is a space; other control characters and the invisible format
//   characters (zero-width space and joiners, bidirectional marks, the byte-order mark) take no
//   room and draw nothing. Text runs left to right.
// - Within a paragraph, runs of one font family, size and style are shaped by HarfBuzz (ligatures
//   off, so each character keeps its own quad; kerning on).
// - Wrap: a line breaks after a space, and before or after a Han, Kana or full-width character,
//   except before closing punctuation (。，、！？）」… and the like) or after opening punctuation
//   (（「“ ...). A word wider than the line is broken between characters. Spaces at a break hang
//   past the line's end and do not count in its width. Overflow keeps each paragraph on one line.
// - Lines: a line's ascent and descent are the largest of its characters' sizes (the first face's
//   metrics); its height is their sum. Line i + 1's top is line i's top lowered by its height ×
//   lineSpacing. Truncate shows the lines that fit whole in the rectangle's height, from the top;
//   Overflow shows all.
// - Alignment places the block of shown lines (its height: the last line's height plus the others'
//   heights × lineSpacing) and each line's width (trailing spaces left out) within the rectangle.
//   Line origins and baselines sit on whole pixels from the rectangle's left and top edges.
// - Output: 4 vertices per character that draws pixels, in text order: bottom-left, top-left,
//   top-right, bottom-right (triangles 0-1-2 and 2-3-0); positions in the rectangle's space, y up;
//   uv into the font's atlas (platform/text/glyph_atlas.h), v up; colour from the style. A layout is
//   stale once the atlas's uvStamp differs from the layout's atlasUvStamp.
// - preferredWidth is the widest paragraph unwrapped; preferredHeight the height of every line as
//   wrapped (before truncation). A text with no character has no line and is 0 × 0.
// - Refused, with one error line and an empty layout: text over kMaxTextBytes, a font size outside
//   1..kMaxFontSize, a rectangle that is not finite. An empty font lays out nothing (its files were
//   reported when it was read).
// - Main thread only (the font's cache is not locked).
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/math.h"
#include "platform/text/font.h"
#include "platform/text/rich_text.h"

namespace vd::text {

// Nine placements in the rectangle, in the order of the UI's anchor values (0 .. 8).
enum class Alignment : uint8_t {
  UpperLeft = 0, UpperCenter, UpperRight,
  MiddleLeft, MiddleCenter, MiddleRight,
  LowerLeft, LowerCenter, LowerRight,
};
enum class HorizontalFit : uint8_t { Wrap, Overflow };
enum class VerticalFit : uint8_t { Truncate, Overflow };

struct TextLayoutSettings {
  std::shared_ptr<Font> font;  // null: Font::Default()
  int fontSize = 14;
  GlyphStyle glyphStyle = GlyphStyle::Regular;
  Rect rect;
  Alignment alignment = Alignment::UpperLeft;
  HorizontalFit horizontalFit = HorizontalFit::Wrap;
  VerticalFit verticalFit = VerticalFit::Truncate;
  float lineSpacing = 1;  // not finite: 1; held to ±TextLayouter::kMaxLineSpacing
  bool richText = true;
  Color color = Color::white();
  // Output one quad per UTF-16 code unit of the source text, tags included, in source order, for
  // callers that address characters by their place in the string: a unit that draws nothing (a
  // space, a line break, a tag's character, a character on a line not shown, the second unit of a
  // surrogate pair) gets a quad of zero area at the pen position where it stands. The lines'
  // firstQuad and quadCount still count the quads that draw.
  bool unitQuads = false;
};

struct TextVertex {
  Vector3 position;
  Color color;
  Vector2 uv;
};

struct TextLine {
  int firstQuad = 0, quadCount = 0;
  float left = 0;      // x of the line's origin (its pen start), in the rectangle's space
  float baseline = 0;  // y of the baseline, in the rectangle's space
  float width = 0;     // trailing spaces left out
  float height = 0;
};

struct TextLayout {
  std::vector<TextVertex> vertices;  // 4 per quad
  std::vector<TextLine> lines;       // the lines shown
  float preferredWidth = 0, preferredHeight = 0;
  int missingGlyphs = 0;  // characters drawn as the missing-glyph box
  uint64_t atlasUvStamp = 0;
  int lineCount() const { return int(lines.size()); }
  int quadCount() const { return int(vertices.size() / 4); }
};

class TextLayouter {
 public:
  static constexpr std::size_t kMaxTextBytes = 65536;
  static constexpr float kMaxLineSpacing = 100;

  // Lays out the text; false (and an empty layout) when refused.
  bool Build(std::string_view text, const TextLayoutSettings& settings);
  const TextLayout& layout() const { return layout_; }

  // The width of the text unwrapped (its widest paragraph).
  float PreferredWidth(std::string_view text, const TextLayoutSettings& settings);
  // The height of all its lines when wrapped at `width` (as the settings' horizontal fit says).
  float PreferredHeight(std::string_view text, const TextLayoutSettings& settings, float width);

 private:
  struct Unit {
    uint32_t firstChar, glyphBegin, glyphEnd;
    int32_t advance;
    bool space, breakBefore;
  };
  struct Line {
    uint32_t unitBegin, unitEnd;
    int64_t width;  // 1/64 pixel
    float ascent, descent;
  };
  bool Measure(std::string_view text, const TextLayoutSettings& settings, bool wrap, float width);
  void Paragraph(uint32_t begin, uint32_t end, bool wrap, int64_t maxWidth);
  void PushLine(uint32_t unitBegin, uint32_t unitEnd);
  bool Emit(const TextLayoutSettings& settings, bool lastTry);
  void SpreadOverUnits(std::string_view text);

  Font* font_ = nullptr;
  std::string_view source_;  // the text being built
  TextStyle base_;
  StyledText styled_;
  std::vector<ShapedGlyph> glyphs_;
  // Per character while emitting: its pen position and the quad it drew first (-1: none).
  std::vector<Vector2> penOf_;
  std::vector<int> quadOf_;
  std::vector<TextVertex> spread_;
  std::vector<Unit> units_;
  std::vector<Line> lines_;
  int64_t widest_ = 0;
  int missing_ = 0;
  TextLayout layout_;
};

}  // namespace vd::text
