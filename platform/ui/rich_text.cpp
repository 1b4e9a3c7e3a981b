/*
 * Turns marked-up text into quads and a record of where each character went. ReadRichTextMarkup
 * first rewrites the label's own tags and keeps a byte map back to the source; LayOut then has the
 * rewritten text laid out, matches styled characters to quads through UTF-16 unit indexes, and
 * fills the text info. OnPopulateMesh draws from that info and lays out again only when a dirty
 * flag, the key or the atlas version says so, which is what lets callers edit the mesh between
 * layouts.
 */
#include "platform/ui/rich_text.h"

#include <algorithm>
#include <cmath>

#include "platform/core/fields.h"
#include "platform/core/utf8.h"
#include "platform/text/text_layout.h"
#include "platform/ui/canvas.h"

namespace vd::ui {
namespace {

// Three bytes long in UTF-8, so each marker adds three -1 entries to sourceByte.
constexpr std::string_view kMarker = "\xE2\x80\x8B";  // U+200B, takes no room and draws nothing

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The value after "name=" in a tag's body, quotes taken off; false when the body is not name=...
bool ValueOf(std::string_view body, std::string_view name, std::string_view& value) {
  // The size test comes first so that body[name.size()] is in range; a bare "link" without "="
  // fails here.
  if (body.size() <= name.size() || body[name.size()] != '=' || !EqualsNoCase(body.substr(0, name.size()), name))
    return false;
  value = body.substr(name.size() + 1);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  else if (!value.empty() && (value.front() == '"' || value.front() == '\''))
    return false;  // an opening quote without its closing one
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The byte index of each character start of `text` mapped to its UTF-16 unit index; the entry
// at text.size() is the total.
void UnitsOfBytes(std::string_view text, std::vector<int32_t>& out) {
  // Bytes inside a character keep -1. For characters of one, two and four bytes the entries are 0,
  // 1, -1, 2, -1, -1, -1 and the total is 4, as the last one takes two units.
  out.assign(text.size() + 1, -1);
  int32_t unit = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const utf8::Decoded d = utf8::Next(text.substr(at));
    out[at] = unit;
    unit += d.codePoint > 0xFFFF ? 2 : 1;
    at += d.length;
  }
  out[text.size()] = unit;
}

text::TextLayoutSettings LayoutSettingsOf(const TextSettings& s) {
  text::TextLayoutSettings ls;
  ls.font = text::Font::Default();
  ls.fontSize = s.fontSize;
  ls.rect = s.rect;
  // The cast relies on both enums listing the nine anchors in the same order.
  ls.alignment = static_cast<text::Alignment>(s.alignment);
  ls.horizontalFit = s.wrap ? text::HorizontalFit::Wrap : text::HorizontalFit::Overflow;
  ls.verticalFit = s.verticalOverflow ? text::VerticalFit::Overflow : text::VerticalFit::Truncate;
  ls.lineSpacing = s.lineSpacing;
  ls.richText = true;
  ls.color = s.color;
  ls.unitQuads = true;
  return ls;
}

// One layouter serves all labels, so a result must be copied out before the next Build, as LayOut
// does with the vertices.
text::TextLayouter& OwnLayouter() {
  static text::TextLayouter layouter;
  return layouter;
}

}  // namespace

// Scans once from left to right. A tag that is not taken has its '<' copied like any character and
// scanning resumes right after it, so style tags reach the text layer intact. "a<br>b" becomes
// "a\nb" with source bytes 0, 1 and 5.
void ReadRichTextMarkup(std::string_view source, RichTextMarkup& out) {
  out.laidOut.clear();
  out.sourceByte.clear();
  out.links.clear();
  out.alphas.clear();
  out.laidOut.reserve(source.size());
  out.sourceByte.reserve(source.size());
  bool linkOpen = false;
  auto marker = [&] {
    out.laidOut += kMarker;
    out.sourceByte.insert(out.sourceByte.end(), kMarker.size(), -1);
  };
  auto closeLink = [&] {
    if (linkOpen) out.links.back().end = out.laidOut.size();
    linkOpen = false;
  };
  std::size_t i = 0;
  while (i < source.size()) {
    const char c = source[i];
    if (c == '<') {
      // The limit counts from the '<' itself, so the whole tag with its '>' must fit in
      // kMaxTagBytes.
      const std::size_t limit = std::min(source.size(), i + RichText::kMaxTagBytes);
      const std::size_t close = source.substr(0, limit).find('>', i + 1);
      if (close != std::string_view::npos) {
        const std::string_view body = source.substr(i + 1, close - i - 1);
        std::string_view value;
        bool taken = true;
        if (EqualsNoCase(body, "br")) {
          out.laidOut += '\n';
          out.sourceByte.push_back(int32_t(i));
        } else if (EqualsNoCase(body, "/link") && linkOpen) {
          marker();
          closeLink();
        } else if (ValueOf(body, "link", value)) {
          // The open link ends before the new marker is added, and the new one begins after it, so
          // the two ranges never overlap.
          closeLink();
          marker();
          out.links.push_back({std::string(value), out.laidOut.size(), std::string::npos});
          linkOpen = true;
        } else if (EqualsNoCase(body, "/alpha")) {
          marker();
          // Alpha tags do not nest: the closing tag goes back to 255, not to the value before the
          // last <alpha>.
          out.alphas.push_back({out.laidOut.size(), 255});
        } else if (ValueOf(body, "alpha", value) && value.size() == 3 && value[0] == '#' && HexDigit(value[1]) >= 0 &&
                   HexDigit(value[2]) >= 0) {
          marker();
          // "#80" gives 8 * 16 + 0 = 128, in force from the first byte after the marker.
          out.alphas.push_back({out.laidOut.size(), uint8_t(HexDigit(value[1]) * 16 + HexDigit(value[2]))});
        } else {
          taken = false;
        }
        if (taken) {
          i = close + 1;
          continue;
        }
      }
    }
    out.laidOut += c;
    out.sourceByte.push_back(int32_t(i));
    ++i;
  }
  if (linkOpen) out.links.back().end = out.laidOut.size();
}

void RichText::ReadFields(const FieldReader& f) {
  Graphic::ReadFields(f);
  text_ = f.String("text", text_);
  fontSize_ = f.Int("fontSize", fontSize_);
  const int a = f.Int("alignment", static_cast<int>(alignment_));
  // A number outside the nine anchors leaves the alignment as it was.
  if (a >= 0 && a <= 8) alignment_ = static_cast<TextAnchor>(a);
  wrap_ = f.Int("horizontalOverflow", wrap_ ? 0 : 1) == 0;
  verticalOverflow_ = f.Int("verticalOverflow", verticalOverflow_ ? 1 : 0) != 0;
  lineSpacing_ = f.Float("lineSpacing", lineSpacing_);
  Changed();
}

void RichText::Changed() {
  layoutDirty_ = true;
  SetVerticesDirty();
  SetLayoutDirty();
}

void RichText::SetText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  markupDirty_ = true;
  Changed();
}

