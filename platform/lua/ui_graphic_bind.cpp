/*
 * Registers the drawable UI classes with Lua: one base, vd.UI.Graphic, then Image, RawImage and
 * Text, which name it as their base and list just what they add. BindUIGraphics keeps no state of
 * its own; its chains of Property and Method calls pair a script name with a C++ accessor. The two
 * Image enums are registered before the Image class, whose type and fillMethod properties use
 * them.
 */
#include "platform/lua/ui_graphic_bind.h"

#include "platform/lua/bind_support.h"
#include "platform/ui/graphic.h"
#include "platform/ui/rect_transform.h"

namespace ZV::Script {

void BindUIGraphics(lua_State* L) {
  using vd::lua::Class;
  using vd::ui::Graphic;
  using vd::ui::Image;
  using vd::ui::RawImage;
  // Shared pointers go through lambdas that take the pointer by value and move it on, so this
  // layer makes no extra copy. rectTransform and mainTexture are given a getter alone, so this
  // table offers no way to assign them.
  Class<Graphic, vd::Component>(L, "vd.UI.Graphic")
      .Property("color", &Graphic::color, &Graphic::SetColor)
      .Property("raycastTarget", &Graphic::raycastTarget, &Graphic::SetRaycastTarget)
      .Property("rectTransform", [](Graphic& g) { return g.rectTransform(); })
      .Property(
          "material", [](Graphic& g) { return g.material(); },
          [](Graphic& g, std::shared_ptr<vd::Material> m) { g.SetMaterial(std::move(m)); })
      .Property("mainTexture", [](Graphic& g) { return g.mainTexture(); })
      .Method("SetAllDirty", &Graphic::SetAllDirty)
      .Method("SetVerticesDirty", &Graphic::SetVerticesDirty)
      .Method("SetMaterialDirty", &Graphic::SetMaterialDirty)
      .Method("SetLayoutDirty", &Graphic::SetLayoutDirty);
  // The strings are the names scripts see; renaming a C++ enumerator while keeping its string
  // leaves scripts working.
  vd::lua::Enum<Image::Type>(L, "vd.UI.Image.Type",
                             {{"Simple", Image::Type::Simple},
                              {"Sliced", Image::Type::Sliced},
                              {"Tiled", Image::Type::Tiled},
                              {"Filled", Image::Type::Filled}});
  vd::lua::Enum<Image::FillMethod>(L, "vd.UI.Image.FillMethod",
                                   {{"Horizontal", Image::FillMethod::Horizontal},
                                    {"Vertical", Image::FillMethod::Vertical},
                                    {"Radial90", Image::FillMethod::Radial90},
                                    {"Radial180", Image::FillMethod::Radial180},
                                    {"Radial360", Image::FillMethod::Radial360}});
  // SetNativeSize is wrapped in a lambda so that the bound call takes the image alone and gives
  // nothing back. pixelsPerUnit has a getter alone.
  Class<Image, Graphic>(L, "vd.UI.Image")
      .Property(
          "sprite", [](Image& i) { return i.sprite(); }, [](Image& i, std::shared_ptr<vd::Sprite> s) { i.SetSprite(std::move(s)); })
      .Property("type", &Image::type, &Image::SetType)
      .Property("preserveAspect", &Image::preserveAspect, &Image::SetPreserveAspect)
      .Property("fillCenter", &Image::fillCenter, &Image::SetFillCenter)
      .Property("fillMethod", &Image::fillMethod, &Image::SetFillMethod)
      .Property("fillOrigin", &Image::fillOrigin, &Image::SetFillOrigin)
      .Property("fillClockwise", &Image::fillClockwise, &Image::SetFillClockwise)
      .Property("fillAmount", &Image::fillAmount, &Image::SetFillAmount)
      .Property("useSpriteMesh", &Image::useSpriteMesh, &Image::SetUseSpriteMesh)
      .Property("pixelsPerUnit", &Image::pixelsPerUnit)
      .Method("SetNativeSize", [](Image& i) { i.SetNativeSize(); });
  Class<RawImage, Graphic>(L, "vd.UI.RawImage")
      .Property(
          "texture", [](RawImage& r) { return r.texture(); },
          [](RawImage& r, std::shared_ptr<vd::Texture2D> t) { r.SetTexture(std::move(t)); })
      .Property("uvRect", &RawImage::uvRect, &RawImage::SetUVRect);
  using vd::ui::Text;
  // The string parameter is the lambda's own copy, which is why it can be moved into SetText.
  Class<Text, Graphic>(L, "vd.UI.Text")
      .Property(
          "text", [](Text& t) { return t.text(); }, [](Text& t, std::string s) { t.SetText(std::move(s)); })
      .Property("fontSize", &Text::fontSize, &Text::SetFontSize)
      .Property("lineSpacing", &Text::lineSpacing, &Text::SetLineSpacing)
      .Property("supportRichText", &Text::supportRichText, &Text::SetSupportRichText);
}

}  // namespace ZV::Script
