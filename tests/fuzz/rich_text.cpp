// Arbitrary bytes as rich text through the tag reader and the layout: both always end, every
// character of the input is accounted for, and the quads are whole, finite, in text order within a
// line and point inside the atlas. The first bytes pick the settings; the rest is the text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/core/utf8.h"
#include "platform/text/text_layout.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  using namespace vd::text;
  static TextLayouter layouter;
  TextLayoutSettings s;
  s.fontSize = 1 + data[0] % 64;
  s.alignment = Alignment(data[1] % 9);
  s.horizontalFit = (data[1] & 0x80) ? HorizontalFit::Overflow : HorizontalFit::Wrap;
  s.verticalFit = (data[1] & 0x40) ? VerticalFit::Overflow : VerticalFit::Truncate;
  s.richText = (data[1] & 0x20) == 0;
  s.lineSpacing = data[2] == 255 ? 1e30f : float(int(data[2]) - 64) / 32.0f;
  s.rect = vd::Rect(-50, -20, float(data[3]) * 2, float(data[3]));
  const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);

  // Without tags every decoded character is kept; with them never more.
  StyledText plain, styled;
  ParseStyledText(text, false, TextStyle{}, plain);
  ParseStyledText(text, true, TextStyle{}, styled);
  std::size_t decoded = 0;
  for (std::string_view rest = text; !rest.empty(); ++decoded) rest.remove_prefix(vd::utf8::Next(rest).length);
  Check(plain.characters.size() == decoded);
  if (text.find('<') == std::string_view::npos) Check(styled.characters == plain.characters);
  Check(styled.characters.size() <= plain.characters.size());
  Check(styled.styleOf.size() == styled.characters.size());
  for (uint16_t i : styled.styleOf) Check(i < styled.styles.size());
  for (const TextStyle& st : styled.styles) Check(st.size >= 1 && st.size <= kMaxFontSize);

  Check(layouter.Build(text, s));
  const TextLayout& l = layouter.layout();
  Check(l.vertices.size() % 4 == 0);
  const GlyphAtlas& atlas = Font::Default()->atlas();
  Check(l.atlasUvStamp == atlas.uvStamp());
  int quads = 0;
  for (const TextLine& line : l.lines) {
    Check(line.firstQuad == quads && line.quadCount >= 0);
    quads += line.quadCount;
    float lastLeft = -1e30f;
    for (int q = line.firstQuad; q < line.firstQuad + line.quadCount; ++q) {
      const TextVertex* v = &l.vertices[std::size_t(q) * 4];
      for (int k = 0; k < 4; ++k) {
        Check(std::isfinite(v[k].position.x) && std::isfinite(v[k].position.y));
        Check(v[k].uv.x >= 0 && v[k].uv.x <= 1 && v[k].uv.y >= 0 && v[k].uv.y <= 1);
      }
      Check(v[0].position.x < v[2].position.x && v[0].position.y < v[2].position.y);
      Check(v[1].position.x == v[0].position.x && v[3].position.y == v[0].position.y);
      // Combining marks and negative offsets may step back a little, never by a whole line.
      Check(v[0].position.x > lastLeft - 4.0f * kMaxFontSize);
      lastLeft = v[0].position.x;
    }
    Check(std::isfinite(line.width) && line.width >= 0 && line.height > 0);
  }
  Check(quads == l.quadCount());
  Check(l.preferredWidth >= 0 && std::isfinite(l.preferredHeight));
  // The queries agree with the layout they stand for.
  Check(layouter.PreferredWidth(text, s) == l.preferredWidth);
  const float height = layouter.PreferredHeight(text, s, s.rect.width);
  Check(std::isfinite(height));
  return 0;
}
