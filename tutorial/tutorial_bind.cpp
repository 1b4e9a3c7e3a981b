// The tutorial classes offered to scripts, in the order they register (a base before its
// derived classes); each class's binding sits beside it (<file>_bind.cpp).
#include "tutorial/tutorial_bind.h"

namespace ZV::Script::Exports {

std::vector<vd::lua::Registration> TutorialBindList() {
  return {BindFtueEnums,         BindFtueState,      BindActionTrigger,          BindCallbackTrigger,
          BindFtueAction,        BindFtueActionTag,  BindFtueSectionTag,         BindFtueSectionTagCollection,
          BindFtueSection,       BindFtueDataLoader, BindIFtueNetwork,           BindFtueHelper,
          BindLuaFtueNetwork,    BindLuaFtueHelper,  BindFtueManager,
          BindFTUEMask, BindFtuePanelParams, BindHintCellView, BindFtuePanelView};
}

}  // namespace ZV::Script::Exports
