#pragma once
// Cameras and command buffers.
//
// Rules:
// - A camera looks along its transform's +Z with +Y up (left-handed, as platform/core/math.h). Its
//   view ignores the transform's scale. Orthographic: orthographicSize is half the view's height in
//   world units; perspective: fieldOfView is the vertical angle in degrees.
// - Pixels: the target's (the target texture, the colour buffer given by SetTargetBuffers, or the
//   screen), x right, y up, (0, 0) the bottom-left corner. Viewport: the same over 0..1. The z of a
//   screen or viewport point is the distance along the view direction in world units.
// - Depth stored per pixel: orthographic (z − near) / (far − near); perspective
//   (1/near − 1/z) / (1/near − 1/far); both 0 at near, 1 at far. Mesh triangles are cut at the near
//   plane (the part in front is drawn); a sprite or line segment with a point behind it is not drawn.
// - Render(): before-render notices (global, then the camera's own); clear by clearFlags (Skybox: the
//   render settings' skybox material over the whole target, else the background colour; SolidColor;
//   Depth: depth and stencil only; Nothing); the renderers whose layer is in cullingMask and whose
//   bounds meet the view, opaque ones first, then "after forward opaque" and "after skybox" command
//   buffers, then the rest; then after-render notices (global, then own). Renderers sort by sorting
//   layer, then order in layer, then distance (farther first), then creation.
// - RenderAllCameras (the render phase): enabled, active cameras by depth (lower first, ties in the
//   order they were enabled), then the renderers' visibility notices: a renderer seen by no camera
//   this frame that was seen before becomes invisible, and the other way round.
// - main(): the first enabled camera whose object is tagged "MainCamera".
// - Scene fields: "orthographic", "orthographicSize", "fieldOfView", "nearClipPlane",
//   "farClipPlane", "depth", "clearFlags" (1..4), "backgroundColor", "cullingMask", and
//   "targetTexture": {"width": W, "height": H, "depth": 0 | 16 | 24 | 32 (default 24)}, a render
//   texture of the camera's own to draw into (sizes of 0 or below, or a depth of another value, are
//   refused with one line; sizes over the caps are refused by the render texture).
// - Command buffers run their commands in order: a temporary target by property id (width/height > 0
//   in pixels, or −k for the camera target's size / k), a copy of the current target into one, a
//   global texture set to one. Temporaries go back to the pool when the camera's render ends.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/scene.h"
#include "platform/render/raster.h"
#include "platform/render/render_texture.h"

namespace vd::render {

enum class ClearFlags : uint8_t { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };
enum class CameraEvent : uint8_t { AfterForwardOpaque = 0, AfterSkybox = 1 };

class CommandBuffer {
 public:
  explicit CommandBuffer(std::string name = {}) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  void SetName(std::string n) { name_ = std::move(n); }
  void GetTemporary(int id, int width, int height, int depthBits = 0);
  void ReleaseTemporary(int id);
  void CopyCurrentTarget(int id);
  void SetGlobalTexture(int propertyId, int temporaryId);
  void Clear() { commands_.clear(); }
  int commandCount() const { return static_cast<int>(commands_.size()); }

  enum class Op : uint8_t { GetTemporary, ReleaseTemporary, CopyCurrent, SetGlobalTexture };
  struct Command {
    Op op;
    int id = 0, width = 0, height = 0, depth = 0, source = 0;
  };
  const std::vector<Command>& commands() const { return commands_; }

