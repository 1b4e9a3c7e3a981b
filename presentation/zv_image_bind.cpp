/*
 * Publishes the image classes to Lua under their scene type names. Each Class call pairs a C++
 * type with its parent, and the shared image base is bound ahead of the two classes derived from
 * it. Members are bound by pointer where the C++ signature fits, and through a lambda where a call
 * has to be adapted.
 */
#include "presentation/zv_image_bind.h"

#include "platform/lua/bind_support.h"
#include "platform/render/camera.h"
#include "presentation/zv_image.h"
#include "presentation/zv_raw_image.h"

namespace ZV::Script {

void BindZVImages(lua_State* L) {
  using vd::lua::Class;
  using vd::ui::BlurRawImage;
  using vd::ui::ZVImage;
  using vd::ui::ZVImageBase;
  using vd::ui::ZVImageCustom;
  using vd::ui::ZVRawImage;
  // The virtual getters are bound on the base, so a script's call reaches the override in ZVImage
  // or ZVImageCustom; the two bindings below therefore add no members. The sheet values get no
  // setter here.
  Class<ZVImageBase, vd::ui::Image>(L, "vd.UI.ZVImageBase")
      .Field("spriteScale", &ZVImageBase::spriteScale)
      .Method("RefreshZVSpriteInfo", &ZVImageBase::RefreshZVSpriteInfo)
      .Property("MaskInUV2", &ZVImageBase::MaskInUV2)
      .Property("MaskTexture", &ZVImageBase::MaskTexture)
      .Property("TrimSize", &ZVImageBase::TrimSize)
      .Property("PolygonMode", &ZVImageBase::PolygonMode)
      .Property("SpriteName", &ZVImageBase::SpriteName);
  Class<ZVImage, ZVImageBase>(L, "vd.UI.ZVImage");
  Class<ZVImageCustom, ZVImageBase>(L, "vd.UI.ZVImageCustom");
  // maskTexture is written through SetMaskTexture so that the material is marked dirty with it.
  // sprite has no getter because SetSprite keeps just a texture and a UV rectangle; the typed
  // lambda also picks the Sprite overload over the ZVPackedPicture one.
  Class<ZVRawImage, vd::ui::RawImage>(L, "vd.UI.ZVRawImage")
      .Property(
          "maskTexture", [](ZVRawImage& r) { return r.maskTexture; },
          [](ZVRawImage& r, std::shared_ptr<vd::Texture2D> t) { r.SetMaskTexture(std::move(t)); })
      .WriteOnlyProperty("sprite", [](ZVRawImage& r, std::shared_ptr<vd::Sprite> s) { r.SetSprite(s); })
      .Method("ResetuvRect", &ZVRawImage::ResetuvRect);
  // The plain fields are read during CaptureScreen, so changing one leaves the present capture as
  // it is until the next call.
  Class<BlurRawImage, vd::ui::Graphic>(L, "vd.UI.BlurRawImage")
      .Field("blurTintColor", &BlurRawImage::blurTintColor)
      .Field("blurSaturation", &BlurRawImage::blurSaturation)
      .Field("blurSize", &BlurRawImage::blurSize)
      .Field("blurIterations", &BlurRawImage::blurIterations)
      .Field("divider", &BlurRawImage::divider)
      .Property("renderTexture", [](BlurRawImage& b) { return std::shared_ptr<vd::Texture2D>(b.renderTexture()); })
      .Method("CaptureScreen", [](BlurRawImage& b, std::vector<vd::render::Camera*> cameras) { b.CaptureScreen(cameras); })
      .Method("DestroyTexture", &BlurRawImage::DestroyTexture);
}

}  // namespace ZV::Script
