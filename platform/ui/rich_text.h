#pragma once
// The rich-text label: a graphic that shows UTF-8 text with markup, one quad per character, and
// tells its callers where each character went (RichTextInfo) so that they can move the quads.
//
// Markup (tag and value names in any case; values may be in single or double quotes):
//   <b> <i> <size=N> <color=#RRGGBB> <color=#RRGGBBAA> <color=name>  styles, each closed by its own
//                 closing tag, as the text layer reads them (platform/text/rich_text.h)
//   <br>          a line break
//   <link="id">   the characters up to </link> (or the end) form a link with that id; links do
//                 not nest: a <link> inside an open link ends it and starts the new one
//   <alpha=#HH>   every character after it is laid out as before and drawn with alpha HH / 255
//                 (times the label's alpha), up to the next <alpha> or </alpha>; <alpha=#00>
//                 hides the rest of the text without moving it
// Anything else that starts with '<' (an unknown tag, a bad value, a stray closing tag, no '>'
// within kMaxTagBytes) shows as text.
//
// Characters. Every character of the text that is not markup is laid out, spaces and line breaks
// included (a <br> is one line-break character standing at its tag). RichTextInfo::characterInfo
// lists them in text order with the character, the index of its first UTF-16 unit in the source
// text (markup counted), whether it draws pixels, and its vertexIndex: character i owns vertices
// 4i .. 4i + 3 of meshInfo[0] (bottom-left, top-left, top-right, bottom-right). A character that
// draws nothing (a space, a line break, a character on a line not shown) has a quad of zero area
// at its pen position. linkInfo lists the links in order of their opening tags with their first
// character and their number of characters.
//
// Meshes. The label lays itself out when it draws and the text, a setting, the colour, its
// rectangle or the atlas's UVs changed since the last layout; ForceMeshUpdate lays it out at
// once. Either replaces textInfo() whole, meshInfo[0] included. UpdateVertexData makes the
// positions and colours now in meshInfo[0] what is drawn (the next draw uses them as they are,
// without laying out again, unless something above changed). Without the text layout the system
// installs (Text::SetLayout), the text info is still made (from the text layer directly) but
// nothing is drawn.
//
// Preferred size: GetPreferredWidth is the width of the widest paragraph unwrapped,
// GetPreferredHeight the height of all lines wrapped at the rectangle's width (as the wrap setting
// says), both in canvas units, 0 for an empty text.
//
// Scene fields (type "vd.UI.RichText"): Graphic's, and "text", "fontSize" (default 14),
// "alignment" (0..8, default UpperLeft), "horizontalOverflow" (0 wrap, 1 overflow),
// "verticalOverflow" (0 truncate, 1 overflow), "lineSpacing" (default 1).
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/graphic.h"

namespace vd::ui {

struct RichTextCharacterInfo {
  char32_t character = 0;
  int index = 0;        // first UTF-16 unit in the source text
  int vertexIndex = 0;  // first of its four vertices in meshInfo[0]
  bool isVisible = false;
  int linkIndex = -1;  // into linkInfo; -1 outside links
};

struct RichTextLinkInfo {
  std::string id;
  int firstCharacterIndex = 0;
  int characterCount = 0;
};

struct RichTextMeshInfo {
  std::vector<Vector3> vertices;
  std::vector<Color32> colors32;
  std::vector<Vector2> uvs0;
  int vertexCount() const { return static_cast<int>(vertices.size()); }
};

struct RichTextInfo {
  std::vector<RichTextCharacterInfo> characterInfo;
  std::vector<RichTextLinkInfo> linkInfo;
  std::vector<RichTextMeshInfo> meshInfo{1};  // one mesh: the text has one font and one atlas
  int characterCount() const { return static_cast<int>(characterInfo.size()); }
  int linkCount() const { return static_cast<int>(linkInfo.size()); }
};

// The source text with the label's own tags turned into what the text layer lays out: <br> into
// '\n', links and alpha tags into one zero-width space each (so that no neighbouring '<' and text
// can join into a tag), everything else as it is. Exposed for tests and the fuzzer.
struct RichTextMarkup {
  std::string laidOut;               // the text given to the layout
  std::vector<int32_t> sourceByte;   // per byte of laidOut, its byte in the source; -1: a marker
  struct Link {
    std::string id;
    std::size_t begin, end;  // byte range in laidOut
  };
  std::vector<Link> links;
  struct Alpha {
    std::size_t at;  // byte in laidOut from which it applies
    uint8_t alpha;
  };
  std::vector<Alpha> alphas;
};
void ReadRichTextMarkup(std::string_view source, RichTextMarkup& out);

class RichText : public Graphic {
 public:
  static constexpr std::size_t kMaxTagBytes = 256;

  std::string TypeName() const override { return "vd.UI.RichText"; }
  void ReadFields(const FieldReader& fields) override;

  const std::string& text() const { return text_; }
  void SetText(std::string text);
  int fontSize() const { return fontSize_; }
  void SetFontSize(int size);
  TextAnchor alignment() const { return alignment_; }
  void SetAlignment(TextAnchor a);
  bool wrap() const { return wrap_; }
  void SetWrap(bool wrap);
  bool verticalOverflow() const { return verticalOverflow_; }
  void SetVerticalOverflow(bool overflow);
  float lineSpacing() const { return lineSpacing_; }
  void SetLineSpacing(float spacing);

  // The characters, links and mesh of the last layout (empty before the first).
  RichTextInfo& textInfo() { return info_; }
  const RichTextInfo& textInfo() const { return info_; }
  // Lays the text out now; the text info and mesh 0 are made anew.
  void ForceMeshUpdate();
  // Draws mesh 0's positions and colours as they are now.
  void UpdateVertexData();

  virtual float GetPreferredWidth();
  virtual float GetPreferredHeight();

  std::shared_ptr<Texture2D> mainTexture() const override { return atlas_; }

 protected:
  void OnPopulateMesh(VertexList& vertices) override;
  bool MeshOutdated() const override;

 private:
  struct Key {
    Rect rect;
    Color color;
    float scale = 0;
    bool operator==(const Key&) const = default;
  };
  void Changed();
  void LayOut();
  Key CurrentKey() const;
  const RichTextMarkup& Markup();

  std::string text_;
  int fontSize_ = 14;
  TextAnchor alignment_ = TextAnchor::UpperLeft;
  bool wrap_ = true;
  bool verticalOverflow_ = false;
  float lineSpacing_ = 1;

  RichTextMarkup markup_;
  bool markupDirty_ = true;
  bool layoutDirty_ = true;
  Key laidOutFor_;
  RichTextInfo info_;
  std::shared_ptr<Texture2D> atlas_;
  uint64_t atlasVersion_ = 0;
  std::function<uint64_t()> currentAtlasVersion_;
};

}  // namespace vd::ui