void RichText::SetFontSize(int size) {
  if (size == fontSize_) return;
  fontSize_ = size;
  Changed();
}

void RichText::SetAlignment(TextAnchor a) {
  if (a == alignment_) return;
  alignment_ = a;
  Changed();
}

void RichText::SetWrap(bool wrap) {
  if (wrap == wrap_) return;
  wrap_ = wrap;
  Changed();
}

void RichText::SetVerticalOverflow(bool overflow) {
  if (overflow == verticalOverflow_) return;
  verticalOverflow_ = overflow;
  Changed();
}

void RichText::SetLineSpacing(float spacing) {
  if (spacing == lineSpacing_) return;
  lineSpacing_ = spacing;
  Changed();
}

const RichTextMarkup& RichText::Markup() {
  if (markupDirty_) {
    ReadRichTextMarkup(text_, markup_);
    markupDirty_ = false;
  }
  return markup_;
}

// Gathers the layout inputs that can change without a call to this class's setters; OnPopulateMesh
// compares them with the key of the last layout. Without a canvas the scale counts as 1.
RichText::Key RichText::CurrentKey() const {
  Key k;
  k.rect = GetPixelAdjustedRect();
  k.color = color();
  Canvas* c = canvas();
  k.scale = c ? c->pixelScale() : 1.0f;
  return k;
}

