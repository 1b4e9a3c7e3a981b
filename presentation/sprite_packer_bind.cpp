// ZV.SpritePacker.SpritePackerManager and vd.UI.ZVRuntimeImage offered to scripts.
#include <string>

#include "platform/lua/bind_support.h"
#include "presentation/presentation_bind.h"
#include "presentation/sprite_packer.h"
#include "presentation/zv_runtime_image.h"

namespace ZV::Script {

// Registers two native classes with a Lua state so that scripts can call them by their full dotted
// names. Each registration is one chain that ties a script-side name to a member function or a
// small lambda, and it holds no state of its own beyond what it adds to L.
void BindSpritePacker(lua_State* L) {
  using vd::lua::Class;
  using vd::lua::Defaults;
  using ZV::SpritePacker::SpritePackerManager;
  using M = SpritePackerManager;
  // The strings are the names scripts use, so renaming a C++ method leaves scripts working, while
  // changing a string breaks their calls.
  Class<M, vd::Component>(L, "ZV.SpritePacker.SpritePackerManager")
      .Include(kServiceMembers)
      .Method("AddTextureAndReference", &M::AddTextureAndReference)
      .Method("RemoveTextureReference", &M::RemoveTextureReference)
      // The format is the render-texture format's integer (0, RGBA8, when left out).
      .Method("SetSheetSize",
              [](M& m, const std::string& tag, int width, int height, vd::render::RenderFormat format) {
                // Only the format has a default, so scripts still supply tag, width and height;
                // the manager's result goes back to the caller.
                return m.SetSheetSize(tag, width, height, format);
              },
              Defaults(vd::render::RenderFormat::RGBA8))
      .Method("ReleaseAll", &M::ReleaseAll);

  using R = ZVRuntimeImage;
  // Writes to texture and uvRect go through the image's setters, with the texture's shared pointer
  // moved in to avoid an extra reference count. SpritePath, SpriteTag and mainTexture are
  // registered with a getter alone.
  Class<R, vd::ui::Graphic>(L, "vd.UI.ZVRuntimeImage")
      .Method("Load", &R::Load)
      .Method("ForceSetToEmpty", &R::ForceSetToEmpty)
      .Property(
          "texture", [](R& r) { return r.texture(); }, [](R& r, std::shared_ptr<vd::Texture2D> t) { r.SetTexture(std::move(t)); })
      .Property(
          "uvRect", [](R& r) { return r.uvRect(); }, [](R& r, vd::Rect v) { r.SetUVRect(v); })
      .Property("SpritePath", [](R& r) { return r.SpritePath(); })
      .Property("SpriteTag", [](R& r) { return r.SpriteTag(); })
      .Property("mainTexture", [](R& r) { return r.mainTexture(); });
}

}  // namespace ZV::Script