 private:
  std::string name_;
  std::vector<Command> commands_;
};

class Camera;

// What renderers draw through: the camera's projection onto its target.
struct CameraView {
  const Camera* camera = nullptr;
  Matrix4x4 worldToCamera;
  int width = 0, height = 0;
  bool orthographic = true;
  float orthographicSize = 5, fieldOfView = 60, nearClip = 0.3f, farClip = 1000;
  // The target pixel position (z depth 0..1, w) of a world point; false when behind the near plane.
  bool Project(Vector3 world, RasterVertex& out) const;
  // Pixels per world unit at view distance z.
  float PixelsPerUnit(float z) const;
  Vector3 cameraPosition;
};

class Camera : public Component {
 public:
  ~Camera() override;
  std::string TypeName() const override { return "vd.Camera"; }
  void ReadFields(const FieldReader& fields) override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  bool orthographic() const { return orthographic_; }
  void SetOrthographic(bool v) { orthographic_ = v; }
  float orthographicSize() const { return orthographicSize_; }
  void SetOrthographicSize(float v) { orthographicSize_ = v; }
  float fieldOfView() const { return fieldOfView_; }
  void SetFieldOfView(float v) { fieldOfView_ = v; }
  float nearClipPlane() const { return near_; }
  void SetNearClipPlane(float v) { near_ = v; }
  float farClipPlane() const { return far_; }
  void SetFarClipPlane(float v) { far_ = v; }
  ClearFlags clearFlags() const { return clearFlags_; }
  void SetClearFlags(ClearFlags f) { clearFlags_ = f; }
  Color backgroundColor() const { return background_; }
  void SetBackgroundColor(Color c) { background_ = c; }
  uint32_t cullingMask() const { return cullingMask_; }
  void SetCullingMask(uint32_t m) { cullingMask_ = m; }
  float depth() const { return depth_; }
  void SetDepth(float d) { depth_ = d; }

  const std::shared_ptr<RenderTexture>& targetTexture() const { return targetTexture_; }
  void SetTargetTexture(std::shared_ptr<RenderTexture> rt);
  // Colour from one texture, depth and stencil from another (either may be none: the screen's colour,
  // or no depth).
  void SetTargetBuffers(std::shared_ptr<RenderTexture> color, std::shared_ptr<RenderTexture> depth);

  int pixelWidth() const;
  int pixelHeight() const;
  float aspect() const;

  void Render();

  Vector3 WorldToScreenPoint(Vector3 p) const;
  Vector3 ScreenToWorldPoint(Vector3 p) const;
  Vector3 WorldToViewportPoint(Vector3 p) const;
  Vector3 ViewportToWorldPoint(Vector3 p) const;
  Vector3 ScreenToViewportPoint(Vector3 p) const;
  Vector3 ViewportToScreenPoint(Vector3 p) const;
  Ray ScreenPointToRay(Vector3 p) const;
  Ray ViewportPointToRay(Vector3 p) const;

  // Command buffers.
  void AddCommandBuffer(CameraEvent event, std::shared_ptr<CommandBuffer> buffer);
  void RemoveCommandBuffer(CameraEvent event, const std::shared_ptr<CommandBuffer>& buffer);
  void RemoveCommandBuffers(CameraEvent event);
  std::vector<std::shared_ptr<CommandBuffer>> GetCommandBuffers(CameraEvent event) const;

  // Notices: for every camera (global) or for this one; answer a token for removal.
  using Notice = std::function<void(Camera&)>;
  static int AddBeforeRenderNotice(Notice n);
  static int AddAfterRenderNotice(Notice n);
  static void RemoveNotice(int token);
  int AddOwnBeforeRender(Notice n);
  int AddOwnAfterRender(Notice n);
  void RemoveOwnNotice(int token);

  static Camera* main();
  static std::vector<Camera*> allCameras();  // enabled, by depth
  static void RenderAllCameras();

  CameraView view() const;
  // The target this camera draws into now.
  RenderTarget target() const;

 private:
  void RunCommandBuffers(CameraEvent event, RenderTarget& target, std::vector<std::pair<int, std::shared_ptr<RenderTexture>>>& temps);

  bool orthographic_ = false;
  float orthographicSize_ = 5;
  float fieldOfView_ = 60;
  float near_ = 0.3f;
  float far_ = 1000;
  ClearFlags clearFlags_ = ClearFlags::Skybox;
  Color background_ = Color::black();
  uint32_t cullingMask_ = 0xFFFFFFFFu;
  float depth_ = 0;
  std::shared_ptr<RenderTexture> targetTexture_;
  std::shared_ptr<RenderTexture> colorBuffer_, depthBuffer_;
  bool separateBuffers_ = false;
  std::vector<std::shared_ptr<CommandBuffer>> buffers_[2];
  std::vector<std::pair<int, Notice>> ownBefore_, ownAfter_;
  int64_t enableOrder_ = 0;
};

}  // namespace vd::render
