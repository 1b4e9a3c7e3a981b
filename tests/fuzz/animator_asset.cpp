// Animator assets from arbitrary bytes: a motion controller and a curve-animator data asset read
// from the same JSON fields; the tool's strict check never accepts what the run-time reading drops,
// and playing what was read (parameters set, states played, frames advanced, curves applied to a
// small tree) ends with states inside their layers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/update_driver.h"
#include "platform/anim/state_animator.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/outside_json.h"
#include "presentation/zv_animator.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    vd::Log::SetDefaultLevel(vd::LogLevel::Error);
    vd::Log::AddSink(std::make_shared<vd::CaptureSink>(), true);
    ZV::Animation::RegisterAnimatorTypes();
    return true;
  }();
  (void)ready;
  const vd::OutsideJson read = vd::ParseOutsideJson(std::string_view(reinterpret_cast<const char*>(data), size), "");
  if (!read.parsed() || !read.value.is_object()) return 0;
  vd::Engine::Reset();

  auto controller = std::make_shared<vd::anim::MotionController>();
  std::string reason;
  bool lenient = controller->ReadControllerFields(read.value, false, &reason);
  bool strict = vd::anim::MotionController::Read(read.value, &reason);
  Check(!strict || lenient);
  auto* animator = vd::SceneObject::Create("A")->AddComponent<vd::anim::StateAnimator>();
  animator->SetController(controller);
  for (const auto& p : controller->parameters) {
    animator->SetFloat(p.nameHash, 1);
    animator->SetInteger(p.nameHash, 1);
    animator->SetBool(p.nameHash, true);
    animator->SetTrigger(p.nameHash);
  }
  for (float dt : {0.1f, 0.5f, 3.0f, 0.0f, -1.0f, NAN}) animator->Advance(dt);
  for (const auto& l : controller->layers)
    for (const auto& s : l.states) animator->Play(s.fullPathHash, -1, 0.5f);
  animator->Advance(0.2f);
  Check(animator->layerCount() == static_cast<int>(controller->layers.size()));
  for (int i = 0; i < animator->layerCount(); ++i) {
    auto info = animator->GetCurrentStateInfo(i);
    Check(std::isfinite(info.normalizedTime) && info.length >= 0);
  }

  auto asset = vd::DataAssetTypes::Make("fuzz", ZV::Animation::ZVAnimatorData::kClassName, read.value);
  auto* anim = dynamic_cast<ZV::Animation::ZVAnimatorData*>(asset.get());
  Check(anim != nullptr);
  auto* root = vd::SceneObject::Create("Root");
  auto* child = vd::SceneObject::Create("Child");
  child->transform()->SetParent(root->transform(), false);
  auto processors = anim->Init(root);
  Check(processors.size() == anim->animatorData.size());
  for (float t : {0.0f, 0.3f, 7.5f, -2.0f, 1e20f, NAN}) {
    float at = anim->CurveTime(t);
    Check(std::isfinite(at) && at >= 0 && (!(anim->length > 0) || at <= anim->length));
    anim->Apply(t, processors);
  }
  return 0;
}
