#pragma once
// ZV.Animation.RotateAnimation: a constant spin of its object, ticked by the update driver while
// enabled: rotateSpeed degrees per second about x, y and z, about the local axes (isLocal) or the
// world axes, on scaled frame time or, with ignoreTimeScale, unscaled.
#include <string>

#include "foundation/update_driver.h"
#include "platform/core/scene.h"

namespace ZV::Animation {

class RotateAnimation : public vd::Component, public ZV::Driver::IZVUpdate {
 public:
  vd::Vector3 rotateSpeed;
  vd::Transform* trans = nullptr;
  bool isLocal = true;
  bool ignoreTimeScale = false;

  std::string TypeName() const override { return "ZV.Animation.RotateAnimation"; }
  void ReadFields(const vd::FieldReader& fields) override;
  void Awake() override { trans = transform(); }
  void OnEnable() override;
  void OnDisable() override;
  void ZVUpdate() override;
};

}  // namespace ZV::Animation
