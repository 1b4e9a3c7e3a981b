/*
 * Turns objects towards the camera, either in place or while holding them at a fixed distance from
 * an anchor on the camera's side. Start resolves the camera and the wait, updates once by force
 * and then starts a routine that repeats the update at the chosen interval. A visibility listener
 * stops that routine when the renderer goes out of view and starts it again when it returns.
 * Between updates the last inputs and the last written rotation are remembered, so an unforced
 * update with nothing changed returns early.
 */
#include "presentation/billboards.h"

#include <cmath>

#include "foundation/yield_helper.h"
#include "platform/core/fields.h"
#include "platform/render/camera.h"
#include "platform/render/renderers.h"

namespace ZV::Animation {

namespace {

// The squared distance is compared, so points count as equal when less than 0.00001 units apart.
bool Near(vd::Vector3 a, vd::Vector3 b) { return vd::Vector3::Dot(a - b, a - b) < 1e-10f; }
bool Near(vd::Quaternion a, vd::Quaternion b) {
  // q and -q are the same rotation, hence the absolute value. The dot product is the cosine of
  // half the angle between them, so the limit allows about 0.16 degrees.
  float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  return std::fabs(d) > 1 - 1e-6f;
}

// Updates call this again as well as Start, so when the chosen camera is destroyed the tagged one
// or the main camera takes over.
vd::Transform* FindCamera(const vd::Ref<vd::Transform>& set) {
  if (set) return set.get();
  if (auto* tagged = vd::SceneObject::FindWithTag("BillboardCamera")) return tagged->transform();
  if (auto* cam = vd::render::Camera::main()) return cam->transform();
  return nullptr;
}

// Null stands for no interval, also for a negative or NaN one; the loops then yield nullptr and
// run every frame.
std::shared_ptr<vd::WaitForSeconds> WaitOf(float interval) {
  return interval > 0 ? ZV::Yield::YieldHelper::GetWaitForSeconds(interval) : nullptr;
}

// Calls `on` when the object's scene renderer changes visibility, keeping an earlier listener.
template <class F>
bool HookVisibility(vd::Component* c, F on) {
  auto* r = c->GetComponent<vd::render::SceneRenderer>();
  if (!r) return false;
  auto earlier = std::move(r->visibilityListener);
  vd::Ref<vd::Component> self(c);
  // The listener lives on the renderer and can outlast the component, whose raw pointer `on`
  // captures; the check of self must come before that call.
  r->visibilityListener = [earlier, self, on](vd::render::SceneRenderer& renderer, bool visible) {
    if (earlier) earlier(renderer, visible);
    if (self) on(visible);
  };
  return true;
}

// Whether a (re)started billboard runs its routine now: always without a renderer; with one, while a
// camera sees it. A renderer already seen when the billboard starts (made during a frame, seen in
// that frame's render, before its Start) gets no new notice, so the routine starts here.
bool SeenOrUnrendered(vd::Component* c) {
  auto* r = c->GetComponent<vd::render::SceneRenderer>();
  return !r || r->isVisible();
}

// The component may be destroyed while the routine is suspended, so self is tested again after the
// yield and before it is used. The loop has no end of its own: it runs until stopped or until the
// component is gone.
vd::Routine SimpleLoop(vd::Ref<SimpleBillboard> self) {
  if (!self) co_return;
  self->UpdateRotation(true);
  while (self) {
    if (self->wf)
      co_yield self->wf;
    else
      co_yield nullptr;
    if (!self) co_return;
    self->UpdateRotation(false);
  }
}

vd::Routine OrbitLoop(vd::Ref<OrbitBillboard> self) {
  if (!self) co_return;
  self->UpdatePositionAndRotation(true);
  while (self) {
    if (self->wf)
      co_yield self->wf;
    else
      co_yield nullptr;
    if (!self) co_return;
    self->UpdatePositionAndRotation(false);
  }
}

}  // namespace

// Returns nothing when forward is zero or parallel to up, since no right-hand axis can be formed
// then.
std::optional<vd::Quaternion> LookRotation(vd::Vector3 forward, vd::Vector3 up) {
  vd::Vector3 f = forward.normalized();
  vd::Vector3 r = vd::Vector3::Cross(up, f).normalized();
  if (f == vd::Vector3{} || r == vd::Vector3{}) return std::nullopt;
  vd::Vector3 u = vd::Vector3::Cross(f, r);
  // The rotation matrix with columns r, u, f, as a quaternion.
  float m00 = r.x, m11 = u.y, m22 = f.z;
  // Each branch divides by s, so the case is chosen to keep s well above zero. Forward (0,0,1)
  // with up (0,1,0) gives trace 3, s = 4 and the identity.
  float trace = m00 + m11 + m22;
  vd::Quaternion q;
  if (trace > 0) {
    float s = std::sqrt(trace + 1) * 2;
    q = {(u.z - f.y) / s, (f.x - r.z) / s, (r.y - u.x) / s, s / 4};
  } else if (m00 > m11 && m00 > m22) {
    float s = std::sqrt(1 + m00 - m11 - m22) * 2;
    q = {s / 4, (u.x + r.y) / s, (f.x + r.z) / s, (u.z - f.y) / s};
  } else if (m11 > m22) {
    // Forward (0,0,-1) with up (0,1,0) lands here: the diagonal is -1, 1, -1, s is 4 and the
    // result is (0,1,0,0), a half turn about y.
    float s = std::sqrt(1 + m11 - m00 - m22) * 2;
    q = {(u.x + r.y) / s, s / 4, (f.y + u.z) / s, (f.x - r.z) / s};
  } else {
    float s = std::sqrt(1 + m22 - m00 - m11) * 2;
    q = {(f.x + r.z) / s, (f.y + u.z) / s, s / 4, (r.y - u.x) / s};
  }
  return q.normalized();
}

// ---------------------------------------------------------------- simple

void SimpleBillboard::ReadFields(const vd::FieldReader& f) {
  inverseDirection = f.Bool("inverseDirection", inverseDirection);
  updateInterval = f.Float("updateInterval", updateInterval);
  // An unlisted number falls back to CameraFacing, and likewise to Arbitrary for the axis.
  type = f.Int("type", 0) == 1 ? BillboardType::CameraPosition : BillboardType::CameraFacing;
  int a = f.Int("axis", 0);
  axis = a == 1 ? BillboardAxis::LocalX : a == 2 ? BillboardAxis::LocalY : BillboardAxis::Arbitrary;
}

void SimpleBillboard::Awake() {
  HookVisibility(this, [this](bool visible) {
    // Stopping first keeps a repeated notice from leaving two loops running.
    StopAllCoroutines();
    if (visible && isActiveAndEnabled()) StartCoroutine(SimpleLoop(vd::Ref<SimpleBillboard>(this)));
  });
}

void SimpleBillboard::Start() {
  cameraToFace = FindCamera(cameraToFace);
  // wf must be set before Restart because the loop reads it; updateInterval is not read again
  // afterwards.
  wf = WaitOf(updateInterval);
  started_ = true;
  UpdateRotation(true);
  Restart();
}

void SimpleBillboard::OnEnable() {
  // Until Start has run there is no resolved camera or wait, so enabling leaves the first start to
  // it.
  if (started_) Restart();
}

void SimpleBillboard::Restart() {
  StopAllCoroutines();
  if (SeenOrUnrendered(this)) StartCoroutine(SimpleLoop(vd::Ref<SimpleBillboard>(this)));
}

void SimpleBillboard::UpdateRotation(bool force) {
  vd::Transform* cam = FindCamera(cameraToFace);
  vd::Transform* me = transform();
  if (!cam || !me) return;
  vd::Vector3 pos = me->position();
  vd::Quaternion rot = me->rotation();
  bool byPosition = type == BillboardType::CameraPosition;
  vd::Vector3 camValue = byPosition ? cam->position() : cam->forward();
  // The object's own rotation is compared too, so a turn made by other code is corrected at the
  // next update.
  if (!force && Near(pos, transformPos) && Near(camValue, byPosition ? cameraPos : cameraForward) && Near(rot, myRot))
    return;
  transformPos = pos;
  (byPosition ? cameraPos : cameraForward) = camValue;
  vd::Vector3 d = byPosition ? camValue - pos : camValue;
  if (inverseDirection) d = -d;
  if (axis != BillboardAxis::Arbitrary) {
    vd::Vector3 a = axis == BillboardAxis::LocalX ? me->right() : me->up();
    // Removes the part of d along the axis: a = (0,1,0) and d = (1,1,0) give (1,0,0).
    d = vd::Vector3::Cross(vd::Vector3::Cross(a, d), a);
  }
  auto look = LookRotation(d, vd::Vector3::up());
  if (!look) return;  // zero or parallel to up: keep the rotation
  me->SetRotation(*look);
  myRot = *look;
}

// ---------------------------------------------------------------- orbit

void OrbitBillboard::ReadFields(const vd::FieldReader& f) {
  anchorPosition = f.Vec3("anchorPosition", anchorPosition);
  distToAnchor = f.Float("distToAnchor", distToAnchor);
  updateInterval = f.Float("updateInterval", updateInterval);
  inverseDirection = f.Bool("inverseDirection", inverseDirection);
}

void OrbitBillboard::Awake() {
  HookVisibility(this, [this](bool visible) {
    StopAllCoroutines();
    if (visible && isActiveAndEnabled()) StartCoroutine(OrbitLoop(vd::Ref<OrbitBillboard>(this)));
  });
}

void OrbitBillboard::Start() {
  cameraToFace = FindCamera(cameraToFace);
  wf = WaitOf(updateInterval);
  started_ = true;
  UpdatePositionAndRotation(true);
  Restart();
}

void OrbitBillboard::OnEnable() {
  if (started_) Restart();
}

void OrbitBillboard::Restart() {
  StopAllCoroutines();
  if (SeenOrUnrendered(this)) StartCoroutine(OrbitLoop(vd::Ref<OrbitBillboard>(this)));
}

void OrbitBillboard::UpdatePositionAndRotation(bool force) {
  vd::Transform* cam = FindCamera(cameraToFace);
  vd::Transform* me = transform();
  if (!cam || !me) return;
  vd::Quaternion cRot = cam->rotation();
  vd::Vector3 cPos = cam->position();
  vd::Vector3 pos = me->position();
  vd::Vector3 anchor = anchorObject ? anchorObject->position() : anchorPosition;
  vd::Quaternion rot = me->rotation();
  if (!force && Near(cRot, cameraRot) && Near(cPos, cameraPos) && Near(pos, transformPos) && Near(anchor, anchorPos) &&
      Near(rot, myRot))
    return;
  cameraRot = cRot;
  cameraPos = cPos;
  transformPos = pos;
  anchorPos = anchor;
  // A negative distance means "measure it": an object at (3,4,0) with its anchor at the origin
  // stores 5 and stays put. A later update with the camera at (0,0,10) moves it to (0,0,5).
  if (distToAnchor < 0) {
    distToAnchor = vd::Vector3::Distance(pos, anchor);
  } else {
    vd::Vector3 toCamera = (cPos - anchor).normalized();
    if (toCamera != vd::Vector3{}) me->SetPosition(anchor + toCamera * distToAnchor);  // else keep the place
  }
  // Mirrors the camera through the anchor: anchor (0,0,0) and camera (0,0,10) give (0,0,-10).
  vd::Vector3 target = inverseDirection ? anchor * 2 - cPos : cPos;
  // The position is read afresh because it may just have moved, and the camera's own up makes the
  // object follow its roll.
  auto look = LookRotation(target - me->position(), cRot * vd::Vector3::up());
  if (!look) return;
  me->SetRotation(*look);
  myRot = *look;
}

}  // namespace ZV::Animation
