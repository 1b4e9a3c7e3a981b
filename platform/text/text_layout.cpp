/*
 * Lays text out in two stages. Measure parses the text into styled characters, shapes each
 * paragraph into glyphs, groups the glyphs into units (the pieces a line may be cut between) and
 * records lines as ranges of units; Emit then looks up each glyph in the font's atlas and writes
 * the quads. PreferredWidth and PreferredHeight stop after the first stage and leave layout() as
 * it was. The working arrays are members reused from call to call, so a layouter handles one text
 * at a time. Advances and line widths are summed as integers in 1/64 pixel and become pixels late,
 * so rounding does not build up.
 */
#include "platform/text/text_layout.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>

#include "platform/core/log.h"
#include "platform/core/utf8.h"

namespace vd::text {

namespace {

// '\n' and '\t' are below 0x20 as well, so Measure has to split at the one and replace the other
// before characters are tested here.
bool Skipped(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

bool IsSpace(char32_t c) {
  // The no-break spaces U+00A0 and U+2007 are left out, because a unit marked as a space allows a
  // break after it and hangs past the line's end.
  return c == 0x20 || c == 0x3000 || c == 0x1680 || c == 0x205F || (c >= 0x2000 && c <= 0x200A && c != 0x2007);
}

// Scripts written without spaces, where a line may break between any two characters.
bool BreaksAnywhere(char32_t c) {
  return (c >= 0x2E80 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Sorted, for a binary search.
constexpr char32_t kNoBreakBefore[] = {
    U'!', U'%', U')', U',', U'.', U':', U';', U'>', U'?', U']', U'}', 0x00B0, 0x00B7, 0x2019, 0x201D, 0x2025,
    0x2026, 0x3001, 0x3002, 0x3005, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x3017, 0x301F, 0x3041,
    0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x309D, 0x309E, 0x30A1, 0x30A3,
    0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5, 0x30F6, 0x30FC, 0x30FD, 0x30FE,
    0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF5E, 0xFF61, 0xFF64};
constexpr char32_t kNoBreakAfter[] = {U'(', U'<', U'[', U'{', 0x00A3, 0x00A5, 0x2018, 0x201C, 0x3008, 0x300A,
                                      0x300C, 0x300E, 0x3010, 0x3014, 0x3016, 0x301D, 0xFF04, 0xFF08, 0xFF3B,
                                      0xFF5B, 0xFFE1, 0xFFE5};
// A binary search needs sorted input; a code point added out of order stops the build here.
static_assert(std::is_sorted(std::begin(kNoBreakBefore), std::end(kNoBreakBefore)));
static_assert(std::is_sorted(std::begin(kNoBreakAfter), std::end(kNoBreakAfter)));

bool IsAsciiAlnum(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Neither table holds an ASCII letter or digit, so testing for those first only saves the search
// for common characters.
bool NoBreakBefore(char32_t c) {
  return !IsAsciiAlnum(c) && std::binary_search(std::begin(kNoBreakBefore), std::end(kNoBreakBefore), c);
}

bool NoBreakAfter(char32_t c) {
  return !IsAsciiAlnum(c) && std::binary_search(std::begin(kNoBreakAfter), std::end(kNoBreakAfter), c);
}

GlyphStyle StyleOf(const TextStyle& s) {
  return GlyphStyle(uint8_t(s.bold ? GlyphStyle::Bold : GlyphStyle::Regular) |
                   uint8_t(s.italic ? GlyphStyle::Italic : GlyphStyle::Regular));
}

// Nearest whole pixel, halves going up: 96 (1.5 pixels) gives 2 and -96 gives -1. With floor the
// rule is the same on both sides of zero, where integer division would cut towards zero.
int32_t RoundPixels(int64_t v64) { return int32_t(std::floor((double(v64) + 32.0) / 64.0)); }

float Spacing(const TextLayoutSettings& s) {
  // This test must come before the clamp, which hands a NaN back unchanged and would let it into
  // every line position.
  if (!std::isfinite(s.lineSpacing)) return 1.0f;
  return std::clamp(s.lineSpacing, -TextLayouter::kMaxLineSpacing, TextLayouter::kMaxLineSpacing);
}

bool Finite(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

}  // namespace

// Resets the working state, then fills it. False means refused; true with font_ null means no
// usable font, so test font_ before using it. `width` matters only when `wrap` is set, yet must be
// finite either way.
bool TextLayouter::Measure(std::string_view text, const TextLayoutSettings& settings, bool wrap, float width) {
  glyphs_.clear();
  units_.clear();
  lines_.clear();
  widest_ = 0;
  missing_ = 0;
  font_ = nullptr;
  if (text.size() > kMaxTextBytes) {
    Log::Error("[Text] text over the cap of " + std::to_string(kMaxTextBytes) + " bytes is not laid out");
    return false;
  }
  if (settings.fontSize < 1 || settings.fontSize > kMaxFontSize) {
    Log::Error("[Text] font size outside 1.." + std::to_string(kMaxFontSize) + " is not laid out");
    return false;
  }
  if (!Finite(settings.rect) || !std::isfinite(width)) {
    Log::Error("[Text] a rectangle that is not finite is not laid out");
    return false;
  }
  const std::shared_ptr<Font>& font = settings.font ? settings.font : Font::Default();
  if (!font || font->empty()) return true;  // reported when its files were read
  // A bare pointer that owns nothing; each public entry point sets it again through Measure before
  // it is used.
  font_ = font.get();
  base_ = {};
  base_.size = settings.fontSize;
  base_.color = settings.color;
  base_.bold = (uint8_t(settings.glyphStyle) & uint8_t(GlyphStyle::Bold)) != 0;
  base_.italic = (uint8_t(settings.glyphStyle) & uint8_t(GlyphStyle::Italic)) != 0;
  ParseStyledText(text, settings.richText, base_, styled_);
  // One character replaces another, so styleOf and sourceOf still line up.
  for (char32_t& c : styled_.characters)
    if (c == '\t') c = ' ';
  const uint32_t n = uint32_t(styled_.characters.size());
  if (n == 0) return true;
  // Put in the unit of the glyph advances for an integer comparison: 100.5 pixels is 6432.
  const int64_t maxWidth = int64_t(std::floor(double(width) * 64.0 + 0.5));
  uint32_t start = 0;
  // Running to n inclusive closes the last paragraph without a '\n'. "a\n" calls Paragraph(0, 1)
  // and Paragraph(2, 2), and the empty one still yields a line.
  for (uint32_t i = 0; i <= n; ++i) {
    if (i == n || styled_.characters[i] == '\n') {
      Paragraph(start, i, wrap, maxWidth);
      start = i + 1;
    }
  }
  return true;
}

// Appends one paragraph's glyphs, units and lines to the arrays shared by the whole text. Units
// and lines hold absolute indexes, so entries of earlier paragraphs must not move.
void TextLayouter::Paragraph(uint32_t begin, uint32_t end, bool wrap, int64_t maxWidth) {
  const std::u32string& chars = styled_.characters;
  const std::span<const char32_t> all(chars.data(), chars.size());
  const uint32_t firstGlyph = uint32_t(glyphs_.size());
  // Shape runs of one family, size and style.
  for (uint32_t i = begin; i < end;) {
    // A skipped character gets no glyph and also ends the run, so the text on its two sides is
    // shaped separately.
    if (Skipped(chars[i])) {
      ++i;
      continue;
    }
    const uint16_t styleIndex = styled_.styleOf[i];
    const TextStyle& st = styled_.styles[styleIndex];
    // A negative answer becomes family 0, so the character is still shaped, if only as a missing
    // glyph.
    const int family = std::max(0, font_->FamilyFor(chars[i], st.bold));
    uint32_t j = i + 1;
    for (; j < end && !Skipped(chars[j]); ++j) {
      // A new style index does not end a run by itself: styles that differ in colour alone are
      // shaped together, so kerning carries across a colour tag.
      if (styled_.styleOf[j] != styleIndex) {
        const TextStyle& sj = styled_.styles[styled_.styleOf[j]];
        if (sj.size != st.size || sj.bold != st.bold || sj.italic != st.italic) break;
      }
      if (std::max(0, font_->FamilyFor(chars[j], st.bold)) != family) break;
    }
    // The whole text goes in with the range to shape, and the code below relies on each glyph's
    // `character` being an index into `chars`, not into the run.
    font_->Shape(all, i, j - i, family, StyleOf(st), st.size, glyphs_);
    i = j;
  }
  // Clusters into units: the places where a line may break.
  const uint32_t firstUnit = uint32_t(units_.size());
  for (uint32_t g = firstGlyph; g < glyphs_.size();) {
    uint32_t h = g;
    int32_t advance = 0;
    // Neighbouring glyphs of the same character index become one unit, so a line end cannot cut
    // between them. Glyph 0 is a font's missing-glyph entry.
    while (h < glyphs_.size() && glyphs_[h].character == glyphs_[g].character) {
      if (glyphs_[h].glyph == 0) ++missing_;
      advance += glyphs_[h].advance;
      ++h;
    }
    const char32_t c = chars[glyphs_[g].character];
    Unit u{glyphs_[g].character, g, h, advance, IsSpace(c), false};
    // Spaces and the paragraph's first unit keep breakBefore false, so spaces stay on the line
    // they follow.
    if (units_.size() > firstUnit && !u.space) {
      const Unit& prev = units_.back();
      const char32_t p = chars[prev.firstChar];
      // After a space a break is allowed whatever comes next. Otherwise one side must be a script
      // that breaks anywhere and neither table may object: two Han characters may part, but a Han
      // character and the U+3002 after it may not.
      u.breakBefore = prev.space || ((BreaksAnywhere(c) || BreaksAnywhere(p)) && !NoBreakBefore(c) && !NoBreakAfter(p));
    }
    units_.push_back(u);
    g = h;
  }
  const uint32_t lastUnit = uint32_t(units_.size());
  // The unwrapped width, trailing spaces left out.
  int64_t pen = 0, visible = 0;
  for (uint32_t u = firstUnit; u < lastUnit; ++u) {
    pen += units_[u].advance;
    if (!units_[u].space) visible = pen;
  }
  widest_ = std::max(widest_, visible);
  if (!wrap) {
    PushLine(firstUnit, lastUnit);
    return;
  }
  // Greedy filling: lineFrom starts the line, and lastBreak is its latest allowed break, or
  // lineFrom when it has none. For "ab cde" with units 10 wide and maxWidth 45, d would reach 50
  // while lastBreak is at c, so the first line is "ab " and c is measured again from x = 0.
  uint32_t lineFrom = firstUnit, lastBreak = firstUnit;
  int64_t x = 0;
  for (uint32_t u = firstUnit; u < lastUnit;) {
    if (u > lineFrom && units_[u].breakBefore) lastBreak = u;
    const int64_t next = x + units_[u].advance;
    // The first unit of a line stays however wide it is; without u > lineFrom a unit wider than
    // maxWidth would push empty lines for ever. Spaces cannot trigger the break, which lets them
    // hang.
    if (!units_[u].space && u > lineFrom && next > maxWidth) {
      // With no allowed break on the line, the cut falls right before the unit that does not fit,
      // splitting the word.
      const uint32_t at = lastBreak > lineFrom ? lastBreak : u;
      PushLine(lineFrom, at);
      lineFrom = lastBreak = u = at;
      x = 0;
      continue;
    }
    x = next;
    ++u;
  }
  PushLine(lineFrom, lastUnit);
}

void TextLayouter::PushLine(uint32_t unitBegin, uint32_t unitEnd) {
  Line line{unitBegin, unitEnd, 0, 0, 0};
  int64_t pen = 0;
  int size = 0;
  int lastSize = -1;
  for (uint32_t u = unitBegin; u < unitEnd; ++u) {
    pen += units_[u].advance;
    if (!units_[u].space) line.width = pen;
    // A space counts here though not in the width, so a large trailing space still makes the line
    // taller.
    const int s = styled_.styles[styled_.styleOf[units_[u].firstChar]].size;
    if (s != lastSize) {
      size = std::max(size, s);
      lastSize = s;
    }
  }
  if (size == 0) size = base_.size;  // an empty line keeps the text's own size
  const LineMetrics m = font_->Metrics(size);
  line.ascent = m.ascent;
  line.descent = m.descent;
  lines_.push_back(line);
}

// Needs a successful Measure with font_ set. Returns false only when the atlas was cleared during
// a first try; layout_ is then half filled, and the caller must call again with lastTry, which
// starts the output afresh.
bool TextLayouter::Emit(const TextLayoutSettings& settings, bool lastTry) {
  const float spacing = Spacing(settings);
  const Rect& r = settings.rect;
  std::vector<TextVertex>& vertices = layout_.vertices;
  vertices.clear();
  vertices.reserve(glyphs_.size() * 4);
  layout_.lines.clear();
  // The lines shown, and the height of their block.
  std::size_t shown = 0;
  float top = 0, block = 0;
  for (; shown < lines_.size(); ++shown) {
    const float h = lines_[shown].ascent + lines_[shown].descent;
    // The small tolerance keeps float error from dropping a line that fits exactly.
    if (settings.verticalFit == VerticalFit::Truncate && top + h > r.height + 1e-3f) break;
    // The last line counts at its full height while top advances by the spaced one: two lines of
    // 20 at spacing 1.5 make a block of 50, not 60.
    block = top + h;
    top += h * spacing;
  }
  // Relies on Alignment running row by row, three to a row: MiddleRight is 5, giving row 1 and
  // column 2.
  const int row = int(settings.alignment) / 3, column = int(settings.alignment) % 3;
  const float slack = r.height - block;
  const float blockTop = row == 0 ? 0 : row == 1 ? slack / 2 : slack;
  top = 0;
  bool cleared = false;
  if (settings.unitQuads) {
    // NaN marks a character without a pen position, since any ordinary number could be a real one.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    penOf_.assign(styled_.characters.size(), Vector2{nan, nan});
    quadOf_.assign(styled_.characters.size(), -1);
  }
  for (std::size_t li = 0; li < shown; ++li) {
    const Line& line = lines_[li];
    const float width = float(line.width) / 64.0f;
    const float room = r.width - width;
    const float left = column == 0 ? 0 : column == 1 ? room / 2 : room;
    // Only the offset is rounded, not the sum, so a rectangle at x = 10.5 keeps its own half
    // pixel. The baseline below is treated alike, measured down from yMax because y grows upwards.
    const float originX = r.x + std::round(left);
    const float baseline = r.yMax() - std::round(blockTop + top + line.ascent);
    TextLine out{int(vertices.size() / 4), 0, originX, baseline, width, line.ascent + line.descent};
    int64_t pen = 0;
    for (uint32_t u = line.unitBegin; u < line.unitEnd; ++u) {
      for (uint32_t g = units_[u].glyphBegin; g < units_[u].glyphEnd; ++g) {
        const ShapedGlyph& sg = glyphs_[g];
        const TextStyle& st = styled_.styles[styled_.styleOf[sg.character]];
        const CachedGlyph* cg = font_->Glyph(sg.family, StyleOf(st), st.size, sg.glyph, cleared);
        // After a clear, quads already written point at atlas areas that no longer hold their
        // glyphs. The first try stops at once; the last one runs on and is judged after the loop.
        if (cleared && !lastTry) return false;
        // The NaN test passes only for a character's first glyph, so its later glyphs do not move
        // the recorded pen or quad.
        if (settings.unitQuads && sg.character < penOf_.size() && std::isnan(penOf_[sg.character].x)) {
          penOf_[sg.character] = {originX + float(RoundPixels(pen)), baseline};
          if (cg && cg->width > 0) quadOf_[sg.character] = int(vertices.size() / 4);
        }
        if (cg && cg->width > 0) {
          // Pen and offset are added in 1/64 pixel before the single rounding, so the error stays
          // within half a pixel along the whole line.
          const float x = originX + float(RoundPixels(pen + sg.xOffset) + cg->left);
          const float y = baseline + float(RoundPixels(sg.yOffset) + cg->top);
          // UVs in atlas pixels for now: the atlas may still grow within this layout.
          const float u0 = cg->x, v0 = cg->y, u1 = float(cg->x + cg->width), v1 = float(cg->y + cg->height);
          const float bottom = y - cg->height, right = x + cg->width;
          vertices.push_back({{x, bottom, 0}, st.color, {u0, v0}});
          vertices.push_back({{x, y, 0}, st.color, {u0, v1}});
          vertices.push_back({{right, y, 0}, st.color, {u1, v1}});
          vertices.push_back({{right, bottom, 0}, st.color, {u1, v0}});
        }
        pen += sg.advance;
      }
    }
    out.quadCount = int(vertices.size() / 4) - out.firstQuad;
    layout_.lines.push_back(out);
    top += (line.ascent + line.descent) * spacing;
  }
  if (cleared) {
    // Full even when cleared: what was placed before the last clear points at pixels now gone.
    Log::Error("[Font] glyph atlas is full at its largest size: the text is not drawn");
    vertices.clear();
    // The lines keep their positions but may no longer refer to quads, as the vertices are gone.
    for (TextLine& l : layout_.lines) l.firstQuad = l.quadCount = 0;
  }
  if (settings.unitQuads && !cleared) SpreadOverUnits(source_);
  // Only now, with the last glyph fetched, is the atlas size final for this text: u = 64 in an
  // atlas 256 wide becomes 0.25. The stamp is read at the same point so that it belongs to these
  // UVs.
  const GlyphAtlas& atlas = font_->atlas();
  const float iw = 1.0f / float(atlas.width()), ih = 1.0f / float(atlas.height());
  for (TextVertex& v : vertices) v.uv = {v.uv.x * iw, v.uv.y * ih};
  layout_.atlasUvStamp = atlas.uvStamp();
  return true;
}

// Walks the source again beside the styled characters: a byte position equal to the next sourceOf
// entry is a character, any other is markup. It needs penOf_ and quadOf_ from Emit and the very
// text that was parsed.
void TextLayouter::SpreadOverUnits(std::string_view text) {
  std::vector<TextVertex>& out = spread_;
  out.clear();
  const std::vector<TextVertex>& drawn = layout_.vertices;
  // Units with no pen of their own stand where the last one before them stood (the first ones
  // where the first shown character stands).
  Vector2 pen{0, 0};
  for (const Vector2& p : penOf_)
    if (!std::isnan(p.x)) {
      pen = p;
      break;
    }
  const Color none{0, 0, 0, 0};
  auto empty = [&out, &none](Vector2 at, int units) {
    for (int i = 0; i < units * 4; ++i) out.push_back({{at.x, at.y, 0}, none, {0, 0}});
  };
  std::size_t c = 0;  // the next styled character
  std::size_t i = 0;
  while (i < text.size()) {
    const utf8::Decoded d = utf8::Next(text.substr(i));
    // Code points from U+10000 up are surrogate pairs in UTF-16: the drawn quad goes to the first
    // unit and an empty one to the second.
    const int units = d.codePoint >= 0x10000 ? 2 : 1;
    if (c < styled_.sourceOf.size() && styled_.sourceOf[c] == i) {
      if (!std::isnan(penOf_[c].x)) pen = penOf_[c];
      if (quadOf_[c] >= 0) {
        const TextVertex* q = &drawn[std::size_t(quadOf_[c]) * 4];
        out.insert(out.end(), q, q + 4);
        empty(pen, units - 1);
      } else {
        empty(pen, units);
      }
      ++c;
    } else {
      // Markup: its bytes are ASCII, one unit each.
      empty(pen, units);
    }
    i += d.length;
  }
  // Swapping lets both buffers keep their storage for the next text. Emit's reference to the
  // vertices then sees the spread quads, whose UVs it still has to scale.
  layout_.vertices.swap(out);
}

bool TextLayouter::Build(std::string_view text, const TextLayoutSettings& settings) {
  // Only a view of the caller's text, needed again by SpreadOverUnits before this call returns.
  source_ = text;
  // Emptied before Measure can refuse, so a refused text does not leave the previous layout to be
  // drawn.
  layout_.vertices.clear();
  layout_.lines.clear();
  layout_.preferredWidth = layout_.preferredHeight = 0;
  layout_.missingGlyphs = 0;
  layout_.atlasUvStamp = 0;
  if (!Measure(text, settings, settings.horizontalFit == HorizontalFit::Wrap, settings.rect.width)) return false;
  if (!font_) return true;
  layout_.missingGlyphs = missing_;
  layout_.preferredWidth = float(widest_) / 64.0f;
  const float spacing = Spacing(settings);
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const float h = lines_[i].ascent + lines_[i].descent;
    // The same rule as for the block in Emit, but over all lines, shown or not.
    layout_.preferredHeight += i + 1 < lines_.size() ? h * spacing : h;
  }
  // A clear of the atlas in the middle moves every glyph placed before it: lay out once more.
  if (!Emit(settings, false)) Emit(settings, true);
  return true;
}

// Gives 0 for a refused text and for a missing or empty font alike. The width passed on is a
// placeholder, as nothing wraps.
float TextLayouter::PreferredWidth(std::string_view text, const TextLayoutSettings& settings) {
  if (!Measure(text, settings, false, 0)) return 0;
  return float(widest_) / 64.0f;
}

float TextLayouter::PreferredHeight(std::string_view text, const TextLayoutSettings& settings, float width) {
  if (!Measure(text, settings, settings.horizontalFit == HorizontalFit::Wrap, width)) return 0;
  const float spacing = Spacing(settings);
  float height = 0;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const float h = lines_[i].ascent + lines_[i].descent;
    height += i + 1 < lines_.size() ? h * spacing : h;
  }
  return height;
}

}  // namespace vd::text
