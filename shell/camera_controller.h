#pragma once
// ZV::CameraController: a rig over the ground plane (y = 0) that carries a tilted orthographic map
// camera. One finger drags the ground under the finger, two fingers pinch the camera's size, the rig
// can follow a scene object and be panned to a point with an eased move. All of it runs in the late
// phase.
//
// Late phase, in this order:
// - While a pan runs: CurrentCenterPos is refreshed and nothing else happens.
// - Following (state 1, or 2 gliding to a released target's last position): the target point is
//   the object's position (finalFollowingPos once it is gone); the offset holds while the point,
//   seen through the map camera, lies inside "/UICanvas/CameraRectPanel" (its screen rectangle as
//   the main camera sees it; a missing panel counts as outside, logged once), else it is zero. The
//   rig's x and z move 10 % of the way to point + offset + (0.5, 0, 0.5), y 0; in state 2 the
//   following ends (state 0) once x and z are both within 0.001 of that goal, from either side.
// - Touches: one touch (and no two-finger gesture since all fingers were last lifted) goes to
//   HandleTouch; two pinch the size by (last distance - distance) * scaleSensitivity, held in
//   [minFov, maxFov]; three or more do nothing.
// HandleTouch: a touch that begins over UI on layer 5 does not drag; a drag moves the rig only
// after the finger went more than DragMoveThreshold pixels in x or y from its last handled place
// (which ends following in state 1), then each move sets the rig's x and z DragLerpModifier of the
// way to where the ground point under the finger at touch-down comes back under the finger.
//
// SetCameraPanningPos moves the rig's local position to (x, 0, y) with the tweening library's ease
// easeType when it is 2 to 35, else linearly, then clears isPanning and calls the callback; a time
// of 0 or less, or not finite, puts the rig there at once and calls back in the next frame. A new pan
// replaces a running one (whose callback is then not called). Positions that are not finite are
// refused with one line. Main thread only.
#include <functional>
#include <string>

#include "platform/core/math.h"
#include "platform/core/scene.h"
#include "platform/input/input.h"
#include "platform/render/camera.h"
#include "platform/tween/tween.h"
#include "platform/ui/rect_transform.h"

namespace ZV {

class CameraController : public vd::Component {
 public:
  static constexpr const char* kTypeName = "ZV.CameraController";
  std::string TypeName() const override { return kTypeName; }
  void ReadFields(const vd::FieldReader& fields) override;

  void Start() override;
  void LateUpdate() override;

  // ---- for scripts
  void SetCameraPos(vd::Vector3 pos);
  void SetCameraPanningPos(float x, float y, float time, int easeType, bool disableFollowing, std::function<void()> callback);
  void SetFollowingObj(vd::SceneObject* target);
  void SetCameraFollow(int isFollow);
  void SetUsingJoyStick(bool value) { IsUsingJoyStick = value; }
  void CalculateFollowOffset();
  static float GetAngle(vd::Vector2 fromVector2, vd::Vector2 toVector2);
  static int GetDirection(vd::Vector2 diff);

  // ---- in slot order
  virtual void HandleTouch(vd::Vector2 touchPosition, vd::input::TouchPhase touchPhase);
  virtual void HandleTouchBegan(vd::Vector2 touchPosition);
  virtual void SetRoateCeneter() {}

  vd::Ref<vd::render::Camera> mapCamera;
  float scaleSensitivity = 0.03f;
  float minFov = 4, maxFov = 7;
  float DragMoveThreshold = 0.3f;
  float DragLerpModifier = 0.5f;
  bool IsUsingJoyStick = false;
  vd::Ref<vd::SceneObject> FollowingTarget, BackedUpFollowingTarget;
  bool isCameraFollowing = false;
  int32_t cameraFollowingState = 0;
  vd::Vector3 finalFollowingPos{}, followedPos{}, followedOffset{};
  vd::Ref<vd::ui::RectTransform> CameraRectPanel;
  bool isPanning = false;
  bool isDragging = false, isRotatingOrMoving = false, moreTouches = false, hasMovedWhenDragging = false;
  vd::Vector2 current_touch_position{};
  vd::Vector3 startRayPoint{}, draggedPos{};
  vd::Vector3 screen_center_view_port{};
  // The ground plane: its normal and its distance from the origin along it.
  vd::Vector3 base_plane_normal{0, 1, 0};
  float base_plane_distance = 0;
  vd::Vector3 CurrentCenterPos{};
  bool NeedUpdateCorner = false;
  float _mobileDist = 0;

  // For the scripts' own use.
  float VerticalPanningTime = 0.3f, HorizonPanningTime = 0.3f, rotateSensitivity = 0;
  float clickDiffThreshold = 5, dragSensitivity = 0.3f;
  bool enableDragging = false;
  float HitWorldX = 0, HitWorldY = 0, WorldCenterX = 0, WorldCenterY = 0;

 private:
  void RefreshCenter();
  void Follow();
  void Touches();
  // Where the ray through the screen point meets the ground; false when it does not.
  bool GroundPoint(vd::Vector2 screenPoint, vd::Vector3& out) const;
  bool TargetInsidePanel(vd::Vector3 target);

  vd::tween::TweenHandle pan_;
  bool panelMissingLogged_ = false;
};

}  // namespace ZV
