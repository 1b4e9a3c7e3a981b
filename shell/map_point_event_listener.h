#pragma once
// Map::MapPointEventListener: touches on the main scene turned into moves of the orthographic map
// camera ("Cameras/MapCamera"), and taps and turns of the screen told to the scripts through the
// script facade's table "LuaBridgeUtil".
//
// W and H are the screen's width and height in pixels, "size" the map camera's orthographic size
// (so the view's half-width is size * W / H); the camera's position is always its local position.
//
// Per frame (Update), in this order:
// - Two or more touches (the first two count), with handling on: isForce is cleared; a frame in
//   which the tutorial has a section (FtueManager's CurrentSection; no manager, as at quit, is no
//   section) or an active "TopCanvas/MaskPanel" stops here. "OnMapPointDrag" when either touch
//   begins. When the second begins: isDrag, _lastDis = their distance, CheckBeginDragViewport.
//   Else when either moved: _newSize = deltaTime * (distance - _lastDis) * ScaleSpeed * 0.1, the
//   size becomes size - _newSize held in [_baseSize, _maxSize] (the lower bound tested first, so
//   a _maxSize below _baseSize gives _maxSize), then CheckMapRageLimit(position, false). Else a
//   cancelled touch clears isDrag.
// - Exactly one touch, with handling on: _velocity = 0; a touch over UI (a hit on layer 5 or 8)
//   stops here. A move of more than dragThreshold pixels in x or y drags ("OnMapPointDrag",
//   isDrag and isForce cleared the first time), the camera going to position - (dx, dy) / H *
//   size * 2 through CheckMapRageLimit(target, true); a smaller move clears isDrag. The release
//   clears isDrag and starts the glide with _velocity = (dx / W, dy / H, 0), _time = 0.
// - Unless isForce, the orientation test.
// Late: while _time <= SmoothTime the camera moves by -_velocity, _velocity moves toward zero by
// clamp(_time, 0, 1), _time grows by the smoothed frame time.
//
// Taps: the component's object gets a click trigger (it takes no drags, so a release after any
// move is a click); with handling on, a click sets _velocity to zero and, unless isDrag (the
// frame's UI events run before Update, so a drag's release still sees it), calls "OnMapClick"
// with x and y of the press's world hit (the main camera's ray on the object's collider).
//
// Orientation test: landscape (W > H) while isPortrait clears it and calls "CallScriptMethod"
// ("LandscapeHandler"); portrait while not isPortrait sets it and calls ("PortraitHandler"). It
// changes isPortrait only once the facade is bound, so a landscape start is told in the first
// frame after the map state binds it rather than lost.
//
// Outside input: rectangles, positions and rectangle bounds from scripts that are not finite are
// refused with one line; a _maxSize that would be 0 or less keeps the previous one, with one line.
// The UI test reuses one pointer record and one result list for every instance: a frame with one
// touch over UI allocates nothing. Main thread only.
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/scene.h"
#include "platform/render/camera.h"
#include "platform/ui/event_system.h"

namespace Map {

class MapConstant {
 public:
  static constexpr float ONE_TILE_WORLD_WIDTH = 1.414f;
  static constexpr int ONE_TILE_PIC_SIZE = 238;
};

class MapPointEventListener : public vd::Component {
 public:
  struct ViewportRect {
    ViewportRect() = default;
    ViewportRect(float xMin, float xMax, float yMin, float yMax) : XMin(xMin), XMax(xMax), YMin(yMin), YMax(yMax) {}
    float XMin = 0, XMax = 0, YMin = 0, YMax = 0;
  };

  static constexpr const char* kTypeName = "Map.MapPointEventListener";
  std::string TypeName() const override { return kTypeName; }

  void Start() override;
  void Update() override;
  void LateUpdate() override;

  // ---- for scripts
  void SetCustomOperateEnable(bool state) { enableCustomOperate = state; }
  void AddViewport(float xmin, float xmax, float ymin, float ymax);
  void ClearViewport() { viewportList.clear(); }
  void CheckBeginDragViewport();
  void CheckMapRageLimit(float pos_x, float pos_y, float pos_z, bool isUpdate);
  void CheckCameraOrthographicSizeMax(float baseXMin, float baseXMax, float baseYMin, float baseYMax);

  // ---- others
  static bool IsLandscape();
  vd::Vector3 GetWorldPositionFormMousePosition() const;
  void CalculateClamp();
  // The tap report, as the click trigger calls it.
  void OnMapClicked(vd::ui::PointerEventData& data);
  // Whether a touch at the point lies over UI on layer 5 or 8.
  static bool IsPointerOverUI(vd::Vector2 screenPoint);

  static inline float ScaleSpeed = 2;

  vd::Ref<vd::render::Camera> mapCamera;
  float _maxSize = 11;
  float _baseSize = 5.5f;
  std::vector<ViewportRect> viewportList;
  int32_t beginDratViewportID = 0;
  bool isForce = false;
  bool enableCustomOperate = true;
  bool isDrag = false;
  float dragThreshold = 1;
  bool isPortrait = true;
  vd::Vector3 _velocity{};
  float _time = 0;
  float SmoothTime = 2;
  float _lastDis = 0;
  float _newSize = 11;
  vd::Vector3 targetPos{1, 1, 1};

 private:
  static bool TutorialBlocksPinch();
  void PinchFrame();
  void DragFrame();
};

}  // namespace Map
