#pragma once
// ZV::Util::ShaderUtil: the shader property ids that the presentation code shares, taken from the
// renderer's property-name table once (ids never change for the life of the process).
#include "platform/render/properties.h"

namespace ZV::Util {

class ShaderUtil {
 public:
  static inline const int ID_Color = vd::render::PropertyId("_Color");
  static inline const int ID_MainTex = vd::render::PropertyId("_MainTex");
  static inline const int ID_MainTex_ST = vd::render::PropertyId("_MainTex_ST");
  static inline const int ID_MainTex_ST2 = vd::render::PropertyId("_MainTex_ST2");
  static inline const int ID_MainTex_TexelSize = vd::render::PropertyId("_MainTex_TexelSize");
  static inline const int ID_MaskTex = vd::render::PropertyId("_MaskTex");
  static inline const int ID_BloomTex = vd::render::PropertyId("_BloomTex");
};

}  // namespace ZV::Util
