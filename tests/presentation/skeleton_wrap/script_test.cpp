// The runtime and the handles as scripts see them: components, skeleton, bones, state, entries
// and the state's event callback; SkeletonWrap and SkeletonEntry.
#include "tests/script_host/script_exports/exports_fixture.h"

#include "platform/lua/skeleton_bind.h"
#include "tests/presentation/skeleton_wrap/wrap_fixture.h"

namespace ZV::Script::test {
namespace {

using vd::skel::AnimatedSkeletonRenderer;
using vd::skel::SkeletonWrap;

// The wrap is a singleton and would carry cached entries from one test to the next, so it is reset
// on both sides. It is reset after the base SetUp and before the base TearDown, while the host is
// up.
class SkeletonScript : public ExportsTest {
 protected:
  void SetUp() override {
    ExportsTest::SetUp();
    SkeletonWrap::ResetSingleton();
  }
  void TearDown() override {
    SkeletonWrap::ResetSingleton();
    ExportsTest::TearDown();
  }
  AnimatedSkeletonRenderer* Hero() {
    auto* r = vd::SceneObject::Create("hero")->AddComponent<AnimatedSkeletonRenderer>();
    r->SetSkeletonDataAsset(vd::skel::testing::DataAsset());
    return r;
  }
};

TEST_F(SkeletonScript, TheRuntimeThroughItsHandles) {
  auto* r = Hero();
  SetGlobal("hero", r);
  // Names assigned without local are globals and stay for the later chunks and Eval calls: heard
  // is read from C++ below. The writes go to the live C++ objects, which the checks after the
  // script confirm.
  Run(R"(
    assert(getmetatable(hero) ~= nil)
    local sk = hero.skeleton
    assert(sk.valid and sk.boneCount == 2 and sk.skinName == nil)
    sk.ScaleX = -1
    local tip = sk:FindBone("tip")
    assert(tip.name == "tip" and tip.parent.name == "root" and sk:FindBone("nope") == nil)
    tip.rotation = 30
    sk:SetSkin("gold")
    assert(sk.skinName == "gold")
    local state = hero.state
    local e = state:SetAnimation(0, "run", false)
    assert(e.valid and e.animationName == "run" and e.TrackIndex == 0 and e.Loop == false)
    e.TimeScale = 1.5
    assert(state:GetCurrent(0).TimeScale == 1.5 and state:GetCurrent(5) == nil)
    heard = {}
    state:SetEventCallback(function(animation, event) heard[#heard + 1] = animation .. ":" .. event end)
  )");
  EXPECT_EQ(r->GetSkeleton()->ScaleX(), -1.0f);
  EXPECT_EQ(r->GetSkeleton()->FindBone("tip")->rotation, 30.0f);
  // The callback runs before the state's listeners.
  std::vector<std::string> order;
  // Looks at the script's own list from inside the listener: an entry already there means the
  // callback ran first.
  r->State()->AddListener([&](vd::skel::NoticeType type, vd::skel::TrackEntry&, const vd::skel::Event*) {
    if (type == vd::skel::NoticeType::Event) order.push_back(Eval("#heard").As<int>() > 0 ? "after" : "before");
  });
  vd::Engine::Get().StepFrame(0.2f);  // 0.3 s of the clip: the event at 0.25
  EXPECT_EQ(Eval("heard[1]").As<std::string>(), "run:step");
  // The clip's second event, at 0.5 s, is not reached by 0.3 s, so exactly one notice arrives.
  ASSERT_EQ(order.size(), 1u);
  EXPECT_EQ(order[0], "after");
  // A stale entry handle answers false and refuses members; so do handles of a destroyed component.
  Run(R"(
    local state = hero.state
    old = state:GetCurrent(0)
    state:ClearTracks()
    assert(old.valid == false)
    local ok, err = pcall(function() return old.TrackTime end)
    assert(not ok and err:find("track entry is gone"))
    sk = hero.skeleton
    bone = sk:FindBone("root")
    st = state
  )");
  // The handles sk, bone and st were left in globals on purpose, so they outlive the component.
  // Asking such a handle whether it is valid still answers, while reading a member raises an error
  // that pcall catches.
  vd::Object::DestroyImmediate(r);
  Run(R"(
    assert(sk.valid == false and bone.valid == false and st.valid == false)
    local ok, err = pcall(function() return bone.x end)
    assert(not ok and err:find("bone is gone"))
  )");
}

TEST_F(SkeletonScript, TheEventCallbackIsReleasedWithTheState) {
  auto* r = Hero();
  SetGlobal("hero", r);
  // The watch table holds its values weakly, and keep is local to this chunk. Once the chunk ends,
  // only the callback's closure keeps that table alive, so watch[1] tells whether the callback is
  // still held.
  Run(R"(
    local keep = {}
    watch = setmetatable({}, {__mode = "v"})
    watch[1] = keep
    hero.state:SetEventCallback(function() return keep end)
    hero.state:SetAnimation(0, "run", false)
  )");
  // Collected twice so that whatever finalizers release in the first pass can go in the second.
  // The value must survive here, because the state still owns the callback.
  Run("collectgarbage() collectgarbage() assert(watch[1] ~= nil)");
  vd::Object::DestroyImmediate(r);
  Run("collectgarbage() collectgarbage() assert(watch[1] == nil)");
}

TEST_F(SkeletonScript, HandlesFromTheWrap) {
  auto* r = Hero();
  SetGlobal("go", r->sceneObject());
  SetGlobal("bare", vd::SceneObject::Create("bare"));
  // PlayAnimation answers the clip's length, 2, and its -1 becomes the horizontal scale that
  // GetFaceID reports. PlayAnimationOnTrack answers 0 because the same clip is still running on
  // track 0. GetEntrySkinName raises an error since no skin was set. After DropEntry the handle
  // remains usable but is empty, and its calls answer 0.
  Run(R"(
    local wrap = vd.Skel.SkeletonWrap.GetSingleton()
    local entry = wrap:GetSkeletonComponent(go)
    assert(entry == wrap:GetSkeletonComponent(go, false))
    assert(entry.Entry ~= nil and entry.CharacterID == 0)
    entry.CharacterID = 7
    assert(entry:PlayAnimation("idle_b", true, -1, 1) == 2)
    assert(entry:GetFaceID() == -1)
    assert(entry:PlayAnimationOnTrack("idle_b", true, 0, 1, 1) == 0)
    assert(entry:GetRandomAnimationName("zzz") == "")
    entry:SetSlotsColor("body", "FF0000", 0.5)
    assert(entry:GetBone("tip").name == "tip" and entry:GetBone("nope") == nil)
    assert(entry:GetRotateMix() == 0)
    local ok, err = pcall(function() entry:GetEntrySkinName() end)
    assert(not ok and err:find("GetEntrySkinName"))
    assert(wrap:MakeAtlas("Skins/none.png") == nil)
    assert(entry.MakeAttachment == nil)
    wrap:DropEntry(go)
    assert(entry.Entry == nil and entry:PlayAnimation("idle_a", true, 1, 1) == 0)
    assert(wrap:GetSkeletonComponent(bare) == nil)
  )");
  // Dropping the entry emptied only the handle; the component keeps its skeleton and the colour
  // set from the script.
  EXPECT_EQ(r->GetSkeleton()->FindSlot("body")->color, (vd::Color{1, 0, 0, 0.5f}));
}

}  // namespace
}  // namespace ZV::Script::test
