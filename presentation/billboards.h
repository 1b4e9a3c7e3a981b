#pragma once
// ZV.Animation billboards: keep an object turned toward a camera, updated every updateInterval
// seconds (every frame for 0 or less) by a routine of the component that runs only while the
// object is visible (always, when the object has no scene renderer). An update that finds neither
// the object nor the camera moved does nothing; an update whose look direction or up is zero, or
// whose look direction is parallel to its up, is skipped. Enabling (and the start) stops an earlier
// update routine before starting the next, which starts at once when the renderer is already seen
// (a billboard spawned during a frame is seen in that frame's render, before its start). The camera is cameraToFace, else the transform of the object tagged
// "BillboardCamera", else the main camera's; without one nothing happens.
// - SimpleBillboard turns in place: toward the camera's position (CameraPosition) or against its
//   forward direction (CameraFacing), negated with inverseDirection, optionally without the part
//   along the object's own right (LocalX) or up (LocalY) axis.
// - OrbitBillboard also places its object on the sphere of radius distToAnchor around the anchor,
//   on the camera's side (a negative distToAnchor is measured at the first update, which does not
//   move the object); while the camera stands on the anchor the object keeps its place.
#include <memory>
#include <optional>
#include <string>

#include "platform/core/routine.h"
#include "platform/core/scene.h"

namespace ZV::Animation {

class SimpleBillboard : public vd::Component {
 public:
  enum class BillboardType { CameraFacing = 0, CameraPosition = 1 };
  enum class BillboardAxis { Arbitrary = 0, LocalX = 1, LocalY = 2 };

  vd::Ref<vd::Transform> cameraToFace;
  std::shared_ptr<vd::WaitForSeconds> wf;
  bool inverseDirection = false;
  float updateInterval = 0.05f;
  BillboardType type = BillboardType::CameraFacing;
  BillboardAxis axis = BillboardAxis::Arbitrary;
  vd::Quaternion myRot;
  vd::Vector3 transformPos, cameraPos, cameraForward;

  std::string TypeName() const override { return "ZV.Animation.SimpleBillboard"; }
  void ReadFields(const vd::FieldReader& fields) override;
  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void UpdateRotation(bool force);

 private:
  void Restart();
  bool started_ = false;
};

class OrbitBillboard : public vd::Component {
 public:
  vd::Ref<vd::Transform> cameraToFace;
  vd::Ref<vd::Transform> anchorObject;
  vd::Vector3 anchorPosition;
  float distToAnchor = -1;
  float updateInterval = 0.5f;
  bool inverseDirection = false;
  std::shared_ptr<vd::WaitForSeconds> wf;
  vd::Quaternion cameraRot, myRot;
  vd::Vector3 cameraPos, transformPos, anchorPos;

  std::string TypeName() const override { return "ZV.Animation.OrbitBillboard"; }
  void ReadFields(const vd::FieldReader& fields) override;
  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void UpdatePositionAndRotation(bool force);

 private:
  void Restart();
  bool started_ = false;
};

// The rotation whose forward is `forward` and whose up is as near `up` as it can be; none when
// either is zero or they are parallel.
std::optional<vd::Quaternion> LookRotation(vd::Vector3 forward, vd::Vector3 up);

}  // namespace ZV::Animation