void RichText::LayOut() {
  const RichTextMarkup& m = Markup();
  const Key key = CurrentKey();
  // Holding the old atlas keeps its address from being reused, so the comparison at the end really
  // tells whether the texture changed.
  std::shared_ptr<Texture2D> before = atlas_;
  atlas_.reset();
  // Stays empty when the text is empty or no layout is installed, and MeshOutdated then answers
  // false.
  currentAtlasVersion_ = nullptr;

  TextSettings s;
  s.text = m.laidOut;
  s.fontSize = fontSize_;
  s.alignment = alignment_;
  s.color = key.color;
  s.wrap = wrap_;
  s.verticalOverflow = verticalOverflow_;
  s.lineSpacing = lineSpacing_;
  s.richText = true;
  s.rect = key.rect;
  s.scaleFactor = key.scale;

  // One quad per UTF-16 unit of the laid-out text.
  std::vector<UIVertex> quads;
  if (!m.laidOut.empty()) {
    if (const Text::Layout& layout = Text::InstalledLayout()) {
      TextQuads q = layout(s);
      quads = std::move(q.vertices);
      atlas_ = std::move(q.atlas);
      atlasVersion_ = q.atlasVersion;
      currentAtlasVersion_ = std::move(q.currentAtlasVersion);
    } else {
      // This path yields positions for the text info but no atlas, so OnPopulateMesh draws
      // nothing.
      text::TextLayouter& layouter = OwnLayouter();
      layouter.Build(m.laidOut, LayoutSettingsOf(s));
      for (const text::TextVertex& v : layouter.layout().vertices) {
        UIVertex u;
        u.position = v.position;
        u.color = ToColor32(v.color);
        u.uv0 = v.uv;
        quads.push_back(u);
      }
    }
  }

  text::StyledText styled;
  text::TextStyle base;
  base.size = std::clamp(fontSize_, 1, text::kMaxFontSize);
  base.color = key.color;
  text::ParseStyledText(m.laidOut, true, base, styled);
  // Two maps are needed: quads are numbered by units of the laid-out text, while the reported
  // index counts units of the source with its markup.
  std::vector<int32_t> unitOfLaidOut, unitOfSource;
  UnitsOfBytes(m.laidOut, unitOfLaidOut);
  UnitsOfBytes(text_, unitOfSource);

  info_.characterInfo.clear();
  info_.linkInfo.clear();
  info_.meshInfo.assign(1, {});
  RichTextMeshInfo& mesh = info_.meshInfo[0];
  for (const RichTextMarkup::Link& l : m.links) info_.linkInfo.push_back({l.id, 0, 0});
  // This cursor only moves forward, so characters must come in rising order of their place in
  // laidOut.
  std::size_t nextAlpha = 0;
  int alphaNow = -1;  // -1: no alpha tag in force
  const std::size_t quadCount = quads.size() / 4;
  for (std::size_t k = 0; k < styled.characters.size(); ++k) {
    const uint32_t at = styled.sourceOf[k];
    if (at >= m.sourceByte.size() || m.sourceByte[at] < 0) continue;  // a marker of ours
    while (nextAlpha < m.alphas.size() && m.alphas[nextAlpha].at <= at) alphaNow = m.alphas[nextAlpha++].alpha;
    RichTextCharacterInfo ci;
    ci.character = styled.characters[k];
    ci.index = std::max(0, unitOfSource[std::size_t(m.sourceByte[at])]);
    ci.vertexIndex = mesh.vertexCount();
    for (std::size_t l = 0; l < m.links.size(); ++l) {
      if (at >= m.links[l].begin && at < m.links[l].end) {
        RichTextLinkInfo& li = info_.linkInfo[l];
        // Set at the link's first character only; a link without characters keeps 0 and 0.
        if (li.characterCount == 0) li.firstCharacterIndex = info_.characterCount();
        ++li.characterCount;
        ci.linkIndex = int(l);
      }
    }
    const int32_t unit = unitOfLaidOut[at];
    UIVertex quad[4];
    // A character without a quad gets a transparent one of zero area, which keeps the rule of four
    // vertices per character.
    if (unit >= 0 && std::size_t(unit) < quadCount) {
      for (int v = 0; v < 4; ++v) quad[v] = quads[std::size_t(unit) * 4 + std::size_t(v)];
    } else {
      for (UIVertex& v : quad) v.color.a = 0;
    }
    // Looks at the area alone: a character hidden by <alpha=#00> still counts as visible.
    ci.isVisible = quad[2].position.x > quad[0].position.x && quad[1].position.y > quad[0].position.y;
    for (const UIVertex& v : quad) {
      Color32 c = v.color;
      // Adding 127 rounds to the nearest value: alpha 200 under a tag of 128 gives (25600 + 127) /
      // 255 = 100, and a tag of 255 leaves 200 unchanged.
      if (alphaNow >= 0) c.a = uint8_t((int(c.a) * alphaNow + 127) / 255);
      mesh.vertices.push_back(v.position);
      mesh.colors32.push_back(c);
      mesh.uvs0.push_back(v.uv0);
    }
    info_.characterInfo.push_back(ci);
  }
  laidOutFor_ = key;
  layoutDirty_ = false;
  // mainTexture() hands out atlas_, so a different atlas must also refresh the material.
  if (atlas_ != before) SetMaterialDirty();
}

