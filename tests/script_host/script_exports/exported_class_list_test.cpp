// The exported class list: its classes by subsystem in their order, each slot registering its
// class once, a base before its derived class, the member limits of the script host's rows, and
// every dotted name a script can reach being one of the list's, an addition, or a platform name.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/exported_class_list.h"
#include "exports_fixture.h"
#include "platform/lua/class.h"
#include "platform/lua/engine_bind.h"
#include "foundation/foundation_bind.h"
#include "presentation/audio_bind.h"
#include "script_host/bind_custom.h"

namespace ZV::Script::test {
namespace {

using Names = std::vector<std::string>;

struct Section {
  const char* subsystem;
  Names classes;
};

// The list as the scripts' surface lays it out.
const std::vector<Section>& ExpectedSections() {
  static const std::vector<Section> sections = {
      {"foundation",
       {"ZVStringExtension", "ZVTransformExtension", "ZV.PoolManager", "ZV.TimerData", "ZV.TimerManager",
        "ZV.StatisticResult", "ZV.PerformanceManager", "ZV.PerformanceMonitor", "ZV.Util.TimeUtil",
        "ZV.Util.Platform.PlatformUtil", "ZV.Driver.ZVBehaviour", "ZV.Yield.YieldHelper", "ZV.Conf.GameConfig"}},
      {"content",
       {"ZV.FileManager", "ZV.Util.HashUtil", "ZV.Util.VFS", "ZV.Util.NetworkUtil", "ZV.ResourceManager",
        "ZV.ZVResourcePath", "ZV.Template.TemplateBatchLoader", "ZV.Template.TemplateLoader"}},
      {"presentation",
       {"ZV.AudioManager", "ZV.DefaultAudioManager", "ZVAnimatorExtension", "ZV.Animation.SimpleBillboard",
        "ZV.Util.ShaderUtil", "ZV.Util.TextureUtil", "ZV.Render.PostProcessStack",
        "ZV.SpritePacker.SpritePackerManager", "vd.UI.ZVRuntimeImage", "UIEffectBridge", "UIPanelUtility",
        "UIParallax.UIParallaxEffect", "UIParallax.UIParallaxEffectManager", "UIParallax.UIParallaxLayer",
        "ZV.Animation.Sheet4SpriteRenderer4Lua", "vandorill.MaterialMgr", "vd.Skel.SkeletonEntry",
        "vd.Skel.SkeletonWrap"}},
      {"UI controls",
       {"vd.UI.ZVButton", "vd.UI.ZVToggle", "vd.UI.ZVSlider", "vd.UI.Empty4RaycastOnly", "vd.UI.Empty4RaycastWithClick",
        "vd.UI.ZVImageBase", "vd.UI.ZVImage", "vd.UI.ZVImageCustom", "vd.UI.ZVRawImage", "vd.UI.BlurRawImage",
        "vd.UI.ZVDropdown", "vd.UI.ZVDropdownItem", "vd.UI.ZVDropdown.ZVDropdownEvent", "vd.UI.InfiniteScroll",
        "vd.UI.InfiniteHorizontalScroll", "vd.UI.InfiniteVerticalScroll", "vd.UI.InfiniteScroll.ScrollRectEvent",
        "vd.UI.ControllableInfiniteHorizontalScroll", "vd.UI.ControllableInfiniteVerticalScroll",
        "vd.UI.InfiniteScrollArraySource", "vd.UI.InfiniteScrollDelegateSource", "vd.UI.InfiniteScrollDelegateExSource",
        "vd.UI.InfiniteScrollTemplateSource", "vd.UI.InfiniteScrollTemplateDelegateSource", "vd.UI.BaseListBank",
        "vd.UI.ListBank", "vd.UI.ListBox", "vd.UI.ListBoxClickEvent", "vd.UI.ListPositionCtrl", "vd.UI.ScratchTicket",
        "vd.UI.ShakeText", "vd.UI.RaycastItemDrag", "vd.UI.RaycastItemDrag.DragEvent"}},
      {"script host",
       {"vandorill.Lua.LuaFacade", "ZV.Util.LuaUtil", "ZvLuaComponentBase", "ZvLuaComponent",
        "ZvLuaSeldomComponentBase", "ZvLuaSeldomComponent"}},
      {"networking",
       {"ZV.NetworkManager", "ZV.Chat.ChannelTarget", "ZV.Chat.ChatManager", "ZV.Chat.MessageInfo",
        "ZV.Chat.MessageSenderInfo", "ZV.Network.SkynetClientManager", "ZV.Network.SkynetManagerWrapper",
        "ZV.Network.skynet.UdpMessage"}},
      {"tutorial",
       {"vd.UI.UITextTypeWriter", "ZV.FTUE.FTUEMask", "ZV.FTUE.FtueDataLoader", "ZV.FTUE.FtueHelper",
        "ZV.FTUE.FtueActionTag", "ZV.FTUE.FtueState", "ZV.FTUE.FtueAction", "ZV.FTUE.ActionTrigger",
        "ZV.FTUE.CallbackTrigger", "ZV.FTUE.ShowMultiIntroParam", "ZV.FTUE.SelectIntroParam",
        "ZV.FTUE.ShowIntroParam", "ZV.FTUE.ShowHintParam", "ZV.FTUE.HintTargetParam", "ZV.FTUE.MoveCameraParam",
        "ZV.FTUE.TaskGoToParam", "ZV.FTUE.FtueSection", "ZV.FTUE.FtueManager", "ZV.FTUE.FtuePanelView",
        "ZV.FTUE.HintCellView"}},
      {"game shell",
       {"OpenADManager", "QuickSDKManager", "ZV.ScreenshotManager", "Map.MapPointEventListener", "ZV.CameraController",
        "TilemapUtil"}},
      {"platform",
       {"vd.UI.ToneEffect", "vd.UI.UIParticle", "vd.CrashReport.CrashReportAgent", "vd.Skel.AnimationState",
        "vd.Skel.Skeleton", "vd.Skel.BoneFollower", "vd.Skel.AnimatedSkeletonRenderer", "vd.Skel.SkeletonGraphic",
        "vd.UI.RichTextBase", "vd.UI.RichTextInfo", "vd.UI.RichTextUtil", "vd.UI.RichTextLinkInfo", "vd.RichTextLabel",
        "vd.UI.RichText", "vd.Localize.LanguageSource", "vd.Localize.LocalizationManager",
        "vd.Localize.ScriptLocalization", "vd.Debug.ValueInfo", "vd.Debug.ValueInspector", "vd.UI.SafeArea",
        "vd.UI.SafeAreaPadding", "vd.UI.ScrollSnapEvent", "vd.UI.ScrollSnapList", "ListInt", "String",
        "vd.UI.DropdownOptionList"}},
  };
  return sections;
}

// Classes of the list that no function registers yet. Each entry leaves the list once its class
// is built; a class that is registered while still named here fails the test too.
const std::set<std::string> kNotYetBuilt = {
    "vd.UI.UIParticle",
    "vd.CrashReport.CrashReportAgent",
    "vd.UI.RichTextBase",
    "vd.UI.RichTextUtil",
    "vd.RichTextLabel",
    "vd.Localize.ScriptLocalization",
    "vd.Debug.ValueInfo",
    "vd.Debug.ValueInspector",
    "vd.UI.SafeArea",
    "vd.UI.SafeAreaPadding",
    "vd.UI.ScrollSnapEvent",
    "vd.UI.ScrollSnapList",
    "ListInt",
    "String",
    "vd.UI.DropdownOptionList",
};

Names Flatten(bool withPlatform) {
  Names all;
  for (const Section& s : ExpectedSections())
    if (withPlatform || std::string_view(s.subsystem) != "platform") all.insert(all.end(), s.classes.begin(), s.classes.end());
  return all;
}

Names RegisteredClassNames() {
  Names names;
  for (const auto& c : vd::lua::detail::Classes()) names.push_back(c->name);
  return names;
}

std::vector<std::string> MemberNames(std::string_view cls) {
  for (const auto& c : vd::lua::detail::Classes())
    if (c->name == cls) {
      std::vector<std::string> names;
      for (const auto& m : c->docs) names.push_back(m.name);
      return names;
    }
  ADD_FAILURE() << cls << " is not registered";
  return {};
}

using ExportedClassList = ExportsTest;

TEST_F(ExportedClassList, HoldsEverySubsystemsClassesInOrderThenThePlatformEntries) {
  const std::map<std::string, size_t> counts = {{"foundation", 13}, {"content", 8},     {"presentation", 18},
                                                {"UI controls", 33}, {"script host", 6}, {"networking", 8},
                                                {"tutorial", 20},   {"game shell", 6},  {"platform", 26}};
  for (const Section& s : ExpectedSections()) EXPECT_EQ(s.classes.size(), counts.at(s.subsystem)) << s.subsystem;

  std::vector<std::string> listed;
  for (std::string_view n : BindCustom::ClassNames()) listed.emplace_back(n);
  EXPECT_EQ(listed, Flatten(true));
  EXPECT_EQ(BindCustom::SystemClassNames().size(), 112u);
  EXPECT_EQ(BindCustom::GetBindList().size(), 138u);
  EXPECT_FALSE(LogHas("registration")) << LogText();
}

TEST_F(ExportedClassList, RegistersTheSystemsClassesInListOrderEachAfterItsBase) {
  Names registered = RegisteredClassNames();
  Names expected;
  for (const std::string& n : Flatten(false))
    if (!kNotYetBuilt.count(n)) expected.push_back(n);
  const std::set<std::string> system(expected.begin(), expected.end());
  Names inOrder;
  std::set<std::string> seen;
  for (const std::string& n : registered)
    if (system.count(n) && seen.insert(n).second) inOrder.push_back(n);
  EXPECT_EQ(inOrder, expected);

  std::map<const vd::lua::ClassInfo*, size_t> position;
  const auto& classes = vd::lua::detail::Classes();
  for (size_t i = 0; i < classes.size(); ++i) position[classes[i].get()] = i;
  for (const auto& c : classes)
    if (c->base) EXPECT_LT(position.at(c->base), position.at(c.get())) << c->name << " before its base " << c->base->name;
}

TEST_F(ExportedClassList, EveryClassIsRegisteredOrKnownAsNotYetBuilt) {
  Names missing;
  for (const std::string& n : Flatten(true)) {
    const bool registered = BindCustom::IsRegistered(n);
    if (!registered) missing.push_back(n);
    EXPECT_EQ(registered, !kNotYetBuilt.count(n)) << n << (registered ? " is built: take it off the list" : " is missing");
  }
  std::string text;
  for (const std::string& n : missing) text += " " + n;
  std::cout << "not yet built (" << missing.size() << "):" << text << "\n";
}

TEST_F(ExportedClassList, ScriptHostRowsOfferOnlyTheirMembers) {
  const std::vector<std::pair<std::string, Names>> rows = {
      {"vandorill.Lua.LuaFacade", {}},
      {"ZvLuaComponentBase", {"GetLuaTable"}},
      {"ZvLuaComponent", {"GetLuaClassName", "SetLuaParam", "OnAniEvent", "NewEvent", "BridgeFunction"}},
      {"ZvLuaSeldomComponentBase", {}},
      {"ZvLuaSeldomComponent", {}},
  };
  for (const auto& [cls, members] : rows) {
    Names got = MemberNames(cls);
    std::sort(got.begin(), got.end());
    Names want = members;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << cls;
  }
  // From a script: the class tables exist; the facade answers nothing.
  EXPECT_EQ(Eval("type(ZV.TimerManager)").As<std::string>(), "table");
  EXPECT_EQ(Eval("type(vandorill.Lua.LuaFacade)").As<std::string>(), "table");
  EXPECT_TRUE(Eval("vandorill.Lua.LuaFacade.New == nil and vandorill.Lua.LuaFacade.Instance == nil").As<bool>());
  EXPECT_TRUE(Eval("ZvLuaComponent.Update == nil and ZvLuaComponent.GetLuaClassName ~= nil").As<bool>());
}

// Every dotted name a script reaches: a name of the list or of the project's additions below, a
// type nested in one of them, or a platform name ("vd.").
TEST_F(ExportedClassList, EveryRegisteredNameIsTheListsAnAdditionOrAPlatformName) {
  const std::set<std::string> additions = {
      // the tutorial's classes for scripts, enumerations and tags
      "ZV.FTUE.FtueActionState", "ZV.FTUE.FtueSequenceType", "ZV.FTUE.FtueTagType", "ZV.FTUE.FtueSectionTag",
      "ZV.FTUE.FtueSectionTagCollection", "ZV.FTUE.IFtueNetwork", "ZV.FTUE.LuaFtueNetwork", "ZV.FTUE.LuaFtueHelper",
      "ZV.FTUE.HintCellType",
      // waits and records
      "ZV.Yield.WaitForFrames", "ZV.Yield.WaitForAssetLoad", "ZV.Yield.WaitForAllAssetsLoad",
      "ZV.Yield.WaitForBundleLoad", "ZV.Pool.SceneObjectPool", "ZV.Pool.PoolDetailType", "ZV.Pool.PoolInflateType", "ZV.Pool.PoolRecycleType",
      "ZV.Performance.ZVResourceData", "ZV.DeviceQuality", "ZV.Util.Platform.BatteryState",
      "ZV.Util.MultipartFormSection", "ZV.AudioFadeIn", "ZV.AudioFadeOut", "ZV.Animation.ZVAnimatorData",
      "ZV.Animation.ZVAnimator", "ZV.Animation.Sheet4AnimData", "ZV.Animation.Sheet4Anim", "ZV.Animation.Sheet4Image",
      "ZV.Animation.Sheet4SpriteRenderer", "ZV.Chat.EUserStatus", "ZV.Chat.EConnectStatus", "ZV.Chat.MessageType",
      "ZV.Chat.EMessageProtocol",
      // registered by the host's base library
      "ZV.Buffer.ByteBuffer",
  };
  const Names listed = Flatten(true);
  const std::set<std::string> names(listed.begin(), listed.end());
  auto allowed = [&](const std::string& n) {
    if (n.rfind("vd.", 0) == 0 || names.count(n) || additions.count(n)) return true;
    auto nestedIn = [&](const std::string& c) {
      return n.size() > c.size() && n.compare(0, c.size(), c) == 0 && n[c.size()] == '.';
    };
    return std::any_of(listed.begin(), listed.end(), nestedIn) || std::any_of(additions.begin(), additions.end(), nestedIn);
  };
  Names dotted = RegisteredClassNames();
  for (const auto& e : vd::lua::detail::Enums()) dotted.push_back(e.name);
  for (const std::string& n : dotted) EXPECT_TRUE(allowed(n)) << n;
}

// An argument or result of a class type without registration reads "?" in a signature (an
// optional one "??"): scripts could neither pass nor use such a value.
bool NamesAnUnregisteredType(const std::string& signature) {
  for (size_t i = 0; i < signature.size(); ++i)
    if (signature[i] == '?' && (i == 0 || std::string_view("( {,[").find(signature[i - 1]) != std::string_view::npos))
      return true;
  return false;
}

TEST(SignatureTypes, AnUnregisteredTypeIsTold) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"(integer, [string?]) -> boolean", false}, {"(vd.Transform?)", false}, {"({integer}) -> {string?}", false},
      {"(?, integer)", true},                     {"(integer, [?])", true},   {"() -> ?", true},
      {"({?})", true},                        {"(??)", true},             {"(a.B, {?}?)", true},
  };
  for (const auto& [sig, unknown] : cases) EXPECT_EQ(NamesAnUnregisteredType(sig), unknown) << sig;
}

