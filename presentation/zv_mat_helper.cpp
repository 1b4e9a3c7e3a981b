/*
 * Drives timed changes of material floats: pushed entries wait in a list that ZVUpdate walks on
 * each driver tick, writing values and dropping finished entries in the same pass. Entries pushed
 * while disabled stay queued until updates resume.
 */
#include "presentation/zv_mat_helper.h"

#include <algorithm>
#include <cmath>

#include "platform/core/time.h"
#include "platform/render/properties.h"

namespace ZV::Util {

void ZVMatHelper::PushMatDoFloat(DoMatFloatProperty p) { doFloatProperties.push_back(std::move(p)); }

void ZVMatHelper::OnEnable() { ZV::Driver::ZVUpdateDriver::Instance()->Register(this); }

void ZVMatHelper::OnDisable() {
  if (auto* driver = ZV::Driver::ZVUpdateDriver::Live()) driver->Unregister(this);
}

void ZVMatHelper::ZVUpdate() {
  float t = vd::Time::time();
  std::erase_if(doFloatProperties, [t](const DoMatFloatProperty& p) {
    if (vd::IsNone(p.mat.get())) return true;
    bool running = p.duration > 0 && p.IsValid(t);
    float value = p.targetValue;
    if (running) {
      // With origin 1, target 3, originTime 10 and duration 2, time 10.5 gives f = 0.25 and writes
      // 1.5. A time before originTime clamps to 0 and holds originValue.
      float f = std::clamp((t - p.originTime) / p.duration, 0.0f, 1.0f);
      value = p.originValue + f * (p.targetValue - p.originValue);
    }
    vd::render::SetFloat(*p.mat, p.propertyHashID, value);
    return !running;
  });
}

}  // namespace ZV::Util
