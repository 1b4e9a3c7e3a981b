// vd.UI.RichText offered to scripts, with its text information as copies (vd.UI.RichTextInfo).
#include "platform/lua/rich_text_bind.h"

#include "platform/lua/bind_support.h"
#include "platform/ui/rich_text.h"

namespace ZV::Script {

// Registers the plain information structs first and then the RichText component, whose textInfo
// property hands them to scripts.
void BindRichText(lua_State* L) {
  using vd::lua::Class;
  using vd::ui::RichText;
  using vd::ui::RichTextCharacterInfo;
  using vd::ui::RichTextInfo;
  using vd::ui::RichTextLinkInfo;
  // These fields are read-only because the struct is a copy: writing to it would not change the
  // text on screen.
  Class<RichTextCharacterInfo>(L, "vd.UI.RichTextCharacterInfo")
      .ReadOnlyField("character", &RichTextCharacterInfo::character)
      .ReadOnlyField("index", &RichTextCharacterInfo::index)
      .ReadOnlyField("vertexIndex", &RichTextCharacterInfo::vertexIndex)
      .ReadOnlyField("isVisible", &RichTextCharacterInfo::isVisible)
      .ReadOnlyField("linkIndex", &RichTextCharacterInfo::linkIndex);
  // GetLinkID returns the same value as the id field, so scripts may use either form.
  Class<RichTextLinkInfo>(L, "vd.UI.RichTextLinkInfo")
      .ReadOnlyField("id", &RichTextLinkInfo::id)
      .ReadOnlyField("firstCharacterIndex", &RichTextLinkInfo::firstCharacterIndex)
      .ReadOnlyField("characterCount", &RichTextLinkInfo::characterCount)
      .Method("GetLinkID", [](RichTextLinkInfo& l) { return l.id; });
  // The two counts are member functions and so bound as properties, while characterInfo and
  // linkInfo are data members bound as read-only fields.
  Class<RichTextInfo>(L, "vd.UI.RichTextInfo")
      .Property("characterCount", &RichTextInfo::characterCount)
      .Property("linkCount", &RichTextInfo::linkCount)
      .ReadOnlyField("characterInfo", &RichTextInfo::characterInfo)
      .ReadOnlyField("linkInfo", &RichTextInfo::linkInfo);
  // textInfo builds a new RichTextInfo on each read. A script that keeps one does not see later
  // changes and must read the property again, and a loop should read it once beforehand to avoid a
  // copy per pass.
  Class<RichText, vd::ui::Graphic>(L, "vd.UI.RichText")
      .Property("text", [](RichText& t) { return t.text(); }, [](RichText& t, std::string s) { t.SetText(std::move(s)); })
      .Property("fontSize", &RichText::fontSize, &RichText::SetFontSize)
      .Property("color", &RichText::color, &RichText::SetColor)
      .Property("textInfo", [](RichText& t) { return RichTextInfo(t.textInfo()); })
      .Method("ForceMeshUpdate", &RichText::ForceMeshUpdate)
      .Method("UpdateVertexData", &RichText::UpdateVertexData)
      .Method("GetPreferredWidth", [](RichText& t) { return t.GetPreferredWidth(); })
      .Method("GetPreferredHeight", [](RichText& t) { return t.GetPreferredHeight(); });
}

}  // namespace ZV::Script
