#pragma once
// ZV.Animation: the curve animator. A ZVAnimator component plays the curves of a shared
// ZVAnimatorData asset on its object tree, once per frame from the update driver; each curve drives
// one property of one component found by a path below the animator's object. Appliers
// (ZVAnimatorProcessor) gather a frame's values for one (component type, path) pair and write the
// object once.
//
// Data asset "ZV.Animation.ZVAnimatorData", fields:
//   {"animatorData": [{"path": "Child/Grandchild", "property": "m_LocalPosition.x",
//                      "type": "vd.Transform", "curve": CURVE}],
//    "length": 2, "mode": 2}
//   CURVE is the curve form of platform/anim/curve.h. A bad curve reads as empty (0).
// The applier factories are registered under the type names of the scene-object ("vd.SceneObject"),
// transform ("vd.Transform") and particle-system ("vd.ParticleSystem") classes by
// RegisterAnimatorTypes, which the application runs before the first scene loads.
//
// Time: t = time / length, clamped to [0, 1] with mode 1 (play once and hold), else wrapped to its
// fractional part; the curves are evaluated at t × length seconds. A length of 0 or less, or NaN,
// evaluates at 0. With a mode other than 1 the animator keeps its time wrapped by the length, so
// hours of play lose no precision; with mode 1 it stops at the length.
// Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/update_driver.h"
#include "platform/anim/curve.h"
#include "platform/assets/asset_types.h"
#include "platform/core/scene.h"
#include "platform/render/renderers.h"

namespace ZV::Animation {

class ZVAnimatorProcessor;

class ZVAnimatorDataSlot {
 public:
  std::string path;
  std::string property;
  std::string type;
  vd::anim::Curve curve;

  const std::string& Path() const { return path; }
  const std::string& Property() const { return property; }
  const std::string& Type() const { return type; }
  const vd::anim::Curve& Curve() const { return curve; }
};

class ZVAnimatorData : public vd::DataAsset {
 public:
  static constexpr const char* kClassName = "ZV.Animation.ZVAnimatorData";

  std::vector<ZVAnimatorDataSlot> animatorData;
  float length = 1;
  int32_t mode = 0;
  // Scratch lists of Init, empty between uses.
  static std::vector<std::string> typeCache;
  static std::vector<std::string> pathCache;

  // One applier per slot (some none); slots of one type and path share one applier.
  std::vector<std::shared_ptr<ZVAnimatorProcessor>> Init(vd::SceneObject* go);
  void Apply(float time, const std::vector<std::shared_ptr<ZVAnimatorProcessor>>& processors) const;
  // The time the curves are evaluated at.
  float CurveTime(float time) const;

  void ReadFields(const vd::FieldReader& fields) override;
  std::string TypeName() const override { return kClassName; }
};

class ZVAnimatorProcessor {
 public:
  class IZVAnimatorProcessorFactory {
   public:
    virtual ~IZVAnimatorProcessorFactory() = default;
    virtual std::shared_ptr<ZVAnimatorProcessor> Create() = 0;
  };
  static std::map<std::string, std::unique_ptr<IZVAnimatorProcessorFactory>, std::less<>> ctors;

  virtual ~ZVAnimatorProcessor() = default;
  bool preprocessed = false;
  bool postprocessed = false;

  virtual bool InitSceneObject(vd::SceneObject* go, const std::string& path) { return false; }
  virtual void InitProperty(const std::string& property) {}
  virtual void Prepare() {}
  virtual void Process(const std::string& property, float value) = 0;
  virtual void Finish() {}

  // A new applier for the type name; none when no factory is registered.
  static std::shared_ptr<ZVAnimatorProcessor> GetProcessor(std::string_view typeName);
  void PreProcess();
  void PostProcess();

 protected:
  // The transform at path below go (go's own for an empty path); null when there is none.
  static vd::Transform* FindTransform(vd::SceneObject* go, const std::string& path);
};

// The property names the appliers know, told apart by a hash and a final full comparison.
enum class AnimatedProperty : uint8_t {
  None,
  PositionX, PositionY, PositionZ,
  RotationX, RotationY, RotationZ, RotationW,
  EulerX, EulerY, EulerZ,
  ScaleX, ScaleY, ScaleZ,
  IsActive,
  StartRotationX, StartRotationY, StartRotationZ,
};
AnimatedProperty PropertyOf(std::string_view name);

class ZVAnimatorTransformProcessor : public ZVAnimatorProcessor {
 public:
  bool needPosition = false;
  bool needRotation1 = false;
  bool needRotation2 = false;
  bool needScale = false;
  vd::Ref<vd::Transform> transform;
  vd::Vector3 pos;
  vd::Vector3 rot2;
  vd::Vector3 scale{1, 1, 1};
  vd::Quaternion rot1;

  bool InitSceneObject(vd::SceneObject* go, const std::string& path) override;
  void InitProperty(const std::string& property) override;
  void Prepare() override;
  void Process(const std::string& property, float value) override;
  void Finish() override;
};

class ZVAnimatorParticleSystemProcessor : public ZVAnimatorProcessor {
 public:
  // The bound particle system (its main module holds the multipliers).
  vd::Ref<vd::render::ParticleRenderer> mainModule;

  bool InitSceneObject(vd::SceneObject* go, const std::string& path) override;
  void Process(const std::string& property, float value) override;
};

class ZVAnimator : public vd::Component, public ZV::Driver::IZVUpdate {
 public:
  std::shared_ptr<ZVAnimatorData> animatorData;
  float randomOffset = 0;
  std::vector<std::shared_ptr<ZVAnimatorProcessor>> processors;
  float time = 0;

  std::string TypeName() const override { return "ZV.Animation.ZVAnimator"; }
  void ReadFields(const vd::FieldReader& fields) override;
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void ZVUpdate() override;
  // Switches to another data asset: builds its appliers and restarts at time 0.
  void ApplyNewAnimatorData(std::shared_ptr<ZVAnimatorData> data);
};

inline constexpr const char* kSceneObjectType = "vd.SceneObject";

// Registers the applier factories, the data asset, the component type and the other motion
// components (frame sheets, spin, billboards, the particle preview marker) for scene files (once).
void RegisterAnimatorTypes();

}  // namespace ZV::Animation
