// vd.Skel.SkeletonWrap and vd.Skel.SkeletonEntry offered to scripts (MakeAttachment stays C++).
#include <memory>
#include <optional>
#include <string>

#include "foundation/text.h"
#include "platform/lua/bind_support.h"
#include "platform/lua/skeleton_bind.h"
#include "presentation/presentation_bind.h"
#include "presentation/skeleton_wrap.h"

namespace ZV::Script {

namespace {
// The camera a script names: a camera component, or the camera of a scene object.
vd::render::Camera* CameraOf(vd::Object* viewer) {
  // A none viewer is settled before the casts; OnCutImage then receives a null camera.
  if (vd::IsNone(viewer)) return nullptr;
  // The camera cast comes before the general component case; there, a camera would be looked up
  // again through its object, and on an object holding several the lookup might answer a different
  // one.
  if (auto* c = dynamic_cast<vd::render::Camera*>(viewer)) return c;
  if (auto* go = dynamic_cast<vd::SceneObject*>(viewer)) return go->GetComponent<vd::render::Camera>();
  // Another component on the same object works as a viewer too: it stands for its scene object.
  if (auto* c = dynamic_cast<vd::Component*>(viewer)) return c->sceneObject()->GetComponent<vd::render::Camera>();
  return nullptr;
}
}  // namespace

// Methods taking std::string_view are bound through lambdas with const std::string& parameters, so
// each view points into a string that lives only for the call. Anything that outlasts the call has
// to copy the text.
void BindSkeletonWrap(lua_State* L) {
  using vd::lua::Class;
  using vd::skel::BoneHandle;
  using vd::skel::SkeletonEntry;
  using vd::skel::SkeletonWrap;
  using W = SkeletonWrap;
  using E = SkeletonEntry;
  using vd::SceneObject;

  // Assigning Entry only swaps the weak component reference: the flip material and the cached
  // attachments stay as they were. SetNewData is the separate way in for a new component.
  Class<E>(L, "vd.Skel.SkeletonEntry")
      .Constructor<vd::Component*>()
      .Property("Entry", [](E& e) { return e.Entry(); }, [](E& e, vd::Component* c) { e.SetEntry(c); })
      .Field("CharacterID", &E::CharacterID)
      .Method("SetNewData", [](E& e, vd::Component* c) { e.SetNewData(c); })
      .Method("Clear", &E::Clear)
      .Method("SwapSkeletonSlot", [](E& e, const std::string& slot, const std::string& region) { e.SwapSkeletonSlot(slot, region); })
      .Method("SetSkeletonSkin",
              [](E& e, const std::string& slots, const std::string& res, const std::string& path, const std::string& skin) {
                // The skin name is the one argument a script may leave out here; Defaults fills it
                // in.
                e.SetSkeletonSkin(slots, res, path, skin);
              },
              vd::lua::Defaults(std::string()))
      .Method("ClearAllSlot", &E::ClearAllSlot)
      .Method("ClearSlot", [](E& e, const std::string& slots) { e.ClearSlot(slots); })
      .Method("SetRenderQueue", &E::SetRenderQueue)
      .Method("AttachSkin",
              [](E& e, const std::string& slots, const std::string& config, const std::string& path, const std::string& skin) {
                e.AttachSkin(slots, config, path, skin);
              },
              vd::lua::Defaults(std::string()))
      .Method("PerViewSkin", &E::PerViewSkin)
      .Method("SkeletonSpeed", &E::SkeletonSpeed)
      .Method("GetRandomAnimationName", [](E& e, const std::string& filter) { return e.GetRandomAnimationName(filter); })
      .Method("PlayAnimation",
              [](E& e, const std::string& name, bool loop, int sx, int sy) { return e.PlayAnimation(name, loop, sx, sy); })
      .Method("SetAnimationStart", [](E& e, const std::string& name, float start) { return e.SetAnimationStart(name, start); })
      .Method("PlayAnimationOnTrack",
              [](E& e, const std::string& name, bool loop, int track, int sx, int sy) {
                // The track comes before the two scales, unlike PlayAnimation, where the scales
                // follow loop directly: ("run", true, 1, -1, 1) means track 1, scaleX -1, scaleY
                // 1.
                return e.PlayAnimationOnTrack(name, loop, track, sx, sy);
              })
      .Method("GetBone",
              [](E& e, const std::string& name) -> std::optional<BoneHandle> {
                // The raw bone pointer is used only inside this call, to read its index, and is
                // not given to the script.
                vd::skel::Bone* bone = e.GetBone(name);
                // Entry() answers a plain Component, and the handle needs the skeleton's shared
                // pointer. The cast also gives null when the component is gone.
                auto* c = dynamic_cast<vd::skel::SkeletonComponent*>(e.Entry());
                if (!bone || !c) return std::nullopt;
                // The handle is built from the shared skeleton and the bone's index instead of a
                // bone address.
                return BoneHandle(c->SkeletonShared(), bone->Data().index);
              })
      .Method("AddToBone", [](E& e, vd::Component* other, const std::string& name) { e.AddToBone(other, name); })
      .Method("RemoveFromBone", [](E& e, vd::Component* other, const std::string& name) { e.RemoveFromBone(other, name); })
      .Method("GetRotateMix", &E::GetRotateMix)
      .Method("SetBoneRotation", &E::SetBoneRotation)
      .Method("PlayTrackAnimation",
              [](E& e, const std::string& name, bool loop, float total, float duration, int track, float t) {
                // The track sits between duration and t: ("walk", false, 2, 0.5, 1, 0.25) gives
                // totalTime 2, duration 0.5, track 1, t 0.25.
                return e.PlayTrackAnimation(name, loop, total, duration, track, t);
              })
      .Method("AtStartPlayAnimation", [](E& e, const std::string& name, int track) { return e.AtStartPlayAnimation(name, track); })
      .Method("SetOrder", [](E& e, const std::string& layer, int order) { e.SetOrder(layer, order); })
      .Method("SetSlotsColor",
              [](E& e, const std::string& slots, const std::string& color, vd::lua::Value alpha) {
                // The alpha is read as a decimal number: a number or a text of one.
                std::string text;
                // SetSlotsColor parses alpha from text, so numbers are turned into text first:
                // integer 1 becomes "1", while a string passes unchanged. Other kinds, such as a
                // boolean or a table, leave the text empty, which is not a number.
                if (alpha.kind() == vd::lua::Value::Kind::Integer) text = std::to_string(alpha.As<int64_t>());
                else if (alpha.kind() == vd::lua::Value::Kind::Number) text = ZV::Text::FromDouble(alpha.As<double>());
                else if (alpha.kind() == vd::lua::Value::Kind::String) text = alpha.As<std::string>();
                e.SetSlotsColor(slots, color, text);
              })
      .Method("SetEntrySkin", [](E& e, const std::string& name) { e.SetEntrySkin(name); })
      .Method("GetEntrySkinName", &E::GetEntrySkinName)
      .Method("GetFaceID", &E::GetFaceID)
      .Method("OnCutImage",
              [](E& e, vd::Object* viewer, float scale, vd::Vector3 center, vd::lua::LuaFunction action) {
                // The capture runs as a routine and can finish after this call returns, so the Lua
                // function is moved into the callback and not referred to from there.
                e.OnCutImage(CameraOf(viewer), scale, center, ToCallback<E::CutAction>(std::move(action)));
              },
              NoFunction())
      .Method("SetAnimationReset", &E::SetAnimationReset);
  // GetSingleton hands the script a copy of the shared pointer, so a script that keeps it holds
  // the old instance alive across ResetSingleton, apart from the one made next. The two
  // GetSkeletonComponent bindings share a name and differ by the graphic argument.
  Class<W>(L, "vd.Skel.SkeletonWrap")
      .Static("GetSingleton", [] { return SkeletonWrap::GetSingletonShared(); })
      .Method("GetSkeletonComponent", [](W& w, SceneObject* go, bool graphic) { return w.GetSkeletonComponent(go, graphic); })
      .Method("GetSkeletonComponent", [](W& w, SceneObject* go) { return w.GetSkeletonComponent(go); })
      .Method("DropEntry", [](W& w, SceneObject* go) { w.DropEntry(go); })
      .Method("ClearAllCache", &W::ClearAllCache)
      .Method("MakeAtlas",
              [](W& w, const std::string& path) -> std::optional<std::string> {
                // Regions are not script objects: the answer is the packed path, or nil.
                auto region = w.MakeAtlas(path);
                if (!region) return std::nullopt;
                // The name is copied into the answer, so the script's string does not depend on
                // the region's lifetime.
                return region->name;
              })
      .Method("SetAlpha", [](W& w, SceneObject* go, float alpha) { w.SetAlpha(go, alpha); });

}

}  // namespace ZV::Script
