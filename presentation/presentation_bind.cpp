// The presentation classes offered to scripts, in the order they register; each class's binding
// sits beside it (<file>_bind.cpp).
#include "presentation/presentation_bind.h"

#include "presentation/audio_bind.h"
#include "presentation/motion_bind.h"
#include "presentation/shake_text_bind.h"
#include "presentation/ui_text_type_writer_bind.h"
#include "presentation/zv_image_bind.h"

namespace ZV::Script::Exports {

// Gathers the binding functions into one ordered list for the caller to run; nothing is registered
// here.
std::vector<vd::lua::Registration> PresentationBindList() {
  // BindEmpty4Raycast stands ahead of BindRaycastItemDrag, whose class names Empty4RaycastOnly as
  // its base; keep that order when adding entries. Audio, motion, images, type writer and shake
  // text are declared in their own headers, the others in presentation_bind.h.
  return {
      BindShaderUtil,
      BindTextureUtil,
      BindPostProcessStack,
      BindAudio,
      BindMotion,
      BindSpritePacker,
      BindZVImages,
      BindZVDropdown,
      BindZVButton,
      BindZVToggle,
      BindZVSlider,
      BindEmpty4Raycast,
      BindUITextTypeWriter,
      BindShakeText,
      BindExtention,
      BindUIPanelUtility,
      BindUIEffectBridge,
      BindUIParallax,
      BindSheet4SpriteRenderer4Lua,
      BindMaterialMgr,
      BindLuaUtil,
      BindListPositionCtrl,
      BindScratchTicket,
      BindRaycastItemDrag,
      BindSkeletonWrap,
      BindInfiniteScroll,
  };
}

}  // namespace ZV::Script::Exports
