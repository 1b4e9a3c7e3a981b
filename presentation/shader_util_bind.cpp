// ZV.Util.ShaderUtil offered to scripts.
#include "platform/lua/bind_support.h"
#include "presentation/presentation_bind.h"
#include "presentation/shader_util.h"

namespace ZV::Script {

void BindShaderUtil(lua_State* L) {
  using ZV::Util::ShaderUtil;
  // Each id is read through a getter with no setter beside it, so scripts can look the ids up but
  // cannot replace them. The getter runs when the script asks and returns the constant already
  // held by ShaderUtil.
  vd::lua::Class<ShaderUtil>(L, "ZV.Util.ShaderUtil")
      .StaticProperty("ID_Color", [] { return ShaderUtil::ID_Color; })
      .StaticProperty("ID_MainTex", [] { return ShaderUtil::ID_MainTex; })
      .StaticProperty("ID_MainTex_ST", [] { return ShaderUtil::ID_MainTex_ST; })
      .StaticProperty("ID_MainTex_ST2", [] { return ShaderUtil::ID_MainTex_ST2; })
      .StaticProperty("ID_MainTex_TexelSize", [] { return ShaderUtil::ID_MainTex_TexelSize; })
      .StaticProperty("ID_MaskTex", [] { return ShaderUtil::ID_MaskTex; })
      .StaticProperty("ID_BloomTex", [] { return ShaderUtil::ID_BloomTex; });
}

}  // namespace ZV::Script
