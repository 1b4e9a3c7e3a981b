/*
 * Samples a list of curves once per update and writes the values to the properties they name. Init
 * turns the slots of the data asset into appliers, parallel to the slots, with null where nothing
 * can be driven. ZVUpdate passes its time and those appliers to Apply, which lets the appliers
 * read their objects, feeds them the curve values and then lets them write back.
 * RegisterAnimatorTypes must fill the factory map before any Init, or the slots find no applier.
 */
#include "presentation/zv_animator.h"

#include <cmath>
#include <random>

#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/resources.h"
#include "platform/core/time.h"
#include "presentation/billboards.h"
#include "presentation/particle_system_preview.h"
#include "presentation/rotate_animation.h"
#include "presentation/sheet4_anim.h"

namespace ZV::Animation {

std::vector<std::string> ZVAnimatorData::typeCache;
std::vector<std::string> ZVAnimatorData::pathCache;
// Filled by RegisterAnimatorTypes. The transparent comparison lets GetProcessor look up a
// string_view without building a string.
std::map<std::string, std::unique_ptr<ZVAnimatorProcessor::IZVAnimatorProcessorFactory>, std::less<>>
    ZVAnimatorProcessor::ctors;

namespace {

// FNV-1a in 32 bits. It is constexpr so that the same function gives the case labels and the
// run-time value in PropertyOf; unsigned arithmetic makes the overflow wrap in a defined way.
constexpr uint32_t Hash(std::string_view s) {
  uint32_t h = 2166136261u;
  // The cast keeps bytes above 127 from being sign-extended, which would make the hash depend on
  // whether char is signed.
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

template <class P>
class Factory final : public ZVAnimatorProcessor::IZVAnimatorProcessorFactory {
 public:
  std::shared_ptr<ZVAnimatorProcessor> Create() override { return std::make_shared<P>(); }
};

}  // namespace

AnimatedProperty PropertyOf(std::string_view name) {
  using P = AnimatedProperty;
  struct Known {
    std::string_view text;
    P property;
  };
  // Equal hashes do not prove equal names, so the whole text is compared; an unknown name that
  // happens to collide gives None.
  auto check = [&](Known k) { return name == k.text ? k.property : P::None; };
  switch (Hash(name)) {
// Two listed names with the same hash would make duplicate case labels and stop the build, so a
// clash cannot slip in with a new entry.
#define VD_PROPERTY(text, p) \
  case Hash(text):           \
    return check({text, P::p});
    VD_PROPERTY("m_LocalPosition.x", PositionX)
    VD_PROPERTY("m_LocalPosition.y", PositionY)
    VD_PROPERTY("m_LocalPosition.z", PositionZ)
    VD_PROPERTY("m_LocalRotation.x", RotationX)
    VD_PROPERTY("m_LocalRotation.y", RotationY)
    VD_PROPERTY("m_LocalRotation.z", RotationZ)
    VD_PROPERTY("m_LocalRotation.w", RotationW)
    VD_PROPERTY("localEulerAnglesRaw.x", EulerX)
    VD_PROPERTY("localEulerAnglesRaw.y", EulerY)
    VD_PROPERTY("localEulerAnglesRaw.z", EulerZ)
    VD_PROPERTY("m_LocalScale.x", ScaleX)
    VD_PROPERTY("m_LocalScale.y", ScaleY)
    VD_PROPERTY("m_LocalScale.z", ScaleZ)
    VD_PROPERTY("m_IsActive", IsActive)
    VD_PROPERTY("InitialModule.startRotationX.scalar", StartRotationX)
    VD_PROPERTY("InitialModule.startRotationY.scalar", StartRotationY)
    VD_PROPERTY("InitialModule.startRotationZ.scalar", StartRotationZ)
#undef VD_PROPERTY
    default:
      return P::None;
  }
}

// ---------------------------------------------------------------- the data asset

void ZVAnimatorData::ReadFields(const vd::FieldReader& fields) {
  // Cleared first, so reading again replaces the slots; without an array of slots the list stays
  // empty.
  animatorData.clear();
  length = fields.Float("length", 1);
  mode = fields.Int("mode", 0);
  const auto& slots = fields.Raw("animatorData");
  if (!slots.is_array()) return;
  for (size_t i = 0; i < slots.size(); ++i) {
    const auto& s = slots[i];
    // Entries that are not objects are dropped, so later slots move up in animatorData. The
    // curve's label below still uses the index in the source array.
    if (!s.is_object()) continue;
    vd::FieldReader r(s);
    ZVAnimatorDataSlot slot;
    slot.path = r.String("path");
    slot.property = r.String("property");
    slot.type = r.String("type");
    slot.curve = vd::anim::Curve::FromJson(r.Raw("curve"), "\"" + name() + "\" slot " + std::to_string(i));
    animatorData.push_back(std::move(slot));
  }
}

// Appliers come back in slot order because Apply pairs them with the slots by index. For example,
// position x and y curves of one transform fill out[0] and out[1] with the same applier, which
// then writes the position once.
std::vector<std::shared_ptr<ZVAnimatorProcessor>> ZVAnimatorData::Init(vd::SceneObject* go) {
  std::vector<std::shared_ptr<ZVAnimatorProcessor>> out(animatorData.size());
  for (size_t i = 0; i < animatorData.size(); ++i) {
    const auto& slot = animatorData[i];
    typeCache.push_back(slot.type);
    pathCache.push_back(slot.path);
    bool shared = false;
    // The lists hold exactly the slots up to i, so j indexes both them and out. This depends on
    // both lists being empty on entry, hence the clearing at the end.
    for (size_t j = 0; j < i; ++j)
      if (typeCache[j] == slot.type && pathCache[j] == slot.path) {
        // A null result is shared too: when the first slot of a type and path found no target,
        // later ones do not search again.
        out[i] = out[j];
        shared = true;
        break;
      }
    if (!shared) {
      out[i] = ZVAnimatorProcessor::GetProcessor(slot.type);
      // An applier without its target is dropped here, so Apply skips the slot.
      if (out[i] && !out[i]->InitSceneObject(go, slot.path)) out[i] = nullptr;
    }
    // Runs for shared appliers as well, so one applier collects the needs of all its slots.
    if (out[i]) out[i]->InitProperty(slot.property);
  }
  typeCache.clear();
  pathCache.clear();
  return out;
}

float ZVAnimatorData::CurveTime(float time) const {
  // The negated comparison also catches a NaN length, which a plain length <= 0 would let through
  // to the division.
  if (!(length > 0) || !std::isfinite(length) || !std::isfinite(time)) return 0;
  // With length 2 and time 5, t is 2.5: mode 1 clamps it to 1 and returns 2, other modes keep 0.5
  // and return 1. Floor also wraps negative times forward, so -0.5 gives t = -0.25, then 0.75, and
  // returns 1.5.
  double t = double(time) / length;
  if (mode == 1)
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
  else
    t -= std::floor(t);
  return float(t * length);
}

// Works in three full passes because an applier may stand at several indexes: each must have read
// its object before the first value arrives and may write only after the last. When two slots name
// the same property of one applier, the later slot wins.
void ZVAnimatorData::Apply(float time, const std::vector<std::shared_ptr<ZVAnimatorProcessor>>& processors) const {
  float at = CurveTime(time);
  // Bounds both lists, since the appliers may have been built from a different number of slots.
  size_t n = std::min(processors.size(), animatorData.size());
  for (size_t i = 0; i < n; ++i)
    if (processors[i]) processors[i]->PreProcess();
  for (size_t i = 0; i < n; ++i)
    if (processors[i]) processors[i]->Process(animatorData[i].property, animatorData[i].curve.Evaluate(at));
  for (size_t i = 0; i < n; ++i)
    if (processors[i]) processors[i]->PostProcess();
}

// ---------------------------------------------------------------- appliers

std::shared_ptr<ZVAnimatorProcessor> ZVAnimatorProcessor::GetProcessor(std::string_view typeName) {
  auto it = ctors.find(typeName);
  if (it == ctors.end() || !it->second) return nullptr;
  return it->second->Create();
}

// The two flags let a shared applier be called once per slot yet run Prepare and Finish once per
// frame. Each method clears the other's flag, which arms the next half of the cycle.
void ZVAnimatorProcessor::PreProcess() {
  if (preprocessed) return;
  preprocessed = true;
  postprocessed = false;
  Prepare();
}

void ZVAnimatorProcessor::PostProcess() {
  if (postprocessed) return;
  postprocessed = true;
  preprocessed = false;
  Finish();
}

vd::Transform* ZVAnimatorProcessor::FindTransform(vd::SceneObject* go, const std::string& path) {
  if (vd::IsNone(go) || !go->transform()) return nullptr;
  return path.empty() ? go->transform() : go->transform()->Find(path);
}

bool ZVAnimatorTransformProcessor::InitSceneObject(vd::SceneObject* go, const std::string& path) {
  vd::Transform* t = FindTransform(go, path);
  if (!t) return false;
  transform = t;
  return true;
}

// Notes which groups of values the curves touch, so that Prepare reads and Finish writes only
// those and leaves the others to whoever else moves the object.
void ZVAnimatorTransformProcessor::InitProperty(const std::string& property) {
  using P = AnimatedProperty;
  switch (PropertyOf(property)) {
    case P::PositionX: case P::PositionY: case P::PositionZ: needPosition = true; break;
    case P::RotationX: case P::RotationY: case P::RotationZ: case P::RotationW: needRotation1 = true; break;
    case P::EulerX: case P::EulerY: case P::EulerZ: needRotation2 = true; break;
    case P::ScaleX: case P::ScaleY: case P::ScaleZ: needScale = true; break;
    default: break;
  }
}

// Starts from the object's present values, so components without a curve survive the write: with
// only a curve for position x, y and z are written back as they were read.
void ZVAnimatorTransformProcessor::Prepare() {
  vd::Transform* t = transform.get();
  pos = needPosition && t ? t->localPosition() : vd::Vector3{};
  rot1 = needRotation1 && t ? t->localRotation() : vd::Quaternion::identity();
  rot2 = needRotation2 && t ? t->localEulerAngles() : vd::Vector3{};
  scale = needScale && t ? t->localScale() : vd::Vector3{1, 1, 1};
}

void ZVAnimatorTransformProcessor::Process(const std::string& property, float value) {
  using P = AnimatedProperty;
  switch (PropertyOf(property)) {
    case P::PositionX: pos.x = value; break;
    case P::PositionY: pos.y = value; break;
    case P::PositionZ: pos.z = value; break;
    case P::RotationX: rot1.x = value; break;
    case P::RotationY: rot1.y = value; break;
    case P::RotationZ: rot1.z = value; break;
    case P::RotationW: rot1.w = value; break;
    case P::EulerX: rot2.x = value; break;
    case P::EulerY: rot2.y = value; break;
    case P::EulerZ: rot2.z = value; break;
    case P::ScaleX: scale.x = value; break;
    case P::ScaleY: scale.y = value; break;
    case P::ScaleZ: scale.z = value; break;
    case P::IsActive: {
      // Applied at once: a later slot of this frame already sees the object's new state.
      vd::Transform* t = transform.get();
      if (!t || !t->sceneObject()) break;
      bool active = value != 0;
      // Called only on a real change, so a constant curve does not switch the object again every
      // frame.
      if (t->sceneObject()->activeSelf() != active) t->sceneObject()->SetActive(active);
      break;
    }
    default: break;
  }
}

// The object may have gone since Init, so the reference is checked again. Euler angles are written
// after the quaternion and therefore decide the rotation when both kinds of curve are present.
void ZVAnimatorTransformProcessor::Finish() {
  vd::Transform* t = transform.get();
  if (!t) return;
  if (needPosition) t->SetLocalPosition(pos);
  if (needRotation1) t->SetLocalRotation(rot1);
  if (needRotation2) t->SetLocalEulerAngles(rot2);
  if (needScale) t->SetLocalScale(scale);
}

bool ZVAnimatorParticleSystemProcessor::InitSceneObject(vd::SceneObject* go, const std::string& path) {
  vd::Transform* t = FindTransform(go, path);
  if (!t || !t->sceneObject()) return false;
  auto* ps = t->sceneObject()->GetComponent<vd::render::ParticleRenderer>();
  if (!ps) return false;
  mainModule = ps;
  return true;
}

// Writes straight to the main module, so this applier needs no Prepare or Finish.
void ZVAnimatorParticleSystemProcessor::Process(const std::string& property, float value) {
  auto* ps = mainModule.get();
  if (!ps) return;
  switch (PropertyOf(property)) {
    case AnimatedProperty::StartRotationX: ps->main().startRotationXMultiplier = value; break;
    case AnimatedProperty::StartRotationY: ps->main().startRotationYMultiplier = value; break;
    case AnimatedProperty::StartRotationZ: ps->main().startRotationZMultiplier = value; break;
    default: break;
  }
}

// ---------------------------------------------------------------- the component

void ZVAnimator::ReadFields(const vd::FieldReader& fields) {
  randomOffset = fields.Float("randomOffset", randomOffset);
  std::string path = fields.String("animatorData");
  // An empty path keeps the data already set. A failed load leaves it null, and ZVUpdate then does
  // nothing.
  if (!path.empty()) {
    animatorData = vd::Resources::Load<ZVAnimatorData>(path);
    if (!animatorData) vd::Log::Error("[ZVAnimator] no animator data \"" + path + "\"");
  }
}

void ZVAnimator::Awake() {
  if (animatorData) processors = animatorData->Init(sceneObject());
}

// Every enabling sets a new start time: a random one below randomOffset, so that copies of one
// object do not move in step, or 0. The finite check is needed because the distribution requires a
// finite range.
void ZVAnimator::OnEnable() {
  ZV::Driver::ZVUpdateDriver::Instance()->Register(this);
  if (randomOffset > 0 && std::isfinite(randomOffset)) {
    static std::mt19937 random{std::random_device{}()};
    time = std::uniform_real_distribution<float>(0, randomOffset)(random);
  } else {
    time = 0;
  }
}

void ZVAnimator::OnDisable() {
  // Live() can give null, and then there is nothing to unregister from.
  if (auto* driver = ZV::Driver::ZVUpdateDriver::Live()) driver->Unregister(this);
}

void ZVAnimator::ZVUpdate() {
  if (!animatorData) return;
  // Applied before the time advances, so the first update shows the start time itself.
  animatorData->Apply(time, processors);
  time += vd::Time::deltaTime();
  float len = animatorData->length;
  if (len > 0 && std::isfinite(len) && std::isfinite(time)) {
    if (animatorData->mode == 1)
      time = std::min(time, len);
    else if (time >= len)
      time = std::fmod(time, len);
  }
}

void ZVAnimator::ApplyNewAnimatorData(std::shared_ptr<ZVAnimatorData> data) {
  animatorData = std::move(data);
  // The old appliers are bound to the old slots, so they are replaced together with the data; null
  // data leaves none.
  processors = animatorData ? animatorData->Init(sceneObject()) : std::vector<std::shared_ptr<ZVAnimatorProcessor>>{};
  time = 0;
}

void RegisterAnimatorTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  auto& c = ZVAnimatorProcessor::ctors;
  // The type names of the scene-object, transform and particle-system classes (a scene object is
  // only made inside a scene, so its name is written out; the tests hold it to TypeName()).
  c[kSceneObjectType] = std::make_unique<Factory<ZVAnimatorTransformProcessor>>();
  // The temporary objects here exist only to ask for their type names, which keeps the keys equal
  // to the classes' own names.
  c[vd::Transform().TypeName()] = std::make_unique<Factory<ZVAnimatorTransformProcessor>>();
  c[vd::render::ParticleRenderer().TypeName()] = std::make_unique<Factory<ZVAnimatorParticleSystemProcessor>>();
  vd::DataAssetTypes::Register<ZVAnimatorData>(ZVAnimatorData::kClassName);
  vd::ComponentTypes::Register<ZVAnimator>("ZV.Animation.ZVAnimator");
  // The other motion components, for scene files.
  vd::ComponentTypes::Register<Sheet4Image>("ZV.Animation.Sheet4Image");
  vd::ComponentTypes::Register<Sheet4Renderer>("ZV.Animation.Sheet4Renderer");
  vd::ComponentTypes::Register<Sheet4SpriteRenderer>("ZV.Animation.Sheet4SpriteRenderer");
  vd::ComponentTypes::Register<RotateAnimation>("ZV.Animation.RotateAnimation");
  vd::ComponentTypes::Register<SimpleBillboard>("ZV.Animation.SimpleBillboard");
  vd::ComponentTypes::Register<OrbitBillboard>("ZV.Animation.OrbitBillboard");
  vd::ComponentTypes::Register<ZV::Util::ParticleSystemPreview>("ZV.Util.ParticleSystemPreview");
}

}  // namespace ZV::Animation