TEST_F(ExportedClassList, EveryMemberTakesAndReturnsRegisteredTypes) {
  Names bad;
  for (const auto& c : vd::lua::detail::Classes())
    for (const auto& m : c->docs) {
      std::vector<std::string> signatures;
      if (m.function)
        for (const auto& o : m.function->overloads) signatures.push_back(o->Signature());
      if (m.property) {
        if (m.property->get) signatures.push_back(m.property->get->Signature());
        if (m.property->set) signatures.push_back(m.property->set->Signature());
      }
      for (const std::string& sig : signatures)
        if (NamesAnUnregisteredType(sig)) bad.push_back(c->name + "." + m.name + sig);
    }
  EXPECT_EQ(bad, Names{});
}

// The slots themselves, over functions of the test's own.
int gCalls = 0;
void CountingAudio(lua_State* L) {
  ++gCalls;
  BindAudio(L);
}
void RegistersNothing(lua_State*) { ++gCalls; }

TEST_F(ExportedClassList, ASlotRunsItsFunctionOnceAndTellsWhenItRegisteredNothing) {
  struct Case {
    const char* what;
    std::vector<BindCustom::Provided> provided;
    int calls;
    const char* failure;  // "" for none
  };
  const std::vector<Case> cases = {
      {"a group named twice runs once", {{"ZV.AudioManager", CountingAudio}, {"ZV.DefaultAudioManager", CountingAudio}}, 1, ""},
      {"a class already there is not registered again", {{"ZV.TimerManager", RegistersNothing}}, 0, ""},
      {"a function that registers nothing is named", {{"ZV.Util.VFS", RegistersNothing}}, 1, "ZV.Util.VFS"},
  };
  const auto saved = BindCustom::Registrations();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vd::testing::ResetHost();
    L = vd::lua::CreateMainState();
    for (const auto& r : Exports::EngineBindList()) r(L);
    for (const auto& r : Exports::FoundationBindList()) r(L);  // ZV.TimerManager is there already
    BindCustom::SetRegistrations(c.provided);
    gCalls = 0;
    std::string failure;
    for (const auto& slot : BindCustom::GetBindList()) {
      std::string error;
      if (!vd::lua::RunProtected(L, slot, &error)) failure += error;
    }
    EXPECT_EQ(gCalls, c.calls);
    if (*c.failure)
      EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
    else
      EXPECT_EQ(failure, "");
  }
  BindCustom::SetRegistrations(saved);
}

}  // namespace
}  // namespace ZV::Script::test
