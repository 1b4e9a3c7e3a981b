/*
 * Moves a map camera rig over the ground plane and zooms its camera. LateUpdate picks the source
 * of motion for the frame: a running pan excludes the rest, otherwise following runs first and
 * touches after it. Following and dragging both ease the rig towards a goal, and a real drag ends
 * live following. The setters switch between these modes through cameraFollowingState (0 off, 1
 * following a target, 2 gliding to its last position) and isPanning. Moves made by following,
 * dragging or SetCameraPos raise NeedUpdateCorner.
 */
#include "shell/camera_controller.h"

#include <cmath>
#include <utility>

#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/ui/canvas.h"
#include "platform/ui/event_system.h"
#include "platform/ui/graphic.h"

namespace ZV {

namespace {

using vd::Vector2;
using vd::Vector3;
using vd::input::Input;
using vd::input::TouchPhase;

constexpr int kUILayer = 5;
constexpr const char* kPanelPath = "/UICanvas/CameraRectPanel";

// Shared by every controller, so that the UI test reuses its list.
std::vector<vd::ui::Graphic*>& SharedRaycastResults() {
  static std::vector<vd::ui::Graphic*> results;
  return results;
}

// The low bound wins when the bounds are crossed: with lo 10 and hi 5, a value of 7 gives 10.
// std::clamp would be undefined there.
float ClampLowFirst(float v, float lo, float hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

// The weight is not limited, so a t above 1 overshoots b.
float Lerp(float a, float b, float t) { return a + (b - a) * t; }

// The screen rectangle of a UI rectangle: screen-space canvases cover the screen, a world-space
// one is seen through the main camera.
bool ScreenRectOf(vd::ui::RectTransform* rt, vd::Rect& out) {
  vd::ui::Canvas* canvas = rt->sceneObject()->GetComponentInParent<vd::ui::Canvas>();
  if (!canvas) return false;
  vd::ui::Canvas* root = canvas->rootCanvas();
  const vd::Rect r = rt->ScreenRect();
  Vector2 lo{r.xMin(), r.yMin()}, hi{r.xMax(), r.yMax()};
  if (root->renderMode() == vd::ui::RenderMode::WorldSpace) {
    vd::render::Camera* cam = vd::render::Camera::main();
    if (!cam) return false;
    const Vector3 a = cam->WorldToScreenPoint(root->transform()->TransformPoint({lo.x, lo.y, 0}));
    const Vector3 b = cam->WorldToScreenPoint(root->transform()->TransformPoint({hi.x, hi.y, 0}));
    // The camera's view can swap the two projected corners, so they are sorted again to keep width
    // and height from going negative.
    lo = {std::fmin(a.x, b.x), std::fmin(a.y, b.y)};
    hi = {std::fmax(a.x, b.x), std::fmax(a.y, b.y)};
  } else {
    lo = lo * root->pixelScale();
    hi = hi * root->pixelScale();
  }
  out = vd::Rect{lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
  return true;
}

}  // namespace

void CameraController::ReadFields(const vd::FieldReader& f) {
  // The present value is passed as the default, so an absent field leaves the member unchanged.
  scaleSensitivity = f.Float("scaleSensitivity", scaleSensitivity);
  minFov = f.Float("minFov", minFov);
  maxFov = f.Float("maxFov", maxFov);
  DragMoveThreshold = f.Float("DragMoveThreshold", DragMoveThreshold);
  DragLerpModifier = f.Float("DragLerpModifier", DragLerpModifier);
  if (f.Has("mapCamera")) {
    const std::string path = f.String("mapCamera");
    vd::Transform* t = transform()->Find(path);
    if (t) mapCamera = t->sceneObject()->GetComponent<vd::render::Camera>();
    if (!mapCamera) vd::Log::Error("[CameraController] no camera at \"" + path + "\" below " + objectName());
  }
}

void CameraController::Start() {
  // Covers a camera that was not named in the fields or not found at its path.
  if (!mapCamera) mapCamera = sceneObject()->GetComponentInChildren<vd::render::Camera>();
  if (!mapCamera) {
    vd::Log::Error("[CameraController] " + objectName() + " carries no map camera");
    return;
  }
  const float pitch = mapCamera->transform()->eulerAngles().x;
  const float s = std::sin(pitch * 0.017453292f);
  // Turns the camera's height into the distance along its view to the ground: at a pitch of 30
  // degrees and height 10 the sine is 0.5, the factor 2 and the depth 20. A sine that is not
  // positive gives factor 1. This is worked out once, so it relies on pitch and height staying as
  // they were at Start.
  const float f = s > 0 ? 1 / s : 1;
  screen_center_view_port = {0.5f, 0.5f, f * mapCamera->transform()->position().y};
  base_plane_normal = {0, 1, 0};
  base_plane_distance = 0;
}

void CameraController::RefreshCenter() {
  if (mapCamera) CurrentCenterPos = mapCamera->ViewportToWorldPoint(screen_center_view_port);
}

bool CameraController::GroundPoint(Vector2 screenPoint, Vector3& out) const {
  if (!mapCamera) return false;
  const vd::Ray ray = mapCamera->ScreenPointToRay({screenPoint.x, screenPoint.y, 0});
  const float along = Vector3::Dot(ray.direction, base_plane_normal);
  if (std::fabs(along) < 1e-6f) return false;
  // Solves the plane equation for the distance along the ray: from height 10 with a direction y of
  // -0.5, t is 20. A ray nearly parallel to the plane was refused above, before the division.
  const float t = -(Vector3::Dot(ray.origin, base_plane_normal) + base_plane_distance) / along;
  // Written as a negation so that NaN is refused too; a negative t means the ground lies behind
  // the ray. On failure, out is left untouched.
  if (!(t >= 0) || !std::isfinite(t)) return false;
  out = ray.GetPoint(t);
  return true;
}

void CameraController::LateUpdate() {
  // The tween owns the transform during a pan, so following and touches must not move it as well.
  if (isPanning) {
    RefreshCenter();
    return;
  }
  // Runs before the touches, so a drag that begins in this frame records the position after the
  // follow step.
  if (cameraFollowingState > 0) Follow();
  Touches();
}

bool CameraController::TargetInsidePanel(Vector3 target) {
  if (!CameraRectPanel) {
    if (vd::SceneObject* panel = vd::SceneObject::Find(kPanelPath))
      CameraRectPanel = panel->GetComponent<vd::ui::RectTransform>();
  }
  if (!CameraRectPanel) {
    // The search is repeated while the panel is absent, but the error is logged only once.
    if (!panelMissingLogged_) {
      panelMissingLogged_ = true;
      vd::Log::Error(std::string("[CameraController] no UI rectangle \"") + kPanelPath + "\": the follow offset is not kept");
    }
    return false;
  }
  if (!mapCamera) return false;
  vd::Rect rect;
  if (!ScreenRectOf(CameraRectPanel.get(), rect)) return false;
  const Vector3 screen = mapCamera->WorldToScreenPoint(target);
  return screen.x >= rect.xMin() && screen.x <= rect.xMax() && screen.y >= rect.yMin() && screen.y <= rect.yMax();
}

void CameraController::Follow() {
  const Vector3 target = FollowingTarget ? FollowingTarget->transform()->position() : finalFollowingPos;
  // Once the target leaves the panel the offset is dropped and stays zero until
  // CalculateFollowOffset runs again, so the rig closes in on the target.
  if (!TargetInsidePanel(target)) followedOffset = {};
  const Vector3 goal = target + followedOffset + Vector3{0.5f, 0, 0.5f};
  // Covers a tenth of the remaining distance per call: from 0 towards 10 it goes 1, 1.9, 2.71.
  followedPos.x = Lerp(followedPos.x, goal.x, 0.1f);
  followedPos.z = Lerp(followedPos.z, goal.z, 0.1f);
  followedPos.y = 0;
  transform()->SetPosition(followedPos);
  // Only the glide after a released target ends by arriving; state 1 keeps following even when the
  // rig is at its goal.
  if (cameraFollowingState == 2 && std::fabs(followedPos.x - goal.x) < 0.001f && std::fabs(followedPos.z - goal.z) < 0.001f)
    cameraFollowingState = 0;
  NeedUpdateCorner = true;
}

void CameraController::Touches() {
  const int count = Input::touchCount();
  if (count == 0) {
    moreTouches = false;
  } else if (count == 1) {
    // Set by a two-finger touch and cleared when no finger is down, so the finger left over from a
    // pinch does not drag the map.
    if (!moreTouches) {
      const vd::input::Touch t = Input::GetTouch(0);
      HandleTouch(t.position, t.phase);
    }
  } else if (count == 2) {
    moreTouches = true;
    const vd::input::Touch a = Input::GetTouch(0), b = Input::GetTouch(1);
    const float distance = (a.position - b.position).magnitude();
    if (a.phase == TouchPhase::Began || b.phase == TouchPhase::Began) {
      // A new finger restarts the measurement, so the first change is not taken against an older
      // gesture.
      _mobileDist = distance;
    } else if (a.phase == TouchPhase::Moved || b.phase == TouchPhase::Moved) {
      if (mapCamera) {
        // Spreading the fingers makes the view smaller and so zooms in: from 200 to 250 at a
        // sensitivity of 0.01 the size drops by 0.5.
        const float size = mapCamera->orthographicSize() + (_mobileDist - distance) * scaleSensitivity;
        mapCamera->SetOrthographicSize(ClampLowFirst(size, minFov, maxFov));
      }
      _mobileDist = distance;
      isRotatingOrMoving = true;
    } else {
      isRotatingOrMoving = false;
    }
  }
}

void CameraController::HandleTouch(Vector2 position, TouchPhase phase) {
  switch (phase) {
    case TouchPhase::Began:
      if (!IsUsingJoyStick) HandleTouchBegan(position);
      break;
    case TouchPhase::Moved: {
      if (IsUsingJoyStick) break;
      // A touch that began over the UI has no drag yet, so each move tries again and the drag
      // starts where the finger first leaves the UI.
      if (!isDragging) {
        HandleTouchBegan(position);
        break;
      }
      if (!isRotatingOrMoving) {
        // The axes are tested separately against the point where the drag began: with a threshold
        // of 10, a move of (8, 8) is still ignored and (11, 0) counts.
        if (std::fabs(position.x - current_touch_position.x) <= DragMoveThreshold &&
            std::fabs(position.y - current_touch_position.y) <= DragMoveThreshold)
          break;
        isRotatingOrMoving = true;
        // Following ends here and not at the first contact, so a mere tap does not stop it.
        if (cameraFollowingState == 1) {
          FollowingTarget.reset();
          isCameraFollowing = false;
          cameraFollowingState = 0;
        }
        break;
      }
      Vector3 ground;
      if (!GroundPoint(position, ground)) break;
      const Vector3 rig = transform()->position();
      // Keeps the grabbed ground point under the finger: grabbed at x 4, finger now over 6, rig at
      // 10 gives a goal of 8.
      const Vector3 goal = startRayPoint - ground + rig;
      draggedPos.x = Lerp(draggedPos.x, goal.x, DragLerpModifier);
      draggedPos.z = Lerp(draggedPos.z, goal.z, DragLerpModifier);
      transform()->SetPosition(draggedPos);
      RefreshCenter();
      NeedUpdateCorner = true;
      current_touch_position = position;
      break;
    }
    case TouchPhase::Ended:
      if (IsUsingJoyStick) break;
      if (isDragging) {
        isDragging = false;
        isRotatingOrMoving = false;
        hasMovedWhenDragging = false;
        RefreshCenter();
      }
      current_touch_position = position;
      break;
    default:
      break;
  }
}

void CameraController::HandleTouchBegan(Vector2 position) {
  std::vector<vd::ui::Graphic*>& results = SharedRaycastResults();
  vd::ui::EventSystem::RaycastAll(position, results);
  bool overUI = false;
  for (vd::ui::Graphic* g : results)
    if (g->sceneObject()->layer() == kUILayer) overUI = true;
  // The list is shared, so it is emptied to leave no graphic pointers behind; its capacity stays
  // for the next test.
  results.clear();
  if (overUI) {
    isDragging = false;
    return;
  }
  isDragging = true;
  current_touch_position = position;
  RefreshCenter();
  GroundPoint(position, startRayPoint);
  // The easing starts from the rig's present place, and the drag keeps this height because only x
  // and z are eased.
  draggedPos = transform()->position();
}

void CameraController::SetCameraPos(Vector3 pos) {
  // A NaN would persist through the later easing steps. The height needs no test, since it is
  // replaced by 0.
  if (!std::isfinite(pos.x) || !std::isfinite(pos.z)) {
    vd::Log::Error("[CameraController] SetCameraPos refused a position that is not finite");
    return;
  }
  transform()->SetPosition({pos.x, 0, pos.z});
  // The target reference is kept, so passing the same object to SetFollowingObj starts following
  // again.
  cameraFollowingState = 0;
  RefreshCenter();
  NeedUpdateCorner = true;
}

void CameraController::SetCameraPanningPos(float x, float y, float time, int easeType, bool /*disableFollowing*/,
                                           std::function<void()> callback) {
  if (!std::isfinite(x) || !std::isfinite(y)) {
    vd::Log::Error("[CameraController] SetCameraPanningPos refused a position that is not finite");
    return;
  }
  if (pan_) pan_->Kill();
  isPanning = true;
  const Vector3 end{x, 0, y};
  // Zero, negative, NaN and infinite times all place the rig at once; the tween is still made,
  // with length 0, so that completion takes the same path.
  const bool now = !(time > 0) || !std::isfinite(time);
  if (now) transform()->SetLocalPosition(end);
  pan_ = vd::tween::DOLocalMove(transform(), end, now ? 0 : time);
  if (!pan_) {
    // Without a tween nothing would lower the flag, and LateUpdate would stay in its panning
    // branch.
    isPanning = false;
    return;
  }
  // An ease number from 2 to 35 is passed on, and anything else becomes 1.
  pan_->SetEase(easeType >= 2 && easeType <= 35 ? easeType : 1);
  vd::Ref<CameraController> self(this);
  pan_->OnComplete([self, callback = std::move(callback)] {
    // The controller may be gone when the tween ends. Its pan state is cleared before the callback
    // runs, so a pan started from inside the callback is not wiped out.
    if (CameraController* c = self.get()) {
      c->isPanning = false;
      c->pan_.reset();
    }
    if (callback) callback();
  });
}

void CameraController::SetFollowingObj(vd::SceneObject* target) {
  isCameraFollowing = target != nullptr;
  // Setting the same target again keeps the current offset. A repeated null also returns here,
  // which lets a glide in state 2 finish.
  if (cameraFollowingState != 0 && target == FollowingTarget.get()) return;
  if (target) {
    cameraFollowingState = 1;
  } else if (cameraFollowingState > 0 && FollowingTarget) {
    cameraFollowingState = 2;
    // Must be read before FollowingTarget is overwritten below, as Follow uses it as the goal of
    // the glide.
    finalFollowingPos = FollowingTarget->transform()->position();
  }
  FollowingTarget = target;
  CalculateFollowOffset();
}

void CameraController::SetCameraFollow(int isFollow) {
  if (isFollow == 1) {
    // A target set since following was switched off takes precedence over the backed-up one.
    if (!FollowingTarget) {
      vd::SceneObject* backed = BackedUpFollowingTarget.get();
      BackedUpFollowingTarget.reset();
      SetFollowingObj(backed);
    }
    return;
  }
  // Saved first, because the next call clears FollowingTarget.
  BackedUpFollowingTarget = FollowingTarget;
  SetFollowingObj(nullptr);
  // Overrides the glide that SetFollowingObj has just begun, so the rig stops where it is.
  cameraFollowingState = 0;
}

void CameraController::CalculateFollowOffset() {
  if (!FollowingTarget) return;
  const Vector3 target = FollowingTarget->transform()->position();
  // The distance from target to rig is kept, so followedPos starts at the rig's own position and
  // the view does not jump: a rig at x 3 and a target at x 1 give an offset of 2.
  followedOffset = transform()->position() - target;
  followedPos = target + followedOffset;
}

// The angle is in radians and points from `to` towards `from`: (1, 1) seen from (0, 0) gives about
// 0.785.
float CameraController::GetAngle(Vector2 from, Vector2 to) { return std::atan2(from.y - to.y, from.x - to.x); }

// Zero counts with the negative side on both axes, so (0, 0) gives 1, (0, 5) gives 2 and (5, 0)
// gives 4.
int CameraController::GetDirection(Vector2 diff) {
  if (diff.x <= 0 && diff.y <= 0) return 1;
  if (diff.x <= 0 && diff.y > 0) return 2;
  if (diff.x > 0 && diff.y > 0) return 3;
  return 4;
}

}  // namespace ZV
