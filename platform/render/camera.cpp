/*
 * Draws the scene through cameras and converts points between world, viewport and screen.
 * RenderAllCameras takes the enabled cameras in depth order; each Render runs notices, clears its
 * target, culls and sorts the scene's renderers, draws the opaque ones, runs command buffers, then
 * draws the rest. Culling marks renderers as seen, and once the last camera is done those marks
 * become visibility messages. A process-wide registry holds the cameras, the global notices and
 * the counter that numbers every notice. View space looks along +z, so z there is the distance in
 * front of the camera.
 */
#include "platform/render/camera.h"

#include <algorithm>
#include <cmath>

#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/messages.h"
#include "platform/render/properties.h"
#include "platform/render/render_settings.h"
#include "platform/render/renderers.h"
#include "platform/render/sampling.h"
#include "platform/render/screen_buffer.h"

namespace vd::render {

// ---------------------------------------------------------------- command buffers

void CommandBuffer::GetTemporary(int id, int width, int height, int depthBits) {
  // Recording only stores the request; textures are made when a camera runs the buffer in
  // RunCommandBuffers.
  commands_.push_back({Op::GetTemporary, id, width, height, depthBits, 0});
}
void CommandBuffer::ReleaseTemporary(int id) { commands_.push_back({Op::ReleaseTemporary, id}); }
void CommandBuffer::CopyCurrentTarget(int id) { commands_.push_back({Op::CopyCurrent, id}); }
void CommandBuffer::SetGlobalTexture(int propertyId, int temporaryId) {
  // Here id carries the shader property and source the temporary, unlike the other commands, whose
  // id is the temporary.
  commands_.push_back({Op::SetGlobalTexture, propertyId, 0, 0, 0, temporaryId});
}

// ---------------------------------------------------------------- view

bool CameraView::Project(Vector3 world, RasterVertex& out) const {
  // Maps to pixels with y growing with world up, and depth 0 at the near plane to 1 at the far
  // one. Returns false, with out untouched, for a perspective point before the near plane, where
  // dividing by z would mirror it or blow up.
  const Vector3 c = worldToCamera.MultiplyPoint(world);
  const float aspect = height > 0 ? static_cast<float>(width) / height : 1.0f;
  float nx, ny, depth, w;
  if (orthographic) {
    nx = c.x / (orthographicSize * aspect);
    ny = c.y / orthographicSize;
    depth = (c.z - nearClip) / (farClip - nearClip);
    w = 1;
  } else {
    // A point cut onto the near plane may land a rounding error behind it.
    if (!(c.z >= nearClip * (1 - 1e-4f))) return false;
    const float t = std::tan(fieldOfView * 0.5f * kDeg2Rad);
    nx = c.x / (c.z * t * aspect);
    ny = c.y / (c.z * t);
    // Depth is linear in 1/z, which stays linear across the screen after the perspective divide.
    // With near 1 and far 3, z = 1.5 gives (1 - 2/3) / (1 - 1/3) = 0.5.
    depth = (1 / nearClip - 1 / c.z) / (1 / nearClip - 1 / farClip);
    w = c.z;
  }
  out.position = {(nx + 1) * 0.5f * width, (ny + 1) * 0.5f * height, depth};
  out.w = w;
  return true;
}

// At a height of 600, an orthographicSize of 5 gives 60 pixels per unit at any z; a 90 degree
// field of view gives 600 / (2 * 10) = 30 at z = 10. At or behind a perspective camera the answer
// is 0.
float CameraView::PixelsPerUnit(float z) const {
  if (orthographic) return height / (2 * orthographicSize);
  const float t = std::tan(fieldOfView * 0.5f * kDeg2Rad);
  return z > 0 ? height / (2 * z * t) : 0.0f;
}

// ---------------------------------------------------------------- registry and notices

namespace {

// nextToken serves the global lists and each camera's own lists alike, so no two notices share a
// token.
struct Registry {
  std::vector<Camera*> cameras;
  std::vector<std::pair<int, Camera::Notice>> before, after;
  int nextToken = 1;
  int64_t enableCounter = 0;
};
Registry& R() {
  static Registry r;
  return r;
}

void RunNotices(const std::vector<std::pair<int, Camera::Notice>>& list, Camera& cam) {
  if (list.empty()) return;
  // The copy also means that a notice removed during the pass still runs in it, and one added
  // waits for the next pass.
  auto copy = list;  // a notice may add or remove notices
  for (auto& [_, fn] : copy)
    if (fn) fn(cam);
}

Matrix4x4 WorldToCamera(const Transform* t) {
  if (!t) return Matrix4x4::identity();
  // Built with scale one, so a scaled camera or parent object does not stretch the picture.
  return Matrix4x4::TRS(t->position(), t->rotation(), Vector3::one()).inverse();
}

}  // namespace

void Camera::ReadFields(const FieldReader& f) {
  orthographic_ = f.Bool("orthographic", orthographic_);
  orthographicSize_ = f.Float("orthographicSize", orthographicSize_);
  fieldOfView_ = f.Float("fieldOfView", fieldOfView_);
  near_ = f.Float("nearClipPlane", near_);
  far_ = f.Float("farClipPlane", far_);
  depth_ = f.Float("depth", depth_);
  const int flags = f.Int("clearFlags", static_cast<int>(clearFlags_));
  // A number outside 1 to 4 leaves the present mode.
  if (flags >= 1 && flags <= 4) clearFlags_ = static_cast<ClearFlags>(flags);
  background_ = f.Col("backgroundColor", background_);
  cullingMask_ = static_cast<uint32_t>(f.Int("cullingMask", static_cast<int>(cullingMask_)));
  // A refused or failed texture leaves the present target in place; an accepted one also ends the
  // use of separate buffers, through SetTargetTexture.
  if (f.Has("targetTexture")) {
    const FieldReader t(f.Raw("targetTexture"));
    const int w = t.Int("width", 0), h = t.Int("height", 0), bits = t.Int("depth", 24);
    if (w <= 0 || h <= 0 || (bits != 0 && bits != 16 && bits != 24 && bits != 32)) {
      Log::Error("[Camera] target texture " + std::to_string(w) + "x" + std::to_string(h) + " with depth " +
                 std::to_string(bits) + " refused");
    } else if (auto rt = RenderTexture::Create(w, h, bits, RenderFormat::RGBA8, "CameraTarget")) {
      SetTargetTexture(std::move(rt));
    }
  }
}

// Removal here, in OnDisable and in OnDestroy does nothing if the camera is already gone from the
// registry, so the three may run in any combination.
Camera::~Camera() { std::erase(R().cameras, this); }

void Camera::OnEnable() {
  // Enabling again draws a new, higher number, which moves the camera behind others of equal
  // depth.
  enableOrder_ = ++R().enableCounter;
  R().cameras.push_back(this);
}
void Camera::OnDisable() { std::erase(R().cameras, this); }
void Camera::OnDestroy() { std::erase(R().cameras, this); }

int Camera::AddBeforeRenderNotice(Notice n) {
  int t = R().nextToken++;
  R().before.emplace_back(t, std::move(n));
  return t;
}
int Camera::AddAfterRenderNotice(Notice n) {
  int t = R().nextToken++;
  R().after.emplace_back(t, std::move(n));
  return t;
}
// Searches only the global lists, and an unknown token is ignored. A token from AddOwnBeforeRender
// or AddOwnAfterRender has to go to RemoveOwnNotice on the same camera.
void Camera::RemoveNotice(int token) {
  std::erase_if(R().before, [&](auto& p) { return p.first == token; });
  std::erase_if(R().after, [&](auto& p) { return p.first == token; });
}
int Camera::AddOwnBeforeRender(Notice n) {
  int t = R().nextToken++;
  ownBefore_.emplace_back(t, std::move(n));
  return t;
}
int Camera::AddOwnAfterRender(Notice n) {
  int t = R().nextToken++;
  ownAfter_.emplace_back(t, std::move(n));
  return t;
}
void Camera::RemoveOwnNotice(int token) {
  std::erase_if(ownBefore_, [&](auto& p) { return p.first == token; });
  std::erase_if(ownAfter_, [&](auto& p) { return p.first == token; });
}

// With several tagged cameras the first in drawing order wins, that is the one with the lowest
// depth.
Camera* Camera::main() {
  for (Camera* c : allCameras())
    if (c->sceneObject() && c->sceneObject()->CompareTag("MainCamera")) return c;
  return nullptr;
}

// Returns a fresh list, so cameras may be switched on or off while a caller walks it. Lower depth
// comes first and is therefore drawn over by later cameras that share the target.
std::vector<Camera*> Camera::allCameras() {
  std::vector<Camera*> list;
  for (Camera* c : R().cameras)
    if (c->isActiveAndEnabled()) list.push_back(c);
  std::stable_sort(list.begin(), list.end(), [](Camera* a, Camera* b) {
    return a->depth_ != b->depth_ ? a->depth_ < b->depth_ : a->enableOrder_ < b->enableOrder_;
  });
  return list;
}

void Camera::RenderAllCameras() {
  for (Camera* c : allCameras()) c->Render();
  // Decide every change first: a notice may destroy renderers (or make new ones).
  std::vector<SceneRenderer*> changed;
  // Runs after the last camera, so being seen by one camera is enough to count as visible. The
  // mark is reset here for the next frame, and only a change against visible_ is reported.
  for (SceneRenderer* r : SceneRenderer::All()) {
    const bool seen = r->seenThisFrame_;
    r->seenThisFrame_ = false;
    if (seen == r->visible_) continue;
    r->visible_ = seen;
    changed.push_back(r);
  }
  for (SceneRenderer* r : changed) {
    const auto& all = SceneRenderer::All();
    // Searching for the pointer in the live list decides whether it may be used; it is not
    // dereferenced before that.
    if (std::find(all.begin(), all.end(), r) == all.end()) continue;  // gone meanwhile
    const bool seen = r->visible_;
    if (seen)
      r->OnBecameVisible();
    else
      r->OnBecameInvisible();
    if (r->visibilityListener) r->visibilityListener(*r, seen);
    // The object's other components hear of it as a named message.
    if (!r->IsDestroyed())
      SendMessage(r->sceneObject(), seen ? "OnBecameVisible" : "OnBecameInvisible", {},
                  SendMessageOptions::DontRequireReceiver);
  }
}

// ---------------------------------------------------------------- targets and conversions

void Camera::SetTargetTexture(std::shared_ptr<RenderTexture> rt) {
  // Null means the screen. The separate buffers stay stored but are no longer consulted.
  targetTexture_ = std::move(rt);
  separateBuffers_ = false;
}

// A null color means the screen's color, while a null depth means drawing without depth or
// stencil.
void Camera::SetTargetBuffers(std::shared_ptr<RenderTexture> color, std::shared_ptr<RenderTexture> depth) {
  colorBuffer_ = std::move(color);
  depthBuffer_ = std::move(depth);
  separateBuffers_ = true;
}

RenderTarget Camera::target() const {
  if (separateBuffers_) {
    RenderTarget t = colorBuffer_ ? colorBuffer_->target() : ScreenBuffer::target();
    // The color target's own depth must not slip in, so it is removed before the given one is
    // attached.
    t.depth = nullptr;
    t.stencil = nullptr;
    if (depthBuffer_) {
      RenderTarget d = depthBuffer_->target();
      // Depth is addressed with the color's pixels, so the sizes have to match: a 320x240 depth
      // buffer with a 640x480 color is left out, and drawing goes on without depth.
      if (d.depth && d.width() == t.width() && d.height() == t.height()) {
        t.depth = d.depth;
        t.stencil = d.stencil;
      }
    }
    return t;
  }
  return targetTexture_ ? targetTexture_->target() : ScreenBuffer::target();
}

// Makes the same choice as target(), and so does pixelHeight; if they differed, projection and
// drawing would use different sizes.
int Camera::pixelWidth() const {
  if (separateBuffers_ && colorBuffer_) return colorBuffer_->width();
  if (!separateBuffers_ && targetTexture_) return targetTexture_->width();
  return ScreenBuffer::texture().width();
}
int Camera::pixelHeight() const {
  if (separateBuffers_ && colorBuffer_) return colorBuffer_->height();
  if (!separateBuffers_ && targetTexture_) return targetTexture_->height();
  return ScreenBuffer::texture().height();
}
float Camera::aspect() const {
  const int h = pixelHeight();
  return h > 0 ? static_cast<float>(pixelWidth()) / h : 1.0f;
}

// A snapshot: changes to the camera afterwards do not reach draws that already hold the view.
CameraView Camera::view() const {
  CameraView v;
  v.camera = this;
  v.worldToCamera = WorldToCamera(transform());
  v.width = pixelWidth();
  v.height = pixelHeight();
  v.orthographic = orthographic_;
  v.orthographicSize = orthographicSize_;
  v.fieldOfView = fieldOfView_;
  v.nearClip = near_;
  v.farClip = far_;
  v.cameraPosition = transform() ? transform()->position() : Vector3{};
  return v;
}

// Unlike CameraView::Project this also answers for points behind the camera. With perspective
// their x and y come out mirrored, so callers need to look at the sign of the returned z.
Vector3 Camera::WorldToViewportPoint(Vector3 p) const {
  const Vector3 c = WorldToCamera(transform()).MultiplyPoint(p);
  float nx, ny;
  if (orthographic_) {
    nx = c.x / (orthographicSize_ * aspect());
    ny = c.y / orthographicSize_;
  } else {
    const float t = std::tan(fieldOfView_ * 0.5f * kDeg2Rad);
    const float z = c.z != 0 ? c.z : 1e-6f;
    nx = c.x / (z * t * aspect());
    ny = c.y / (z * t);
  }
  return {(nx + 1) * 0.5f, (ny + 1) * 0.5f, c.z};
}

// p.z is the distance in front of the camera, not a depth value from 0 to 1. With a 90 degree
// field of view and aspect 1, (1, 0.5, 10) becomes (10, 0, 10) in view space. With perspective a z
// of 0 lands on the camera itself, whatever x and y are.
Vector3 Camera::ViewportToWorldPoint(Vector3 p) const {
  const float nx = p.x * 2 - 1, ny = p.y * 2 - 1;
  Vector3 c;
  if (orthographic_) {
    c = {nx * orthographicSize_ * aspect(), ny * orthographicSize_, p.z};
  } else {
    const float t = std::tan(fieldOfView_ * 0.5f * kDeg2Rad);
    c = {nx * p.z * t * aspect(), ny * p.z * t, p.z};
  }
  return WorldToCamera(transform()).inverse().MultiplyPoint(c);
}

Vector3 Camera::ScreenToViewportPoint(Vector3 p) const {
  // Sizes are raised to at least 1 to avoid dividing by zero. At 800x600 the pixel (400, 150) maps
  // to (0.5, 0.25).
  const float w = static_cast<float>(std::max(pixelWidth(), 1)), h = static_cast<float>(std::max(pixelHeight(), 1));
  return {p.x / w, p.y / h, p.z};
}
Vector3 Camera::ViewportToScreenPoint(Vector3 p) const {
  return {p.x * pixelWidth(), p.y * pixelHeight(), p.z};
}
Vector3 Camera::WorldToScreenPoint(Vector3 p) const { return ViewportToScreenPoint(WorldToViewportPoint(p)); }
Vector3 Camera::ScreenToWorldPoint(Vector3 p) const { return ViewportToWorldPoint(ScreenToViewportPoint(p)); }

// The ray starts on the near plane, so what lies between eye and plane is not picked, and
// distances along it count from that plane. Perspective rays fan out from the eye; orthographic
// ones are parallel.
Ray Camera::ViewportPointToRay(Vector3 p) const {
  const Vector3 origin = ViewportToWorldPoint({p.x, p.y, near_});
  if (orthographic_) return Ray(origin, transform() ? transform()->forward() : Vector3::forward());
  const Vector3 eye = transform() ? transform()->position() : Vector3{};
  return Ray(origin, origin - eye);
}
Ray Camera::ScreenPointToRay(Vector3 p) const { return ViewportPointToRay(ScreenToViewportPoint(p)); }

// ---------------------------------------------------------------- command buffers on a camera

void Camera::AddCommandBuffer(CameraEvent event, std::shared_ptr<CommandBuffer> buffer) {
  // The buffer is shared, not copied, so commands recorded later take effect as well. Adding it
  // twice runs it twice, and RemoveCommandBuffer takes out every entry of it.
  if (buffer) buffers_[static_cast<int>(event)].push_back(std::move(buffer));
}
void Camera::RemoveCommandBuffer(CameraEvent event, const std::shared_ptr<CommandBuffer>& buffer) {
  std::erase(buffers_[static_cast<int>(event)], buffer);
}
void Camera::RemoveCommandBuffers(CameraEvent event) { buffers_[static_cast<int>(event)].clear(); }
std::vector<std::shared_ptr<CommandBuffer>> Camera::GetCommandBuffers(CameraEvent event) const {
  return buffers_[static_cast<int>(event)];
}

// temps maps ids to textures and belongs to one Render call, so a texture made at one event can be
// used at the next. The caller releases what is left over.
void Camera::RunCommandBuffers(CameraEvent event, RenderTarget& target,
                               std::vector<std::pair<int, std::shared_ptr<RenderTexture>>>& temps) {
  auto find = [&](int id) -> std::shared_ptr<RenderTexture> {
    for (auto& [k, rt] : temps)
      if (k == id) return rt;
    return nullptr;
  };
  // A positive size is taken as it is, 0 means the target's size, and a negative one divides it:
  // -2 on 640 gives 320, and -1000 gives 1 because of the lower bound.
  auto size = [](int asked, int full) {
    if (asked > 0) return asked;
    if (asked == 0) return full;
    return static_cast<int>(std::max<int64_t>(1, full / -int64_t{asked}));  // −INT_MIN is not an int
  };
  for (const auto& buffer : buffers_[static_cast<int>(event)]) {
    for (const auto& c : buffer->commands()) {
      switch (c.op) {
        case CommandBuffer::Op::GetTemporary: {
          // An id in use keeps its texture, even if another size is asked for now.
          if (find(c.id)) break;
          auto rt = RenderTexture::GetTemporary(size(c.width, target.width()), size(c.height, target.height()), c.depth);
          if (rt) temps.emplace_back(c.id, rt);
          break;
        }
        case CommandBuffer::Op::ReleaseTemporary:
          for (auto it = temps.begin(); it != temps.end(); ++it)
            if (it->first == c.id) {
              RenderTexture::ReleaseTemporary(it->second);
              temps.erase(it);
              // Erasing has invalidated the iterator, so the loop must end here.
              break;
            }
          break;
        case CommandBuffer::Op::CopyCurrent: {
          auto rt = find(c.id);
          // Copying to an id that was not requested makes a texture of the target's size for it.
          if (!rt) {
            rt = RenderTexture::GetTemporary(target.width(), target.height());
            if (!rt) break;
            temps.emplace_back(c.id, rt);
          }
          Blit(target.color, rt.get());
          break;
        }
        case CommandBuffer::Op::SetGlobalTexture:
          // An unknown temporary leaves the property as it was.
          if (auto rt = find(c.source)) GlobalProperties::SetTexture(c.id, rt);
          break;
      }
    }
  }
}

// ---------------------------------------------------------------- rendering

void Camera::Render() {
  RenderTarget t = target();
  // Without a usable target nothing happens, notices included.
  if (!t.valid()) return;
  RunNotices(R().before, *this);
  RunNotices(ownBefore_, *this);
  t = target();  // a notice may have changed the target
  if (!t.valid()) return;

  switch (clearFlags_) {
    case ClearFlags::Skybox: {
      auto sky = RenderSettings::skybox();
      // The background goes down first, so the picture has a defined color when no skybox is set.
      t.ClearColor(ToColor32(background_));
      if (sky) Blit(nullptr, t, sky.get(), 0);
      t.ClearDepth();
      t.ClearStencil();
      break;
    }
    case ClearFlags::SolidColor:
      t.ClearColor(ToColor32(background_));
      t.ClearDepth();
      t.ClearStencil();
      break;
    case ClearFlags::Depth:
      t.ClearDepth();
      t.ClearStencil();
      break;
    case ClearFlags::Nothing:
      break;
  }

  // Taken after the notices, so a camera moved by one of them is drawn from its new place.
  const CameraView v = view();
  std::vector<SceneRenderer*> drawList;  // not shared: a notice may render another camera
  for (SceneRenderer* r : SceneRenderer::All()) {
    if (!r->isActiveAndEnabled() || !r->sceneObject()) continue;
    const int layer = r->sceneObject()->layer();
    if (layer < 0 || layer > 31 || !(cullingMask_ & (1u << layer))) continue;
    // Culling by the box's corners in view space.
    const Bounds b = r->bounds();
    float x0 = 1e30f, x1 = -1e30f, y0 = 1e30f, y1 = -1e30f, z0 = 1e30f, z1 = -1e30f;
    // Set when a corner lies before the near plane. Such a corner has no usable projection, so the
    // extent of the others says too little and the side test is skipped: a box reaching past the
    // camera is kept.
    bool behind = false;
    const float tanHalf = std::tan(fieldOfView_ * 0.5f * kDeg2Rad);
    const float asp = v.height > 0 ? static_cast<float>(v.width) / v.height : 1.0f;
    for (int k = 0; k < 8; ++k) {
      // The bits of k choose max or min on each axis: k = 5 takes max x, min y and max z.
      const Vector3 corner{k & 1 ? b.max().x : b.min().x, k & 2 ? b.max().y : b.min().y, k & 4 ? b.max().z : b.min().z};
      const Vector3 c = v.worldToCamera.MultiplyPoint(corner);
      z0 = std::min(z0, c.z);
      z1 = std::max(z1, c.z);
      float nx, ny;
      if (orthographic_) {
        nx = c.x / (orthographicSize_ * asp);
        ny = c.y / orthographicSize_;
      } else {
        if (c.z < near_) {
          behind = true;
          continue;
        }
        nx = c.x / (c.z * tanHalf * asp);
        ny = c.y / (c.z * tanHalf);
      }
      x0 = std::min(x0, nx);
      x1 = std::max(x1, nx);
      y0 = std::min(y0, ny);
      y1 = std::max(y1, ny);
    }
    // Depth is tested first. A box wholly before the near plane ends here, so the starting values
    // of x0 to y1 are not taken for a real extent.
    if (z1 < near_ || z0 > far_) continue;
    // Dropped only if all the corners lie beyond the same side, for instance with x from 1.2 to 3.
    // A box near a corner of the view may be kept although nothing of it shows.
    if (!behind && (x1 < -1 || x0 > 1 || y1 < -1 || y0 > 1)) continue;
    // Marks it for RenderAllCameras; a Render called directly counts too.
    r->seenThisFrame_ = true;
    drawList.push_back(r);
  }
  const Vector3 eye = v.cameraPosition;
  // Layer and order decide before distance. Within them the farther goes first, so that blended
  // surfaces lie over what is behind them, and the creation number settles ties so that the order
  // does not flicker between frames.
  std::stable_sort(drawList.begin(), drawList.end(), [&](SceneRenderer* a, SceneRenderer* b) {
    const int la = SortingLayers::ValueOf(a->sortingLayer_), lb = SortingLayers::ValueOf(b->sortingLayer_);
    if (la != lb) return la < lb;
    if (a->sortingOrder_ != b->sortingOrder_) return a->sortingOrder_ < b->sortingOrder_;
    const float da = Vector3::Distance(a->bounds().center, eye), db = Vector3::Distance(b->bounds().center, eye);
    if (da != db) return da > db;
    return a->creation_ < b->creation_;
  });

  // Opaque renderers go first, so a CopyCurrent in the buffers below captures the picture without
  // the blended ones, which can then sample it.
  std::vector<std::pair<int, std::shared_ptr<RenderTexture>>> temps;
  for (SceneRenderer* r : drawList)
    if (r->DrawsOpaque()) r->Draw(v, t, true);
  RunCommandBuffers(CameraEvent::AfterForwardOpaque, t, temps);
  // Follows directly because the skybox was already drawn in the clearing step.
  RunCommandBuffers(CameraEvent::AfterSkybox, t, temps);
  for (SceneRenderer* r : drawList)
    if (!r->DrawsOpaque()) r->Draw(v, t, false);
  // Returns temporaries that the buffers did not release themselves; without this they would stay
  // taken after each frame.
  for (auto& [_, rt] : temps) RenderTexture::ReleaseTemporary(rt);

  RunNotices(R().after, *this);
  RunNotices(ownAfter_, *this);
}

}  // namespace vd::render
