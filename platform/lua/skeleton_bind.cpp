// The skeletal-animation runtime's classes for scripts, under "vd.Skel".
#include "platform/lua/skeleton_bind.h"

#include <optional>
#include <string>

#include "platform/lua/bind_support.h"
#include "platform/skeleton/skeleton_graphic.h"
#include "platform/skeleton/skeleton_renderer.h"

namespace vd::skel {

// The returned shared pointer keeps the skeleton alive while the caller uses it, even if the
// component lets go of it meanwhile. Callers that make several calls should store it instead of
// calling Require each time.
std::shared_ptr<Skeleton> SkeletonHandle::Require() const {
  auto s = skeleton_.lock();
  if (!s) throw lua::Error("vd.Skel.Skeleton: the skeleton is gone");
  return s;
}

// Looks the bone up by index on each call instead of keeping a pointer. A default handle has index
// -1 and yields null, as does index 5 in a skeleton of 5 bones. The local lock ends on return, so
// the pointer is good only while something else owns the skeleton; use it at once and do not store
// it.
Bone* BoneHandle::Get() const {
  auto s = skeleton_.lock();
  if (!s || index_ < 0 || index_ >= static_cast<int>(s->Bones().size())) return nullptr;
  return &s->Bones()[static_cast<std::size_t>(index_)];
}

// Turns the null from Get into a script error. The reference has the same short life as that
// pointer.
Bone& BoneHandle::Require() const {
  Bone* b = Get();
  if (!b) throw lua::Error("vd.Skel.Bone: the bone is gone");
  return *b;
}

// Works as SkeletonHandle::Require does, for the animation state: the caller shares ownership for
// as long as it holds the result.
std::shared_ptr<AnimationState> StateHandle::Require() const {
  auto s = state_.lock();
  if (!s) throw lua::Error("vd.Skel.AnimationState: the animation state is gone");
  return s;
}

// The state is asked first because the entry belongs to it. Only when the state lives is entry_
// consulted, which gives null once the entry has been reused.
TrackEntry* TrackEntryHandle::Get() const {
  if (state_.expired()) return nullptr;
  return entry_.Get();
}

// Used by the script members that need a live entry; valid calls Get instead, so that it can
// answer false without raising.
TrackEntry& TrackEntryHandle::Require() const {
  TrackEntry* e = Get();
  if (!e) throw lua::Error("vd.Skel.TrackEntry: the track entry is gone");
  return *e;
}

}  // namespace vd::skel

