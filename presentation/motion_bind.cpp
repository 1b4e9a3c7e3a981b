// The motion classes offered to scripts.
#include "presentation/motion_bind.h"

#include "platform/lua/bind_support.h"
#include "presentation/billboards.h"
#include "presentation/sheet4_anim.h"
#include "presentation/zv_animator.h"
#include "presentation/zv_animator_extension.h"

namespace ZV::Script {

// Each enum is registered before the class whose members use it, and each base before its derived
// classes: Sheet4Anim has to come before Sheet4Image and Sheet4SpriteRenderer, which name it as
// their base.
void BindMotion(lua_State* L) {
  using vd::anim::MotionStateInfo;
  using vd::anim::ParameterType;
  using vd::anim::StateAnimator;
  using vd::lua::Class;
  using vd::lua::Defaults;
  // Scripts pass these values to the three-argument HasParameter below.
  vd::lua::Enum<ParameterType>(L, "vd.MotionParameterType",
                               {{"Float", ParameterType::Float},
                                {"Int", ParameterType::Int},
                                {"Bool", ParameterType::Bool},
                                {"Trigger", ParameterType::Trigger}});
  // The default constructor and writable fields let a script make a state record of its own and
  // fill it in.
  Class<MotionStateInfo>(L, "vd.MotionStateInfo")
      .Constructor<>()
      .Field("fullPathHash", &MotionStateInfo::fullPathHash)
      .Field("shortNameHash", &MotionStateInfo::shortNameHash)
      .Field("normalizedTime", &MotionStateInfo::normalizedTime)
      .Field("length", &MotionStateInfo::length)
      .Field("loop", &MotionStateInfo::loop);
  using A = StateAnimator;
  // Parameter calls and Play are each registered twice under one name, taking either a text or an
  // integer hash; the lambdas pick the matching C++ overload. A script that sets a parameter often
  // can call StringToHash once and keep the number, since an integer argument is taken as a hash.
  // Play fills its missing trailing arguments from Defaults, so Play("Run") becomes Play("Run",
  // -1, 0.0).
  Class<A, vd::Component>(L, "vd.StateAnimator")
      .Static("StringToHash", [](std::string_view name) { return vd::anim::NameHash(name); })
      .Method("SetFloat", [](A& a, std::string_view n, float v) { a.SetFloat(n, v); })
      .Method("SetFloat", [](A& a, int32_t h, float v) { a.SetFloat(h, v); })
      .Method("GetFloat", [](A& a, std::string_view n) { return a.GetFloat(n); })
      .Method("GetFloat", [](A& a, int32_t h) { return a.GetFloat(h); })
      .Method("SetInteger", [](A& a, std::string_view n, int v) { a.SetInteger(n, v); })
      .Method("SetInteger", [](A& a, int32_t h, int v) { a.SetInteger(h, v); })
      .Method("GetInteger", [](A& a, std::string_view n) { return a.GetInteger(n); })
      .Method("GetInteger", [](A& a, int32_t h) { return a.GetInteger(h); })
      .Method("SetBool", [](A& a, std::string_view n, bool v) { a.SetBool(n, v); })
      .Method("SetBool", [](A& a, int32_t h, bool v) { a.SetBool(h, v); })
      .Method("GetBool", [](A& a, std::string_view n) { return a.GetBool(n); })
      .Method("GetBool", [](A& a, int32_t h) { return a.GetBool(h); })
      .Method("SetTrigger", [](A& a, std::string_view n) { a.SetTrigger(n); })
      .Method("SetTrigger", [](A& a, int32_t h) { a.SetTrigger(h); })
      .Method("ResetTrigger", [](A& a, std::string_view n) { a.ResetTrigger(n); })
      .Method("ResetTrigger", [](A& a, int32_t h) { a.ResetTrigger(h); })
      .Method("Play", [](A& a, std::string_view n, int layer, float t) { a.Play(n, layer, t); }, Defaults(-1, 0.0f))
      .Method("Play", [](A& a, int32_t h, int layer, float t) { a.Play(h, layer, t); }, Defaults(-1, 0.0f))
      .Method("GetCurrentStateInfo", &A::GetCurrentStateInfo)
      .Method("GetNextStateInfo", &A::GetNextStateInfo)
      .Method("IsInTransition", &A::IsInTransition)
      .Property("layerCount", &A::layerCount);
  using ZV::Animation::ZVAnimator;
  using ZV::Animation::ZVAnimatorData;
  // Length and mode are read-only, as they belong to the data asset and not to the animator
  // playing it.
  Class<ZVAnimatorData, vd::Asset>(L, "ZV.Animation.ZVAnimatorData")
      .ReadOnlyField("length", &ZVAnimatorData::length)
      .ReadOnlyField("mode", &ZVAnimatorData::mode);
  // animatorData has a getter only. A script replaces it through ApplyNewAnimatorData, which comes
  // in two forms: one takes a resource path, the other an asset already in hand.
  Class<ZVAnimator, vd::Component>(L, "ZV.Animation.ZVAnimator")
      .Field("randomOffset", &ZVAnimator::randomOffset)
      .Field("time", &ZVAnimator::time)
      .Property("animatorData", [](ZVAnimator& a) { return a.animatorData; })
      .Method("ApplyNewAnimatorData", [](ZVAnimator& a, std::string_view resourcePath) {
        // This form loads through vd::Resources, so the path must be one that vd::Resources knows;
        // the load happens inside the call.
        a.ApplyNewAnimatorData(vd::Resources::Load<ZVAnimatorData>(resourcePath));
      })
      // A data asset the script loaded (from content bundles, through the resource manager).
      .Method("ApplyNewAnimatorData", [](ZVAnimator& a, std::shared_ptr<ZVAnimatorData> data) {
        // Moves only the lambda's own pointer on to the animator, which spares a reference count
        // change.
        a.ApplyNewAnimatorData(std::move(data));
      });
  using ZV::Animation::Sheet4Anim;
  using ZV::Animation::Sheet4AnimData;
  // Needed by the animType field of Sheet4Anim below.
  vd::lua::Enum<Sheet4Anim::Sheet4AnimType>(L, "ZV.Animation.Sheet4Anim.Sheet4AnimType",
                                            {{"Once", Sheet4Anim::Sheet4AnimType::Once},
                                             {"Loop", Sheet4Anim::Sheet4AnimType::Loop}});
  // Unlike ZVAnimatorData this is no asset: a script can construct one, fill in the sprites and
  // flips, and assign it to a component's animData.
  Class<Sheet4AnimData>(L, "ZV.Animation.Sheet4AnimData")
      .Constructor<>()
      .Field("sprites", &Sheet4AnimData::sprites)
      .Field("flipX", &Sheet4AnimData::flipX)
      .Field("flipY", &Sheet4AnimData::flipY);
  // The kind, the data and the interval can be changed while the component lives, but index is
  // only readable, so a script can follow the playback position and not set it.
  Class<Sheet4Anim, vd::Component>(L, "ZV.Animation.Sheet4Anim")
      .Field("animType", &Sheet4Anim::animType)
      .Field("animData", &Sheet4Anim::animData)
      .Field("interval", &Sheet4Anim::interval)
      .ReadOnlyField("index", &Sheet4Anim::index)
      .Method("ResetStatus", &Sheet4Anim::ResetStatus);
  // Everything bound on Sheet4Anim is inherited here, so only the one extra field is listed.
  Class<ZV::Animation::Sheet4Image, Sheet4Anim>(L, "ZV.Animation.Sheet4Image")
      .Field("needSetActive", &ZV::Animation::Sheet4Image::needSetActive);
  // Adds no members; the registration gives scripts the type's name and its link to Sheet4Anim.
  Class<ZV::Animation::Sheet4SpriteRenderer, Sheet4Anim>(L, "ZV.Animation.Sheet4SpriteRenderer");
  using E = ZVAnimatorExtension;
  // These are free-standing helpers and not methods of the animator: the animator is passed as the
  // first argument of HasParameter. Its two forms differ by argument count, the longer one also
  // handing over the expected parameter type.
  Class<E>(L, "ZVAnimatorExtension")
      .Static("HasParameter", [](const A* a, int32_t h) { return E::HasParameter(a, h); })
      .Static("HasParameter", [](const A* a, int32_t h, ParameterType t) { return E::HasParameter(a, h, t); })
      .Static("GetLogicalAnimatorStateInfo", &E::GetLogicalAnimatorStateInfo)
      .Static("GetEntryClipNameHash", &E::GetEntryClipNameHash)
      .Static("ClearData", &E::ClearData);
  using ZV::Animation::SimpleBillboard;
  // Both billboard enums serve the type and axis fields of the class registered after them.
  vd::lua::Enum<SimpleBillboard::BillboardType>(L, "ZV.Animation.SimpleBillboard.BillboardType",
                                                {{"CameraFacing", SimpleBillboard::BillboardType::CameraFacing},
                                                 {"CameraPosition", SimpleBillboard::BillboardType::CameraPosition}});
  vd::lua::Enum<SimpleBillboard::BillboardAxis>(L, "ZV.Animation.SimpleBillboard.BillboardAxis",
                                                {{"Arbitrary", SimpleBillboard::BillboardAxis::Arbitrary},
                                                 {"LocalX", SimpleBillboard::BillboardAxis::LocalX},
                                                 {"LocalY", SimpleBillboard::BillboardAxis::LocalY}});
  // The component keeps the camera's transform in a handle, while scripts deal in plain Transform
  // pointers; the getter unwraps the handle and the setter stores the pointer back, with nil
  // clearing it. The other members are plain values that can be bound directly.
  Class<SimpleBillboard, vd::Component>(L, "ZV.Animation.SimpleBillboard")
      .Property(
          "cameraToFace", [](SimpleBillboard& b) { return b.cameraToFace.get(); },
          [](SimpleBillboard& b, vd::Transform* t) { b.cameraToFace = t; })
      .Field("inverseDirection", &SimpleBillboard::inverseDirection)
      .Field("updateInterval", &SimpleBillboard::updateInterval)
      .Field("type", &SimpleBillboard::type)
      .Field("axis", &SimpleBillboard::axis);
}

}  // namespace ZV::Script