// Lays out even when nothing changed, which discards edits made to the mesh. The dirty flag is
// clear afterwards, so callers can move vertices before the next draw.
void RichText::ForceMeshUpdate() {
  LayOut();
  SetVerticesDirty();
}

// Leaves layoutDirty_ alone; setting it would make the next draw lay out again and overwrite the
// caller's edits.
void RichText::UpdateVertexData() { SetVerticesDirty(); }

bool RichText::MeshOutdated() const { return currentAtlasVersion_ && currentAtlasVersion_() != atlasVersion_; }

void RichText::OnPopulateMesh(VertexList& vl) {
  if (layoutDirty_ || !(CurrentKey() == laidOutFor_) || MeshOutdated()) LayOut();
  if (!atlas_) return;
  const RichTextMeshInfo& mesh = info_.meshInfo[0];
  // Callers can resize these arrays through textInfo(), so the shortest one sets the count, cut to
  // whole quads: 10 vertices draw 8.
  const std::size_t n = std::min({mesh.vertices.size(), mesh.colors32.size(), mesh.uvs0.size()}) / 4 * 4;
  for (std::size_t i = 0; i < n; i += 4) {
    UIVertex quad[4];
    for (std::size_t v = 0; v < 4; ++v) quad[v] = {mesh.vertices[i + v], mesh.colors32[i + v], mesh.uvs0[i + v], {}};
    vl.AddUIVertexQuad(std::span<const UIVertex, 4>(quad, 4));
  }
}

// Measures with the label's own layouter even when a layout is installed, and leaves the text info
// and mesh untouched. It measures the rewritten text, so a <br> counts as a line break.
float RichText::GetPreferredWidth() {
  const RichTextMarkup& m = Markup();
  if (m.laidOut.empty()) return 0;
  TextSettings s;
  s.fontSize = fontSize_;
  s.alignment = alignment_;
  s.wrap = wrap_;
  s.verticalOverflow = verticalOverflow_;
  s.lineSpacing = lineSpacing_;
  s.rect = GetPixelAdjustedRect();
  return OwnLayouter().PreferredWidth(m.laidOut, LayoutSettingsOf(s));
}

float RichText::GetPreferredHeight() {
  const RichTextMarkup& m = Markup();
  if (m.laidOut.empty()) return 0;
  TextSettings s;
  s.fontSize = fontSize_;
  s.alignment = alignment_;
  s.wrap = wrap_;
  s.verticalOverflow = verticalOverflow_;
  s.lineSpacing = lineSpacing_;
  s.rect = GetPixelAdjustedRect();
  // The current rectangle's width is the wrapping width, so the rectangle must have its final
  // width before this is asked.
  return OwnLayouter().PreferredHeight(m.laidOut, LayoutSettingsOf(s), s.rect.width);
}

}  // namespace vd::ui
