/*
 * Registers with the update driver while enabled, and each tick turns the transform cached in
 * Awake.
 */
#include "presentation/rotate_animation.h"

#include "platform/core/fields.h"
#include "platform/core/time.h"

namespace ZV::Animation {

void RotateAnimation::ReadFields(const vd::FieldReader& f) {
  rotateSpeed = f.Vec3("rotateSpeed", rotateSpeed);
  isLocal = f.Bool("isLocal", isLocal);
  ignoreTimeScale = f.Bool("ignoreTimeScale", ignoreTimeScale);
}

void RotateAnimation::OnEnable() { ZV::Driver::ZVUpdateDriver::Instance()->Register(this); }

void RotateAnimation::OnDisable() {
  if (auto* driver = ZV::Driver::ZVUpdateDriver::Live()) driver->Unregister(this);
}

void RotateAnimation::ZVUpdate() {
  if (vd::IsNone(trans)) return;
  float dt = ignoreTimeScale ? vd::Time::unscaledDeltaTime() : vd::Time::deltaTime();
  // At 90 degrees per second and a dt of 0.02 the step is 1.8 degrees.
  vd::Quaternion turn = vd::Quaternion::Euler(rotateSpeed * dt);
  // The side of the product picks the axes: turn on the right is local, on the left world.
  // Normalizing keeps rounding from building up.
  if (isLocal)
    trans->SetLocalRotation((trans->localRotation() * turn).normalized());
  else
    trans->SetRotation((turn * trans->rotation()).normalized());
}

}  // namespace ZV::Animation
