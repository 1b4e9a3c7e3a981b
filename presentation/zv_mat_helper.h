#pragma once
// ZV.Util.ZVMatHelper: material float properties moved linearly to a target over a time, ticked by
// the update driver on the engine's scaled game time. Each frame every tween in push order writes
// originValue + clamp01((t − originTime) / duration) × (targetValue − originValue) while
// t ≤ originTime + duration; in the frame it is removed it writes its exact target (a duration of
// 0, below 0 or NaN does so in its first frame). A tween whose material has been destroyed is
// dropped without writing. Several tweens of one property all write, so the one pushed last wins.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/singleton_manager.h"
#include "foundation/update_driver.h"
#include "platform/assets/asset_types.h"

namespace ZV::Util {

struct DoMatFloatProperty {
  std::shared_ptr<vd::Material> mat;
  int32_t propertyHashID = 0;
  float targetValue = 0;
  float duration = 0;
  float originValue = 0;
  float originTime = 0;

  bool operator==(const DoMatFloatProperty& o) const {
    return mat == o.mat && propertyHashID == o.propertyHashID && targetValue == o.targetValue &&
           duration == o.duration && originValue == o.originValue && originTime == o.originTime;
  }
  bool Equals(const DoMatFloatProperty& o) const { return *this == o; }
  bool IsValid(float currentTime) const { return currentTime <= originTime + duration; }
};

class ZVMatHelper : public ZV::SingletonManager<ZVMatHelper>, public ZV::Driver::IZVUpdate {
 public:
  static constexpr const char* kServiceName = "ZV.Util.ZVMatHelper";
  std::vector<DoMatFloatProperty> doFloatProperties;

  std::string TypeName() const override { return "ZV.Util.ZVMatHelper"; }
  void PushMatDoFloat(DoMatFloatProperty doMatFloatProperty);
  void OnEnable() override;
  void OnDisable() override;
  void ZVUpdate() override;
};

}  // namespace ZV::Util
