/*
 * Turns a fixed, ordered list of script class names into registration functions that the binding
 * layer can run one at a time. SetRegistrations fills a process-wide list of name and function
 * pairs; GetBindList looks each class name up in it and wraps the result in a closure. When a
 * closure is run later, it asks the binding layer's class table about its name, before and after
 * calling the function. The lookup happens while the list is built, so SetRegistrations has to
 * come before GetBindList: functions handed over afterwards do not reach closures already made.
 */
#include "script_host/bind_custom.h"

#include <algorithm>

#include "platform/lua/class.h"
#include "platform/lua/error.h"

namespace ZV::Script {

namespace {

// A function-local static is built on first use, so callers in other source files do not depend on
// the order of static initialisation. Registrations() answers a reference to this same vector, so
// a held reference shows the new contents after the next SetRegistrations.
std::vector<BindCustom::Provided>& ProvidedList() {
  static std::vector<BindCustom::Provided> provided;
  return provided;
}

// Scans in the order given, so if a name was handed over twice the first entry wins. An unknown
// name gives null, which the closures in GetBindList take as nothing to do.
void (*FunctionFor(std::string_view name))(lua_State*) {
  for (const auto& [n, fn] : ProvidedList())
    if (n == name) return fn;
  return nullptr;
}

}  // namespace

// The views point at string literals, which live as long as the program. The closures of
// GetBindList keep copies of these views, so a name added here must not point into a temporary
// string.
const std::vector<std::string_view>& BindCustom::SystemClassNames() {
  static const std::vector<std::string_view> names = {
      // Foundation
      "ZVStringExtension", "ZVTransformExtension", "ZV.PoolManager", "ZV.TimerData", "ZV.TimerManager",
      "ZV.StatisticResult", "ZV.PerformanceManager", "ZV.PerformanceMonitor", "ZV.Util.TimeUtil",
      "ZV.Util.Platform.PlatformUtil", "ZV.Driver.ZVBehaviour", "ZV.Yield.YieldHelper", "ZV.Conf.GameConfig",
      // Content delivery
      "ZV.FileManager", "ZV.Util.HashUtil", "ZV.Util.VFS", "ZV.Util.NetworkUtil", "ZV.ResourceManager",
      "ZV.ZVResourcePath", "ZV.Template.TemplateBatchLoader", "ZV.Template.TemplateLoader",
      // Presentation
      "ZV.AudioManager", "ZV.DefaultAudioManager", "ZVAnimatorExtension", "ZV.Animation.SimpleBillboard",
      "ZV.Util.ShaderUtil", "ZV.Util.TextureUtil", "ZV.Render.PostProcessStack",
      "ZV.SpritePacker.SpritePackerManager", "vd.UI.ZVRuntimeImage", "UIEffectBridge", "UIPanelUtility",
      "UIParallax.UIParallaxEffect", "UIParallax.UIParallaxEffectManager", "UIParallax.UIParallaxLayer",
      "ZV.Animation.Sheet4SpriteRenderer4Lua", "vandorill.MaterialMgr", "vd.Skel.SkeletonEntry",
      "vd.Skel.SkeletonWrap",
      // UI controls
      "vd.UI.ZVButton", "vd.UI.ZVToggle", "vd.UI.ZVSlider", "vd.UI.Empty4RaycastOnly",
      "vd.UI.Empty4RaycastWithClick", "vd.UI.ZVImageBase", "vd.UI.ZVImage", "vd.UI.ZVImageCustom",
      "vd.UI.ZVRawImage", "vd.UI.BlurRawImage", "vd.UI.ZVDropdown", "vd.UI.ZVDropdownItem",
      "vd.UI.ZVDropdown.ZVDropdownEvent", "vd.UI.InfiniteScroll", "vd.UI.InfiniteHorizontalScroll",
      "vd.UI.InfiniteVerticalScroll", "vd.UI.InfiniteScroll.ScrollRectEvent",
      "vd.UI.ControllableInfiniteHorizontalScroll", "vd.UI.ControllableInfiniteVerticalScroll",
      "vd.UI.InfiniteScrollArraySource", "vd.UI.InfiniteScrollDelegateSource",
      "vd.UI.InfiniteScrollDelegateExSource", "vd.UI.InfiniteScrollTemplateSource",
      "vd.UI.InfiniteScrollTemplateDelegateSource", "vd.UI.BaseListBank", "vd.UI.ListBank", "vd.UI.ListBox",
      "vd.UI.ListBoxClickEvent", "vd.UI.ListPositionCtrl", "vd.UI.ScratchTicket", "vd.UI.ShakeText",
      "vd.UI.RaycastItemDrag", "vd.UI.RaycastItemDrag.DragEvent",
      // Script host
      "vandorill.Lua.LuaFacade", "ZV.Util.LuaUtil", "ZvLuaComponentBase", "ZvLuaComponent",
      "ZvLuaSeldomComponentBase", "ZvLuaSeldomComponent",
      // Networking
      "ZV.NetworkManager", "ZV.Chat.ChannelTarget", "ZV.Chat.ChatManager", "ZV.Chat.MessageInfo",
      "ZV.Chat.MessageSenderInfo", "ZV.Network.SkynetClientManager", "ZV.Network.SkynetManagerWrapper",
      "ZV.Network.skynet.UdpMessage",
      // Tutorial
      "vd.UI.UITextTypeWriter", "ZV.FTUE.FTUEMask", "ZV.FTUE.FtueDataLoader", "ZV.FTUE.FtueHelper",
      "ZV.FTUE.FtueActionTag", "ZV.FTUE.FtueState", "ZV.FTUE.FtueAction", "ZV.FTUE.ActionTrigger",
      "ZV.FTUE.CallbackTrigger", "ZV.FTUE.ShowMultiIntroParam", "ZV.FTUE.SelectIntroParam",
      "ZV.FTUE.ShowIntroParam", "ZV.FTUE.ShowHintParam", "ZV.FTUE.HintTargetParam", "ZV.FTUE.MoveCameraParam",
      "ZV.FTUE.TaskGoToParam", "ZV.FTUE.FtueSection", "ZV.FTUE.FtueManager", "ZV.FTUE.FtuePanelView",
      "ZV.FTUE.HintCellView",
      // Game shell
      "OpenADManager", "QuickSDKManager", "ZV.ScreenshotManager", "Map.MapPointEventListener",
      "ZV.CameraController", "TilemapUtil",
  };
  return names;
}

const std::vector<std::string_view>& BindCustom::PlatformClassNames() {
  static const std::vector<std::string_view> names = {
      // UI effects: the effect component and the particle system drawn in the UI
      "vd.UI.ToneEffect", "vd.UI.UIParticle",
      // the crash reporter's agent
      "vd.CrashReport.CrashReportAgent",
      // the skeletal-animation runtime
      "vd.Skel.AnimationState", "vd.Skel.Skeleton", "vd.Skel.BoneFollower", "vd.Skel.AnimatedSkeletonRenderer",
      "vd.Skel.SkeletonGraphic",
      // rich text
      "vd.UI.RichTextBase", "vd.UI.RichTextInfo", "vd.UI.RichTextUtil", "vd.UI.RichTextLinkInfo",
      "vd.RichTextLabel", "vd.UI.RichText",
      // localisation
      "vd.Localize.LanguageSource", "vd.Localize.LocalizationManager", "vd.Localize.ScriptLocalization",
      // the script debugger's inspection
      "vd.Debug.ValueInfo", "vd.Debug.ValueInspector",
      // safe area
      "vd.UI.SafeArea", "vd.UI.SafeAreaPadding",
      // scroll snap
      "vd.UI.ScrollSnapEvent", "vd.UI.ScrollSnapList",
      // system types
      "ListInt", "String", "vd.UI.DropdownOptionList",
  };
  return names;
}

// Appends to a copy, because SystemClassNames answers a reference to its shared static list. An
// entry's index here is its slot in GetBindList, so the first platform name sits at index
// SystemClassNames().size().
std::vector<std::string_view> BindCustom::ClassNames() {
  std::vector<std::string_view> all = SystemClassNames();
  const auto& platform = PlatformClassNames();
  all.insert(all.end(), platform.begin(), platform.end());
  return all;
}

// Assigns the whole list rather than merging, so a second call drops the functions of the first.
void BindCustom::SetRegistrations(std::vector<Provided> provided) { ProvidedList() = std::move(provided); }

const std::vector<BindCustom::Provided>& BindCustom::Registrations() { return ProvidedList(); }

// Compares the whole dotted name exactly, case included, with each entry of the class table.
bool BindCustom::IsRegistered(std::string_view name) {
  const auto& classes = vd::lua::detail::Classes();
  return std::any_of(classes.begin(), classes.end(), [&](const auto& c) { return c->name == name; });
}

std::vector<vd::lua::Registration> BindCustom::GetBindList() {
  std::vector<vd::lua::Registration> list;
  for (std::string_view name : ClassNames()) {
    // The function is resolved now, but the registered check waits until the slot runs, since
    // earlier slots can change its answer.
    list.push_back([name, fn = FunctionFor(name)](lua_State* L) {
      // Without a function the slot returns here, before the check below, so it raises no error.
      if (!fn || IsRegistered(name)) return;
      fn(L);
      if (!IsRegistered(name)) throw vd::lua::Error(std::string(name) + ": its registration function did not register it");
    });
  }
  return list;
}

}  // namespace ZV::Script
