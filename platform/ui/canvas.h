#pragma once
// The root of a tree of UI objects, and what it is drawn into.
//
// Render modes (renderMode, of the root canvas; a nested canvas draws as its root does):
//   ScreenSpaceOverlay  over the screen, after the cameras. The canvas rectangle is the screen
//                       in canvas units: (0, 0, width / scaleFactor, height / scaleFactor).
//   ScreenSpaceCamera   into the target of worldCamera, on a plane planeDistance in front of it
//                       (its depth), covering the camera's target as the overlay covers the
//                       screen. Without a camera (or one the system does not know) it draws as an
//                       overlay.
//   WorldSpace          in the scene: the canvas rectangle is its RectTransform's sizeDelta about
//                       its pivot in the canvas object's own space, placed by its Transform and
//                       seen through worldCamera's view-projection (scaleFactor counts as 1).
// scaleFactor is target pixels per canvas unit (values that are not positive and finite are
// refused); pixelPerfect snaps graphics to whole pixels (Graphic::GetPixelAdjustedRect);
// referencePixelsPerUnit is how many sprite pixels per unit make one canvas unit.
//
// Draw order. Sort units are the root canvases and the nested canvases with overrideSorting on;
// units of one target are drawn by sorting layer (its place in the layer table), then
// sortingOrder, then the order in which they were enabled; a nested canvas without
// overrideSorting is part of its parent's unit, and its own sorting fields do not count. In a
// unit, graphics are drawn depth first in hierarchy order (an object before its children, siblings
// in order). A disabled Canvas component hides its subtree.
//
// The system connects two things it owns (canvas_draw.h draws with them):
//   SetSortingLayers  the sorting-layer table: layer id -> place, name <-> id. Without it only
//                     "Default" (id 0, place 0) is known and a layer's place is its id.
//   SetCameraViews    the view of a camera: its view-projection (world to clip space, x, y and z
//                     in -w..w), position, forward axis, target size and depth (camera order).
//
// Scene form: {"type": "vd.Canvas", "fields": {"renderMode": 0, "planeDistance": 100,
// "overrideSorting": false, "sortingOrder": 0, "sortingLayerID": 0, "sortingLayerName":
// "Default", "pixelPerfect": false, "scaleFactor": 1, "referencePixelsPerUnit": 100}}.
// The camera is set in code (SetWorldCamera).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/scene.h"

namespace vd::ui {

class Graphic;

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

struct CanvasCameraView {
  Matrix4x4 viewProjection;
  Vector3 position;
  Vector3 forward{0, 0, 1};
  int targetWidth = 0;
  int targetHeight = 0;
  float depth = 0;
};

struct SortingLayerTable {
  std::function<int(int id)> placeOf;
  std::function<std::optional<int>(std::string_view name)> idOf;
  std::function<std::string(int id)> nameOf;
};

class Canvas : public Component {
 public:
  std::string TypeName() const override { return "vd.Canvas"; }
  void ReadFields(const FieldReader& fields) override;
  void OnEnable() override;
  void OnDisable() override;

  static void SetSortingLayers(SortingLayerTable table);
  static void SetCameraViews(std::function<std::optional<CanvasCameraView>(Component* camera)> views);
  // The view of the camera, or none (no camera, or the system does not know it).
  static std::optional<CanvasCameraView> ViewOf(Component* camera);

  RenderMode renderMode() const { return renderMode_; }
  void SetRenderMode(RenderMode m) { renderMode_ = m; }
  // The mode this canvas draws in: its root canvas's.
  RenderMode effectiveRenderMode() const;
  Component* worldCamera() const { return worldCamera_.get(); }
  void SetWorldCamera(Component* camera) { worldCamera_ = camera; }
  float planeDistance() const { return planeDistance_; }
  void SetPlaneDistance(float d) { planeDistance_ = d; }
  bool overrideSorting() const { return overrideSorting_; }
  void SetOverrideSorting(bool v) { overrideSorting_ = v; }
  int sortingOrder() const { return sortingOrder_; }
  void SetSortingOrder(int order) { sortingOrder_ = order; }
  int sortingLayerID() const { return sortingLayerID_; }
  void SetSortingLayerID(int id);
  const std::string& sortingLayerName() const { return sortingLayerName_; }
  // A name the table does not know keeps the layer as it was.
  void SetSortingLayerName(std::string_view name);
  bool pixelPerfect() const { return pixelPerfect_; }
  void SetPixelPerfect(bool v) { pixelPerfect_ = v; }
  float scaleFactor() const { return scaleFactor_; }
  void SetScaleFactor(float s);
  float referencePixelsPerUnit() const { return referencePixelsPerUnit_; }
  void SetReferencePixelsPerUnit(float v);

  // True when no ancestor carries a canvas.
  bool isRootCanvas() const;
  // The outermost canvas of this canvas's tree (itself for a root canvas).
  Canvas* rootCanvas() const;
  // True for a root canvas and for a nested canvas with overrideSorting: it is sorted on its own.
  bool isSortUnit() const { return isRootCanvas() || overrideSorting_; }
  // The place of the sorting layer in the layer table.
  int sortingLayerPlace() const;
  // Order of enabling (larger = later).
  uint64_t enableSerial() const { return enableSerial_; }
  // The rectangle of a root canvas in canvas units (see the render modes).
  Rect CanvasRect() const;
  // The pixels per canvas unit this canvas's tree draws with (1 in world space).
  float pixelScale() const;
  // True when graphics under this canvas snap to whole pixels.
  bool snapsToPixels() const;

  // Enabled, active root canvases, front first (overlay order).
  static std::vector<Canvas*> RootCanvasesFrontToBack();
  // Enabled, active sort units in draw order (back first).
  static std::vector<Canvas*> SortUnitsInDrawOrder();
  static void SortUnitsInDrawOrder(std::vector<Canvas*>& out);  // into a reused vector
  // The graphics under a point of the screen, front first, in the order they are drawn (see
  // canvas_draw.h).
  static std::vector<Graphic*> HitGraphics(Vector2 screenPoint);
  // The same into a reused vector (cleared first); once the vectors it keeps have grown, a hit test
  // allocates nothing.
  static void HitGraphics(Vector2 screenPoint, std::vector<Graphic*>& hits);

 private:
  RenderMode renderMode_ = RenderMode::ScreenSpaceOverlay;
  Ref<Component> worldCamera_;
  float planeDistance_ = 100;
  bool overrideSorting_ = false;
  int sortingOrder_ = 0;
  int sortingLayerID_ = 0;
  std::string sortingLayerName_ = "Default";
  bool pixelPerfect_ = false;
  float scaleFactor_ = 1;
  float referencePixelsPerUnit_ = 100;
  uint64_t enableSerial_ = 0;
};

}  // namespace vd::ui
