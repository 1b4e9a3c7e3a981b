/*
 * Ties the subsystems together before a scene is loaded. Component classes get the names by which
 * they are looked up, the script bind lists are gathered under four headings, and the event system
 * is given its touch report. RunClient calls the three functions in that order, each ahead of
 * LoadScene. They pass nothing to one another and leave their results in the registries they call.
 */
#include "system_registration.h"

#include "app/exported_class_list.h"
#include "content/content_bind.h"
#include "content/resource_gpu_loader.h"
#include "content/template_batch_loader.h"
#include "content/template_loader.h"
#include "content/template_saver.h"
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
#include "presentation/list_position_ctrl.h"
#include "presentation/raycast_item_drag.h"
#include "presentation/scratch_ticket.h"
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
#include "presentation/sheet4_anim.h"
#include "presentation/texture_sprite_renderer.h"
#include "presentation/ui_effect_bridge.h"
#include "presentation/ui_panel_utility.h"
#include "presentation/ui_parallax.h"
#include "platform/ui/ui_effects.h"
#include "script_host/bind_base_types.h"
#include "script_host/bind_lists.h"
#include "script_host/zv_lua_component.h"
#include "script_host/zv_lua_component_bridges.h"
#include "script_host/zv_lua_component_seldom.h"
#include "shell/camera_controller.h"
#include "shell/game_main.h"
#include "shell/map_point_event_listener.h"
#include "shell/shell_bind.h"
#include "tutorial/ftue_data_loader.h"
#include "tutorial/ftue_panel_view.h"
#include "tutorial/lua_ftue_helper.h"
#include "tutorial/tutorial_bind.h"

