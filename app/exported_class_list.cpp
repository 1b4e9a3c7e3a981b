// Which function registers each class of the exported class list (script_host/bind_custom.h).
// The functions stay beside their classes in the subsystems; a function that registers a small
// group of classes is named for each of them and runs once, in the slot of the first.
#include "app/exported_class_list.h"

#include <algorithm>

#include "content/content_bind.h"
#include "foundation/foundation_bind.h"
#include "foundation/pool_bind.h"
#include "network/network_bind.h"
#include "presentation/audio_bind.h"
#include "presentation/motion_bind.h"
#include "presentation/presentation_bind.h"
#include "presentation/shake_text_bind.h"
#include "presentation/ui_text_type_writer_bind.h"
#include "presentation/zv_image_bind.h"
#include "script_host/lua_facade_bind.h"
#include "script_host/zv_lua_component_bind.h"
#include "shell/shell_bind.h"
#include "tutorial/tutorial_bind.h"

namespace ZV::Script {

// Builds the table afresh on each call, as pairs of a class name and a plain function pointer. It
// has two users that read different halves: RegisterSystemBindLists hands the whole table to
// BindCustom, where the names matter, while ExportedClassAdditions looks only at the functions. A
// row therefore does two things at once: it provides a class of the exported list, and it takes
// its function out of the additions.
std::vector<BindCustom::Provided> ExportedClassRegistrations() {
  // The names are script-side names and have to match BindCustom's list letter for letter; the
  // compiler checks only the functions. Where one function registers several classes, each class
  // still needs its own row: BindAudio stands behind two names here and BindFtuePanelParams behind
  // seven. Removing one of those rows leaves the function in the table through the others, but
  // removing the last one makes ExportedClassAdditions return it, if a subsystem's list holds it.
  return {
      // Foundation
      {"ZVStringExtension", BindStringExtension},
      {"ZVTransformExtension", BindTransformExtension},
      {"ZV.PoolManager", BindPoolManager},
      {"ZV.TimerData", BindTimerData},
      {"ZV.TimerManager", BindTimerManager},
      {"ZV.StatisticResult", BindStatisticResult},
      {"ZV.PerformanceManager", BindPerformanceManager},
      {"ZV.PerformanceMonitor", BindPerformanceMonitor},
      {"ZV.Util.TimeUtil", BindTimeUtil},
      {"ZV.Util.Platform.PlatformUtil", BindPlatformUtil},
      {"ZV.Driver.ZVBehaviour", BindBehaviour},
      {"ZV.Yield.YieldHelper", BindYieldHelper},
      {"ZV.Conf.GameConfig", BindGameConfig},
      // Content delivery
      {"ZV.FileManager", BindFileManager},
      {"ZV.Util.HashUtil", BindHashUtil},
      {"ZV.Util.VFS", BindVfs},
      {"ZV.Util.NetworkUtil", BindNetworkUtil},
      {"ZV.ResourceManager", BindResourceManager},
      {"ZV.ZVResourcePath", BindResourcePath},
      {"ZV.Template.TemplateBatchLoader", BindTemplateBatchLoader},
      {"ZV.Template.TemplateLoader", BindTemplateLoader},
      // Presentation
      {"ZV.AudioManager", BindAudio},
      {"ZV.DefaultAudioManager", BindAudio},
      {"ZVAnimatorExtension", BindMotion},
      {"ZV.Animation.SimpleBillboard", BindMotion},
      {"ZV.Util.ShaderUtil", BindShaderUtil},
      {"ZV.Util.TextureUtil", BindTextureUtil},
      {"ZV.Render.PostProcessStack", BindPostProcessStack},
      {"ZV.SpritePacker.SpritePackerManager", BindSpritePacker},
      {"vd.UI.ZVRuntimeImage", BindSpritePacker},
      {"UIEffectBridge", BindUIEffectBridge},
      {"UIPanelUtility", BindUIPanelUtility},
      {"UIParallax.UIParallaxEffect", BindUIParallax},
      {"UIParallax.UIParallaxEffectManager", BindUIParallax},
      {"UIParallax.UIParallaxLayer", BindUIParallax},
      {"ZV.Animation.Sheet4SpriteRenderer4Lua", BindSheet4SpriteRenderer4Lua},
      {"vandorill.MaterialMgr", BindMaterialMgr},
      {"vd.Skel.SkeletonEntry", BindSkeletonWrap},
      {"vd.Skel.SkeletonWrap", BindSkeletonWrap},
      // UI controls
      {"vd.UI.ZVButton", BindZVButton},
      {"vd.UI.ZVToggle", BindZVToggle},
      {"vd.UI.ZVSlider", BindZVSlider},
      {"vd.UI.Empty4RaycastOnly", BindEmpty4Raycast},
      {"vd.UI.Empty4RaycastWithClick", BindEmpty4Raycast},
      {"vd.UI.ZVImageBase", BindZVImages},
      {"vd.UI.ZVImage", BindZVImages},
      {"vd.UI.ZVImageCustom", BindZVImages},
      {"vd.UI.ZVRawImage", BindZVImages},
      {"vd.UI.BlurRawImage", BindZVImages},
      {"vd.UI.ZVDropdown", BindZVDropdown},
      {"vd.UI.ZVDropdownItem", BindZVDropdown},
      {"vd.UI.ZVDropdown.ZVDropdownEvent", BindZVDropdown},
      {"vd.UI.InfiniteScroll", BindInfiniteScroll},
      {"vd.UI.InfiniteHorizontalScroll", BindInfiniteScroll},
      {"vd.UI.InfiniteVerticalScroll", BindInfiniteScroll},
      {"vd.UI.InfiniteScroll.ScrollRectEvent", BindInfiniteScroll},
      {"vd.UI.ControllableInfiniteHorizontalScroll", BindInfiniteScroll},
      {"vd.UI.ControllableInfiniteVerticalScroll", BindInfiniteScroll},
      {"vd.UI.InfiniteScrollArraySource", BindInfiniteScroll},
      {"vd.UI.InfiniteScrollDelegateSource", BindInfiniteScroll},
      {"vd.UI.InfiniteScrollDelegateExSource", BindInfiniteScroll},
      {"vd.UI.InfiniteScrollTemplateSource", BindInfiniteScroll},
      {"vd.UI.InfiniteScrollTemplateDelegateSource", BindInfiniteScroll},
      {"vd.UI.BaseListBank", BindListPositionCtrl},
      {"vd.UI.ListBank", BindListPositionCtrl},
      {"vd.UI.ListBox", BindListPositionCtrl},
      {"vd.UI.ListBoxClickEvent", BindListPositionCtrl},
      {"vd.UI.ListPositionCtrl", BindListPositionCtrl},
      {"vd.UI.ScratchTicket", BindScratchTicket},
      {"vd.UI.ShakeText", BindShakeText},
      {"vd.UI.RaycastItemDrag", BindRaycastItemDrag},
      {"vd.UI.RaycastItemDrag.DragEvent", BindRaycastItemDrag},
      // Script host
      {"vandorill.Lua.LuaFacade", BindLuaFacade},
      {"ZV.Util.LuaUtil", BindLuaUtil},
      {"ZvLuaComponentBase", BindZvLuaComponentBase},
      {"ZvLuaComponent", BindZvLuaComponent},
      {"ZvLuaSeldomComponentBase", BindZvLuaSeldomComponentBase},
      {"ZvLuaSeldomComponent", BindZvLuaSeldomComponent},
      // Networking
      {"ZV.NetworkManager", BindNetworkManager},
      {"ZV.Chat.ChannelTarget", BindChannelTarget},
      {"ZV.Chat.ChatManager", BindChatManager},
      {"ZV.Chat.MessageInfo", BindChatRecords},
      {"ZV.Chat.MessageSenderInfo", BindChatRecords},
      {"ZV.Network.SkynetClientManager", BindSkynetClientManager},
      {"ZV.Network.SkynetManagerWrapper", BindSkynetManagerWrapper},
      {"ZV.Network.skynet.UdpMessage", BindUdpMessage},
      // Tutorial
      {"vd.UI.UITextTypeWriter", BindUITextTypeWriter},
      {"ZV.FTUE.FTUEMask", BindFTUEMask},
      {"ZV.FTUE.FtueDataLoader", BindFtueDataLoader},
      {"ZV.FTUE.FtueHelper", BindFtueHelper},
      {"ZV.FTUE.FtueActionTag", BindFtueActionTag},
      {"ZV.FTUE.FtueState", BindFtueState},
      {"ZV.FTUE.FtueAction", BindFtueAction},
      {"ZV.FTUE.ActionTrigger", BindActionTrigger},
      {"ZV.FTUE.CallbackTrigger", BindCallbackTrigger},
      {"ZV.FTUE.ShowMultiIntroParam", BindFtuePanelParams},
      {"ZV.FTUE.SelectIntroParam", BindFtuePanelParams},
      {"ZV.FTUE.ShowIntroParam", BindFtuePanelParams},
      {"ZV.FTUE.ShowHintParam", BindFtuePanelParams},
      {"ZV.FTUE.HintTargetParam", BindFtuePanelParams},
      {"ZV.FTUE.MoveCameraParam", BindFtuePanelParams},
      {"ZV.FTUE.TaskGoToParam", BindFtuePanelParams},
      {"ZV.FTUE.FtueSection", BindFtueSection},
      {"ZV.FTUE.FtueManager", BindFtueManager},
      {"ZV.FTUE.FtuePanelView", BindFtuePanelView},
      {"ZV.FTUE.HintCellView", BindHintCellView},
      // Game shell
      {"OpenADManager", BindOpenAdManager},
      {"QuickSDKManager", BindQuickSdkManager},
      {"ZV.ScreenshotManager", BindScreenshotManager},
      {"Map.MapPointEventListener", BindMapPointEventListener},
      {"ZV.CameraController", BindCameraController},
      {"TilemapUtil", BindTilemapUtil},
  };
}

// Subtracts the table above from the subsystems' lists, comparing by function and not by class
// name. With the lists {A, B} and {C}, and B in the table, the answer is A, C. An entry that
// stands in two lists and not in the table comes back twice, as repeats are not removed. Empty
// lists give an empty answer. RegisterSystemBindLists uses the result beside BindCustom's list, so
// that a function in the table is not handed over again as an addition.
std::vector<vd::lua::Registration> ExportedClassAdditions(const std::vector<std::vector<vd::lua::Registration>>& lists) {
  // The table is built once for the whole call and captured by reference, since the test below
  // walks it for each entry.
  const std::vector<BindCustom::Provided> provided = ExportedClassRegistrations();
  auto inList = [&](const vd::lua::Registration& r) {
    // target answers a pointer to the stored function only when the registration holds exactly
    // this plain function pointer type. For a lambda or another callable it answers null, the
    // entry counts as not in the table, and it is kept as an addition. A table function wrapped in
    // a lambda would thus be returned here as well.
    auto* const* fn = r.target<void (*)(lua_State*)>();
    // Function addresses are compared, and one matching row is enough. A function with several
    // rows, such as BindInfiniteScroll, is found at the first of them.
    return fn && std::any_of(provided.begin(), provided.end(), [&](const auto& p) { return p.second == *fn; });
  };
  std::vector<vd::lua::Registration> additions;
  // Walking the lists in the order given, and each from front to back, keeps the order of the
  // additions equal to the order the caller chose. Entries are copied, so the result does not
  // depend on the lists afterwards.
  for (const auto& list : lists)
    for (const vd::lua::Registration& r : list)
      if (!inList(r)) additions.push_back(r);
  return additions;
}

}  // namespace ZV::Script
