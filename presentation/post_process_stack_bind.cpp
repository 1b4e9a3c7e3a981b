// ZV.Render.PostProcessStack offered to scripts: the settings and needPostProcess.
#include "platform/lua/bind_support.h"
#include "presentation/post_process_stack.h"
#include "presentation/presentation_bind.h"

namespace ZV::Script {

// Offers the stack's settings to Lua as bindings on the class's own public members, so a script's
// write runs no check of the value. needPostProcess is bound to a const method with no setter
// beside it.
void BindPostProcessStack(lua_State* L) {
  using ZV::Render::PostProcessStack;
  using S = PostProcessStack;
  // The shader, material, camera and frame state are public in the class too, but are not named
  // here.
  vd::lua::Class<S, vd::Component>(L, "ZV.Render.PostProcessStack")
      .Field("scale", &S::scale)
      .Field("fastBloom", &S::fastBloom)
      .Field("bloomThreshold", &S::bloomThreshold)
      .Field("bloomIntensity1", &S::bloomIntensity1)
      .Field("bloomIntensity2", &S::bloomIntensity2)
      .Field("bloomBlurSize", &S::bloomBlurSize)
      .Field("fxaa", &S::fxaa)
      .Field("dof", &S::dof)
      .Field("dofNear", &S::dofNear)
      .Field("dofFar", &S::dofFar)
      .Field("grabTexture", &S::grabTexture)
      .Field("greyScreen", &S::greyScreen)
      .Field("GreyValue", &S::GreyValue)
      .Property("needPostProcess", &S::needPostProcess);
}

}  // namespace ZV::Script