// Types come in by two ways: a subsystem's own function registers a group, or a line here
// registers one class under a given name. The name is a plain string that does not follow the C++
// class, so renaming a class leaves the name as it was, while changing the string breaks the data
// that uses it. Registration here is separate from the script side: a component that scripts also
// use, such as ZVButton, has a row in ExportedClassRegistrations as well.
void RegisterSystemComponentTypes() {
  vd::render::RegisterComponentTypes();
  vd::tilemap::RegisterComponentTypes();
  vd::ui::RegisterComponentTypes();
  vd::ui::RegisterLayoutTypes();
  vd::ui::RegisterRaycasterTypes();
  // The registered name carries a vd.UI prefix although the class is written here without a
  // namespace; the string is what counts for lookup.
  vd::ComponentTypes::Register<ZVDropdown>("vd.UI.ZVDropdown");
  vd::ComponentTypes::Register<ZVDropdownItem>("vd.UI.ZVDropdownItem");
  vd::physics::RegisterComponentTypes();
  vd::audio::RegisterComponentTypes();
  vd::anim::RegisterMotionTypes();
  // The skel part of the C++ namespace does not appear in these names, and SkeletonGraphic goes
  // under vd.UI, so a name cannot be derived from the class's namespace.
  vd::ComponentTypes::Register<vd::skel::SkeletonRenderer>("vd.SkeletonRenderer");
  vd::ComponentTypes::Register<vd::skel::AnimatedSkeletonRenderer>("vd.AnimatedSkeletonRenderer");
  vd::ComponentTypes::Register<vd::skel::BoneFollower>("vd.BoneFollower");
  vd::ComponentTypes::Register<vd::skel::SkeletonGraphic>("vd.UI.SkeletonGraphic");
  vandorill::RegisterShellComponentTypes();
  ZV::Render::RegisterPresentationComponentTypes();
  // Not all calls here register components: this one is for data assets, and RegisterSystemShaders
  // below is for shaders. They are kept in this function so that one call before the scene load
  // covers them too.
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
  vd::ui::RegisterListTypes();
  vd::ComponentTypes::Register<vd::ui::ScratchTicket>("vd.UI.ScratchTicket");
  vd::ComponentTypes::Register<vd::ui::RaycastItemDrag>("vd.UI.RaycastItemDrag");
  RegisterInfiniteScrollTypes();
  // Where a class has a kTypeName constant, the name is taken from there and not written out
  // again, so the two cannot drift apart.
  vd::ComponentTypes::Register<ZV::FTUE::FtueDataLoader>(ZV::FTUE::FtueDataLoader::kTypeName);
  vd::ComponentTypes::Register<ZV::FTUE::LuaFtueHelper>(ZV::FTUE::LuaFtueHelper::kTypeName);
  vd::ComponentTypes::Register<ZV::FTUE::FTUEMask>("ZV.FTUE.FTUEMask");
  vd::ComponentTypes::Register<ZV::FTUE::FtuePanelView>("ZV.FTUE.FtuePanelView");
  vd::ComponentTypes::Register<ZV::FTUE::IntroPanelView>("ZV.FTUE.IntroPanelView");
  vd::ComponentTypes::Register<ZV::FTUE::HintCellView>("ZV.FTUE.HintCellView");
  vd::ComponentTypes::Register<ZV::Math::BSplineHolder>(ZV::Math::BSplineHolder::kTypeName);
  // The base classes are registered under names of their own beside the others, so either name can
  // be looked up.
  vd::ComponentTypes::Register<ZvLuaComponentBase>("ZvLuaComponentBase");
  vd::ComponentTypes::Register<ZvLuaComponent>("ZvLuaComponent");
  vd::ComponentTypes::Register<ZvLuaSeldomComponentBase>("ZvLuaSeldomComponentBase");
  vd::ComponentTypes::Register<ZvLuaSeldomComponent>("ZvLuaSeldomComponent");
  // Registered as a component only: this bridge has no row in the exported class list, and neither
  // has InfiniteScrollCellScriptBridge at the end.
  vd::ComponentTypes::Register<ZVDropdownItemBridge>("ZVDropdownItemBridge");
  vd::ui::RegisterEffectTypes();
  vd::ComponentTypes::Register<UIPanelUtility>("UIPanelUtility");
  vd::ComponentTypes::Register<UIEffectBridge>("UIEffectBridge");
  vd::ComponentTypes::Register<UIParallax::UIParallaxEffect>("UIParallax.UIParallaxEffect");
  vd::ComponentTypes::Register<TextureSpriteRenderer>("TextureSpriteRenderer");
  vd::ComponentTypes::Register<ZV::Animation::Sheet4SpriteRenderer4Lua>("ZV.Animation.Sheet4SpriteRenderer4Lua");
  vd::ComponentTypes::Register<ZV::Template::TemplateLoader>(ZV::Template::TemplateLoader::kTypeName);
  vd::ComponentTypes::Register<ZV::Template::TemplateBatchLoader>(ZV::Template::TemplateBatchLoader::kTypeName);
  vd::ComponentTypes::Register<ZV::Template::TemplateSaver>(ZV::Template::TemplateSaver::kTypeName);
  vd::ComponentTypes::Register<ZV::Resource::ResourceGPULoader>(ZV::Resource::ResourceGPULoader::kTypeName);
  vd::ComponentTypes::Register<Map::MapPointEventListener>(Map::MapPointEventListener::kTypeName);
  vd::ComponentTypes::Register<ZV::CameraController>(ZV::CameraController::kTypeName);
  vd::ComponentTypes::Register<InfiniteScrollCellScriptBridge>("InfiniteScrollCellScriptBridge");
}

// Builds the lists that the script host works from. Both halves use the same table of exported
// classes: Custom through BindCustom, and Additions by leaving out the table's functions.
void RegisterSystemBindLists() {
  using namespace ZV::Script::Exports;
  // Set before BindCustom::GetBindList() is called below, so that the table is in place when that
  // list is asked for.
  ZV::Script::BindCustom::SetRegistrations(ZV::Script::ExportedClassRegistrations());
  // Additions takes the six subsystem lists in this order and keeps it in the result, so moving
  // one of them changes the order in which its remaining functions stand. A new subsystem's list
  // has to be added to these arguments, or its functions outside the exported class table appear
  // in none of the four lists by way of this call.
  ZV::Script::SetExportedBindLists({
      {"Engine", EngineBindList()},
      {"BaseTypes", ZV::Script::BindBaseTypes::GetBindList()},
      {"Custom", ZV::Script::BindCustom::GetBindList()},
      {"Additions", ZV::Script::ExportedClassAdditions({FoundationBindList(), ContentBindList(), PresentationBindList(),
                                                        NetworkBindList(), TutorialBindList(), ShellBindList()})},
  });
}

// The event system receives the report as a function, so the tie to PerformanceManager is made
// here and not inside the UI code. RunClient calls this before the start scene is loaded, so the
// report is set by the time the first frame runs.
void ConnectTouchReports() { vd::ui::EventSystem::SetTouchReport(&ZV::PerformanceManager::ReportTouch); }
