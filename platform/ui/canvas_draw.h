#pragma once
// Drawing the canvases: their graphics as batches of triangles, in draw order.
//
// Each sort unit (canvas.h) is walked depth first; every active and enabled graphic gives its mesh
// (Graphic::UpdateMesh), moved from its own space to the unit's target in pixels (x right, y up;
// z the depth 0..1, 0 for an overlay; w the clip-space w, 1 for the screen-space modes) with its
// colour's alpha multiplied by the canvas groups above it. Consecutive graphics of one unit with
// the same material, texture, alpha texture, scissor and stencil state are one batch; anything
// else starts a new one, and batches never span units. A graphic with an empty mesh, or culled by
// a rectangle mask, adds nothing and breaks no batch. Batches go to an ICanvasBatchSink in the
// order they are to be drawn; the batch object is reused for the next one, so a sink that keeps
// one copies it.
//
// Where they go: DrawOverlayCanvases draws the overlay units (and screen-space camera units whose
// camera has no view) onto the screen, DrawCameraCanvases the screen-space camera and world-space
// units of one camera into its target, through the camera's view (Canvas::SetCameraViews). A
// world-space canvas is drawn only by its worldCamera.
//
// Hits (Canvas::HitGraphics, which the event system asks) walk the same units in the opposite
// order: overlay units front first, then the units of cameras by depth, highest first, and in each
// unit the graphics last drawn first; culled graphics, graphics outside a rectangle mask's scissor
// and points outside a stencil mask's graphic do not hit, nor do units whose raycaster is off
// (raycaster.h) and graphics below a canvas group that blocks no raycasts (mask.h). Camera targets
// count as the screen for hits. Drawing first runs the layout registry (layout.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/assets/asset_types.h"
#include "platform/core/math.h"
#include "platform/core/scene.h"

namespace vd::ui {

class Canvas;

enum class StencilCompare { Always, Equal };
enum class StencilOp { Keep, Replace, Increment, Decrement };

// The stencil of a batch: off (no test, no write) unless enabled. The test is
// (ref & readMask) compare (stencil & readMask); passing pixels apply passOp under writeMask.
struct StencilState {
  bool enabled = false;
  int ref = 0;
  uint8_t readMask = 0xff;
  uint8_t writeMask = 0xff;
  StencilCompare compare = StencilCompare::Always;
  StencilOp passOp = StencilOp::Keep;
  bool operator==(const StencilState&) const = default;
};

struct CanvasVertex {
  Vector3 position;
  float w = 1;
  Color color;
  Vector2 uv0;
  Vector2 uv1;
};

struct CanvasBatch {
  Canvas* canvas = nullptr;  // the sort unit the batch belongs to
  std::shared_ptr<Material> material;  // null: the default UI material
  std::shared_ptr<Texture2D> texture;  // null: plain white
  std::shared_ptr<Texture2D> alphaTexture;
  std::vector<CanvasVertex> vertices;
  std::vector<uint32_t> indices;
  std::optional<RectInt> scissor;
  StencilState stencil;
  bool colorWrite = true;
  int graphicCount = 0;  // graphics (mask steps included) that went into the batch
};

class ICanvasBatchSink {
 public:
  virtual ~ICanvasBatchSink() = default;
  virtual void DrawBatch(const CanvasBatch& batch) = 0;
};

void DrawOverlayCanvases(ICanvasBatchSink& sink);
void DrawCameraCanvases(Component* camera, ICanvasBatchSink& sink);

}  // namespace vd::ui