namespace ZV::Script {

namespace {

using namespace vd::skel;
using vd::lua::Class;
using vd::lua::Defaults;

// A null entry becomes nullopt, so that scripts get no handle at all instead of one that is
// already dead. The state is passed along because the handle must watch its lifetime as well as
// the entry's.
std::optional<TrackEntryHandle> EntryOf(const std::shared_ptr<AnimationState>& state, TrackEntry* e) {
  if (!e) return std::nullopt;
  return TrackEntryHandle(state, e);
}

// Keeps the bone's index from its data, not its address, which BoneHandle::Get later uses to find
// it in Bones(). The skeleton passed must therefore be the one that owns the bone. A null bone,
// such as the parent of the root, gives nullopt.
std::optional<BoneHandle> BoneOf(const std::shared_ptr<Skeleton>& s, const Bone* b) {
  if (!b) return std::nullopt;
  return BoneHandle(s, b->Data().index);
}

// Registers the four handle types. In each class valid tests the weak pointer without raising, and
// the other members go through Require, so a script that keeps a handle across frames should test
// valid first.
void BindHandles(lua_State* L) {
  // Setting a position, scale or color changes the skeleton's own fields at once.
  // UpdateWorldTransform is bound separately, and none of these setters calls it.
  Class<SkeletonHandle>(L, "vd.Skel.Skeleton")
      .Property("valid", [](SkeletonHandle& h) { return h.Lock() != nullptr; })
      .Property("x", [](SkeletonHandle& h) { return h.Require()->x; }, [](SkeletonHandle& h, float v) { h.Require()->x = v; })
      .Property("y", [](SkeletonHandle& h) { return h.Require()->y; }, [](SkeletonHandle& h, float v) { h.Require()->y = v; })
      .Property("ScaleX", [](SkeletonHandle& h) { return h.Require()->ScaleX(); },
                [](SkeletonHandle& h, float v) { h.Require()->SetScaleX(v); })
      .Property("ScaleY", [](SkeletonHandle& h) { return h.Require()->ScaleY(); },
                [](SkeletonHandle& h, float v) { h.Require()->SetScaleY(v); })
      .Property("color", [](SkeletonHandle& h) { return h.Require()->color; },
                [](SkeletonHandle& h, vd::Color c) { h.Require()->color = c; })
      .Property("boneCount", [](SkeletonHandle& h) { return static_cast<int>(h.Require()->Bones().size()); })
      .Property("skinName",
                [](SkeletonHandle& h) -> std::optional<std::string> {
                  // Held in a local so that both GetSkin calls see the same living skeleton.
                  auto s = h.Require();
                  // With no skin set there is no name to read, so the script gets an absent value
                  // instead of a call through null.
                  if (!s->GetSkin()) return std::nullopt;
                  return s->GetSkin()->Name();
                })
      .Property("RootBone", [](SkeletonHandle& h) {
        // The same shared pointer serves the lookup and the handle, which ties the bone to the
        // skeleton it was found in.
        auto s = h.Require();
        return BoneOf(s, s->RootBone());
      })
      .Method("FindBone", [](SkeletonHandle& h, std::string_view name) {
        // An unknown name gives no handle, so scripts must check the result before using it.
        auto s = h.Require();
        return BoneOf(s, s->FindBone(name));
      })
      .Method("HasSlot", [](SkeletonHandle& h, std::string_view name) { return h.Require()->FindSlot(name) != nullptr; })
      .Method("SetSkin", [](SkeletonHandle& h, std::string_view name) { h.Require()->SetSkin(name); })
      .Method("SetAttachment", [](SkeletonHandle& h, std::string_view slot, std::optional<std::string_view> attachment) {
        // The script may leave the attachment out. It then goes on as an empty view, because
        // SetAttachment is given a name and not an optional.
        h.Require()->SetAttachment(slot, attachment.value_or(std::string_view{}));
      })
      .Method("SetToSetupPose", [](SkeletonHandle& h) { h.Require()->SetToSetupPose(); })
      .Method("SetBonesToSetupPose", [](SkeletonHandle& h) { h.Require()->SetBonesToSetupPose(); })
      .Method("SetSlotsToSetupPose", [](SkeletonHandle& h) { h.Require()->SetSlotsToSetupPose(); })
      .Method("UpdateWorldTransform", [](SkeletonHandle& h) { h.Require()->UpdateWorldTransform(); });

  // Position, rotation and scale can be written, whereas the world values have getters only. The
  // parent property makes its handle from the same weak skeleton pointer, and gives no value for a
  // bone without a parent.
  Class<BoneHandle>(L, "vd.Skel.Bone")
      .Property("valid", [](BoneHandle& h) { return h.Get() != nullptr; })
      .Property("name", [](BoneHandle& h) { return h.Require().Data().name; })
      .Property("parent", [](BoneHandle& h) { return BoneOf(h.SkeletonWeak().lock(), h.Require().Parent()); })
      .Property("x", [](BoneHandle& h) { return h.Require().x; }, [](BoneHandle& h, float v) { h.Require().x = v; })
      .Property("y", [](BoneHandle& h) { return h.Require().y; }, [](BoneHandle& h, float v) { h.Require().y = v; })
      .Property("rotation", [](BoneHandle& h) { return h.Require().rotation; },
                [](BoneHandle& h, float v) { h.Require().rotation = v; })
      .Property("scaleX", [](BoneHandle& h) { return h.Require().scaleX; },
                [](BoneHandle& h, float v) { h.Require().scaleX = v; })
      .Property("scaleY", [](BoneHandle& h) { return h.Require().scaleY; },
                [](BoneHandle& h, float v) { h.Require().scaleY = v; })
      .Property("worldX", [](BoneHandle& h) { return h.Require().worldX; })
      .Property("worldY", [](BoneHandle& h) { return h.Require().worldY; })
      .Property("WorldRotationX", [](BoneHandle& h) { return h.Require().WorldRotationX(); })
      .Property("childCount", [](BoneHandle& h) { return static_cast<int>(h.Require().Children().size()); })
      .Method("LocalToWorld", [](BoneHandle& h, vd::Vector2 p) { return h.Require().LocalToWorld(p); })
      .Method("WorldToLocal", [](BoneHandle& h, vd::Vector2 p) { return h.Require().WorldToLocal(p); });

  // Timing members read and write the pooled entry directly. AnimationTime, MixTime, Duration and
  // IsComplete are given no setter, so scripts steer them only through the writable ones such as
  // TrackTime.
  Class<TrackEntryHandle>(L, "vd.Skel.TrackEntry")
      .Property("valid", [](TrackEntryHandle& h) { return h.Get() != nullptr; })
      .Property("animationName",
                [](TrackEntryHandle& h) {
                  // An entry may have no clip, so the pointer is tested before use and the name
                  // then reads as an empty string.
                  const auto& clip = h.Require().Animation();
                  return clip ? clip->Name() : std::string();
                })
      .Property("Duration",
                [](TrackEntryHandle& h) {
                  // The same test as for the name: without a clip the duration reads as 0 and no
                  // error is raised.
                  const auto& clip = h.Require().Animation();
                  return clip ? clip->Duration() : 0.0f;
                })
      .Property("TrackIndex", [](TrackEntryHandle& h) { return h.Require().TrackIndex(); })
      .Property("Loop", [](TrackEntryHandle& h) { return h.Require().Loop(); },
                [](TrackEntryHandle& h, bool v) { h.Require().SetLoop(v); })
      .Property("Delay", [](TrackEntryHandle& h) { return h.Require().Delay(); },
                [](TrackEntryHandle& h, float v) { h.Require().SetDelay(v); })
      .Property("TrackTime", [](TrackEntryHandle& h) { return h.Require().TrackTime(); },
                [](TrackEntryHandle& h, float v) { h.Require().SetTrackTime(v); })
      .Property("TimeScale", [](TrackEntryHandle& h) { return h.Require().TimeScale(); },
                [](TrackEntryHandle& h, float v) { h.Require().SetTimeScale(v); })
      .Property("AnimationStart", [](TrackEntryHandle& h) { return h.Require().AnimationStart(); },
                [](TrackEntryHandle& h, float v) { h.Require().SetAnimationStart(v); })
      .Property("AnimationEnd", [](TrackEntryHandle& h) { return h.Require().AnimationEnd(); },
                [](TrackEntryHandle& h, float v) { h.Require().SetAnimationEnd(v); })
      .Property("AnimationTime", [](TrackEntryHandle& h) { return h.Require().AnimationTime(); })
      .Property("MixDuration", [](TrackEntryHandle& h) { return h.Require().MixDuration(); },
                [](TrackEntryHandle& h, float v) { h.Require().SetMixDuration(v); })
      .Property("MixTime", [](TrackEntryHandle& h) { return h.Require().MixTime(); })
      .Property("IsComplete", [](TrackEntryHandle& h) { return h.Require().IsComplete(); });

  using EventCallback = AnimationState::EventCallback;
  // Methods that queue or start an animation return a handle to the new entry, which the script
  // can use to adjust its mix or time scale. Defaults(0.0f) fills the last parameter, so
  // AddAnimation(0, "walk", true) runs with a delay of 0.
  Class<StateHandle>(L, "vd.Skel.AnimationState")
      .Property("valid", [](StateHandle& h) { return h.Lock() != nullptr; })
      .Property("TimeScale", [](StateHandle& h) { return h.Require()->TimeScale(); },
                [](StateHandle& h, float v) { h.Require()->SetTimeScale(v); })
      .Property("TrackCount", [](StateHandle& h) { return h.Require()->TrackCount(); })
      .Method("SetAnimation",
              [](StateHandle& h, int track, std::string_view name, bool loop) {
                // The state stays locked in s until the handle is built, so the entry cannot lose
                // its owner between the call and EntryOf.
                auto s = h.Require();
                return EntryOf(s, s->SetAnimation(track, name, loop));
              })
      .Method("AddAnimation",
              [](StateHandle& h, int track, std::string_view name, bool loop, float delay) {
                auto s = h.Require();
                return EntryOf(s, s->AddAnimation(track, name, loop, delay));
              },
              Defaults(0.0f))
      .Method("SetEmptyAnimation",
              [](StateHandle& h, int track, float mix) {
                // mix has no default here, unlike the delay of the Add variants, so the script has
                // to give it.
                auto s = h.Require();
                return EntryOf(s, s->SetEmptyAnimation(track, mix));
              })
      .Method("AddEmptyAnimation",
              [](StateHandle& h, int track, float mix, float delay) {
                auto s = h.Require();
                return EntryOf(s, s->AddEmptyAnimation(track, mix, delay));
              },
              Defaults(0.0f))
      .Method("SetEmptyAnimations", [](StateHandle& h, float mix) { h.Require()->SetEmptyAnimations(mix); })
      .Method("ClearTrack", [](StateHandle& h, int track) { h.Require()->ClearTrack(track); })
      .Method("ClearTracks", [](StateHandle& h) { h.Require()->ClearTracks(); })
      .Method("GetCurrent",
              [](StateHandle& h, int track) {
                // A track with no current entry gives no handle, so scripts must test the result
                // before reading from it.
                auto s = h.Require();
                return EntryOf(s, s->GetCurrent(track));
              })
      .Method("SetEventCallback",
              [](StateHandle& h, vd::lua::LuaFunction fn) {
                // The Lua function is moved into an adapter of the callback type that the state
                // expects. NoFunction() supplies the argument when the script gives none.
                h.Require()->SetEventCallback(ToCallback<EventCallback>(std::move(fn)));
              },
              NoFunction());
}

// Registers the engine components that own the skeletons and states. Scripts reach the handles of
// BindHandles through their skeleton and state properties.
void BindComponents(lua_State* L) {
  // Written against SkeletonComponent so that the scene renderer and the UI graphic share it. A
  // component with no skeleton yet gives no value, and the handle made from SkeletonShared() holds
  // it only weakly.
  auto skeletonOf = [](SkeletonComponent& c) -> std::optional<SkeletonHandle> {
    if (!c.GetSkeleton()) return std::nullopt;
    return SkeletonHandle(c.SkeletonShared());
  };
  // The same pattern for the animation state, shared by AnimatedSkeletonRenderer and
  // SkeletonGraphic.
  auto stateOf = [](AnimationStateComponent& c) -> std::optional<StateHandle> {
    if (!c.State()) return std::nullopt;
    return StateHandle(c.StateShared());
  };
  // Registered ahead of AnimatedSkeletonRenderer, which names it as base and adds only the state
  // property.
  Class<SkeletonRenderer, vd::Component>(L, "vd.Skel.SkeletonRenderer")
      .Property("skeleton", [skeletonOf](SkeletonRenderer& r) { return skeletonOf(r); })
      .Property("sortingLayerName", &SkeletonRenderer::sortingLayerName,
                [](SkeletonRenderer& r, std::string name) { r.SetSortingLayerName(name); })
      .Property("sortingOrder", &SkeletonRenderer::sortingOrder, &SkeletonRenderer::SetSortingOrder);
  Class<AnimatedSkeletonRenderer, SkeletonRenderer>(L, "vd.Skel.AnimatedSkeletonRenderer")
      .Property("state", [stateOf](AnimatedSkeletonRenderer& r) { return stateOf(r); });
  // Derives from the UI Graphic and not from SkeletonRenderer, so it has to declare skeleton and
  // state itself.
  Class<SkeletonGraphic, vd::ui::Graphic>(L, "vd.Skel.SkeletonGraphic")
      .Property("skeleton", [skeletonOf](SkeletonGraphic& g) { return skeletonOf(g); })
      .Property("state", [stateOf](SkeletonGraphic& g) { return stateOf(g); })
      .Field("allowMultipleCanvasRenderers", &SkeletonGraphic::allowMultipleCanvasRenderers);
  // skeletonRenderer is kept as a vd::Ref, so the getter unwraps it to a plain pointer and the
  // setter wraps the script's object again. Setting boneName or the renderer does not call Follow
  // here.
  Class<BoneFollower, vd::Component>(L, "vd.Skel.BoneFollower")
      .Property("skeletonRenderer", [](BoneFollower& f) { return f.skeletonRenderer.get(); },
                [](BoneFollower& f, SkeletonRenderer* r) { f.skeletonRenderer = vd::Ref<SkeletonRenderer>(r); })
      .Field("boneName", &BoneFollower::boneName)
      .Field("followRotation", &BoneFollower::followRotation)
      .Method("Follow", &BoneFollower::Follow);
}

}  // namespace

// Handle classes come first because the component properties return them.
void BindSkeletonRuntime(lua_State* L) {
  BindHandles(L);
  BindComponents(L);
}

}  // namespace ZV::Script
