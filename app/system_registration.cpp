#include "system_registration.h"

#include "content/content_bind.h"
#include "foundation/bspline.h"
#include "foundation/foundation_bind.h"
#include "foundation/performance_manager.h"
#include "network/network_bind.h"
#include "platform/core/fields.h"
#include "platform/anim/state_animator.h"
#include "platform/audio/audio.h"
#include "platform/core/fields.h"
#include "platform/lua/engine_bind.h"
#include "platform/physics/physics.h"
#include "platform/render/renderers.h"
#include "platform/tilemap/tilemap.h"
#include "platform/skeleton/skeleton_graphic.h"
#include "platform/skeleton/skeleton_renderer.h"
#include "platform/ui/event_system.h"
#include "platform/ui/rich_text.h"
#include "platform/ui/ui.h"
#include "presentation/empty4raycast.h"
#include "presentation/indirect_light_asset.h"
#include "presentation/infinite_scroll_controls.h"
#include "presentation/zv_animator.h"
#include "presentation/post_process_stack.h"
#include "presentation/presentation_bind.h"
#include "presentation/zv_dropdown.h"
#include "presentation/system_shaders.h"
#include "presentation/zv_runtime_image.h"
#include "presentation/zv_image.h"
#include "presentation/zv_button.h"
#include "presentation/zv_slider.h"
#include "presentation/zv_toggle.h"
#include "presentation/shake_text.h"
#include "presentation/system_shaders.h"
#include "presentation/ui_text_type_writer.h"
#include "script_host/bind_lists.h"
#include "script_host/zv_lua_component.h"
#include "script_host/zv_lua_component_bridges.h"
#include "script_host/zv_lua_component_seldom.h"
#include "shell/game_main.h"
#include "shell/shell_bind.h"
#include "tutorial/ftue_data_loader.h"
#include "tutorial/ftue_panel_view.h"
#include "tutorial/lua_ftue_helper.h"
#include "tutorial/tutorial_bind.h"

void RegisterSystemComponentTypes() {
  vd::render::RegisterComponentTypes();
  vd::tilemap::RegisterComponentTypes();
  vd::ui::RegisterComponentTypes();
  vd::ui::RegisterLayoutTypes();
  vd::ui::RegisterRaycasterTypes();
  vd::ComponentTypes::Register<ZVDropdown>("vd.UI.ZVDropdown");
  vd::ComponentTypes::Register<ZVDropdownItem>("vd.UI.ZVDropdownItem");
  vd::physics::RegisterComponentTypes();
  vd::audio::RegisterComponentTypes();
  vd::anim::RegisterMotionTypes();
  vd::ComponentTypes::Register<vd::skel::SkeletonRenderer>("vd.SkeletonRenderer");
  vd::ComponentTypes::Register<vd::skel::AnimatedSkeletonRenderer>("vd.AnimatedSkeletonRenderer");
  vd::ComponentTypes::Register<vd::skel::BoneFollower>("vd.BoneFollower");
  vd::ComponentTypes::Register<vd::skel::SkeletonGraphic>("vd.UI.SkeletonGraphic");
  vandorill::RegisterShellComponentTypes();
  ZV::Render::RegisterPresentationComponentTypes();
  ZV::Render::RegisterPresentationDataAssetTypes();
  ZV::Animation::RegisterAnimatorTypes();
  ZV::Render::RegisterSystemShaders();
  vd::ComponentTypes::Register<ZVRuntimeImage>("vd.UI.ZVRuntimeImage");
  vd::ui::RegisterZVImageTypes();
  vd::ComponentTypes::Register<vd::ui::ZVButton>("vd.UI.ZVButton");
  vd::ComponentTypes::Register<vd::ui::ZVToggle>("vd.UI.ZVToggle");
  vd::ComponentTypes::Register<vd::ui::ZVSlider>("vd.UI.ZVSlider");
  vd::ComponentTypes::Register<vd::ui::Empty4RaycastOnly>("vd.UI.Empty4RaycastOnly");
  vd::ComponentTypes::Register<vd::ui::Empty4RaycastWithClick>("vd.UI.Empty4RaycastWithClick");
  vd::ComponentTypes::Register<vd::ui::RichText>("vd.UI.RichText");
  vd::ComponentTypes::Register<vd::ui::UITextTypeWriter>("vd.UI.UITextTypeWriter");
  vd::ComponentTypes::Register<vd::ui::ShakeText>("vd.UI.ShakeText");
  RegisterInfiniteScrollTypes();
  vd::ComponentTypes::Register<ZV::FTUE::FtueDataLoader>(ZV::FTUE::FtueDataLoader::kTypeName);
  vd::ComponentTypes::Register<ZV::FTUE::LuaFtueHelper>(ZV::FTUE::LuaFtueHelper::kTypeName);
  vd::ComponentTypes::Register<ZV::FTUE::FTUEMask>("ZV.FTUE.FTUEMask");
  vd::ComponentTypes::Register<ZV::FTUE::FtuePanelView>("ZV.FTUE.FtuePanelView");
  vd::ComponentTypes::Register<ZV::FTUE::IntroPanelView>("ZV.FTUE.IntroPanelView");
  vd::ComponentTypes::Register<ZV::FTUE::HintCellView>("ZV.FTUE.HintCellView");
  vd::ComponentTypes::Register<ZV::Math::BSplineHolder>(ZV::Math::BSplineHolder::kTypeName);
  vd::ComponentTypes::Register<ZvLuaComponentBase>("ZvLuaComponentBase");
  vd::ComponentTypes::Register<ZvLuaComponent>("ZvLuaComponent");
  vd::ComponentTypes::Register<ZvLuaSeldomComponentBase>("ZvLuaSeldomComponentBase");
  vd::ComponentTypes::Register<ZvLuaSeldomComponent>("ZvLuaSeldomComponent");
  vd::ComponentTypes::Register<ZVDropdownItemBridge>("ZVDropdownItemBridge");
  vd::ComponentTypes::Register<InfiniteScrollCellScriptBridge>("InfiniteScrollCellScriptBridge");
}

void RegisterSystemBindLists() {
  using namespace ZV::Script::Exports;
  ZV::Script::SetExportedBindLists({
      {"Engine", EngineBindList()},
      {"Foundation", FoundationBindList()},
      {"Content", ContentBindList()},
      {"Presentation", PresentationBindList()},
      {"Network", NetworkBindList()},
      {"Tutorial", TutorialBindList()},
      {"Shell", ShellBindList()},
  });
}

void ConnectTouchReports() { vd::ui::EventSystem::SetTouchReport(&ZV::PerformanceManager::ReportTouch); }
