// ZV.Util.TextureUtil offered to scripts.
#include "platform/lua/bind_support.h"
#include "platform/lua/math_convert.h"
#include "presentation/presentation_bind.h"
#include "presentation/texture_util.h"

namespace ZV::Script {

// Makes the colour and texture helpers callable from Lua as static functions, so a script needs no
// instance. The RGBM pair goes through lambdas with explicit parameters, while the other three are
// bound directly.
void BindTextureUtil(lua_State* L) {
  using ZV::Util::TextureUtil;
  using vd::Color;
  // Encode and decode carry the same defaults, so a script passing only a colour to both gets
  // matching parameters.
  vd::lua::Class<TextureUtil>(L, "ZV.Util.TextureUtil")
      .Constant("DefaultRGBMMultiplier", TextureUtil::DefaultRGBMMultiplier)
      .Static("EncodeRGBM", [](Color c, float m, float g) { return TextureUtil::EncodeRGBM(c, m, g); },
              vd::lua::Defaults(TextureUtil::DefaultRGBMMultiplier, 2.2f))
      .Static("DecodeRGBM", [](Color c, float m, float g) { return TextureUtil::DecodeRGBM(c, m, g); },
              vd::lua::Defaults(TextureUtil::DefaultRGBMMultiplier, 2.2f))
      .Static("Crop", &TextureUtil::Crop)
      .Static("Scale", &TextureUtil::Scale)
      .Static("RotateClockwise90", &TextureUtil::RotateClockwise90);
}

}  // namespace ZV::Script
