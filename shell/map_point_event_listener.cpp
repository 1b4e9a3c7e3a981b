/*
 * Turns one- and two-finger touches into pans and zooms of an orthographic camera and keeps its
 * view inside rectangles added at run time. Update chooses pinch or drag by touch count, and both
 * pass the resulting position to CheckMapRageLimit, which corrects it and then refreshes the
 * largest size from the rectangle it chose. A released drag leaves a velocity that LateUpdate
 * spends over the following frames. isDrag links the touch path to the click path, so a click that
 * ends a drag is not reported as a tap. Until a rectangle is added, a drag leaves the camera where
 * it is.
 */
#include "shell/map_point_event_listener.h"

#include <algorithm>
#include <cmath>

#include "platform/core/application.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/input/input.h"
#include "platform/ui/event_trigger.h"
#include "platform/ui/graphic.h"
#include "script_host/lua_facade.h"
#include "foundation/text.h"
#include "tutorial/ftue_manager.h"

namespace Map {

namespace {

using vd::Vector2;
using vd::Vector3;
using vd::input::Input;
using vd::input::TouchPhase;
using vandorill::Lua::LuaFacade;

constexpr int kUILayer = 5;
constexpr int kTopUILayer = 8;

// Shared by every listener and every frame, so that the UI test allocates nothing once grown.
vd::ui::PointerEventData& SharedPointerEvent() {
  static vd::ui::PointerEventData data;
  return data;
}
std::vector<vd::ui::Graphic*>& SharedRaycastResults() {
  static std::vector<vd::ui::Graphic*> results;
  return results;
}

// NaN makes every ordered comparison false, so it would slip through the limit tests below and
// reach the camera. Callers with three values pass 0 as the fourth.
bool Finite(float a, float b, float c, float d) {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// Lower bound first: with hi below lo the value comes out as hi, never undefined.
float ClampLowFirst(float v, float lo, float hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

// Floats keep the ratios below, such as Width() / Height(), from being cut to whole numbers.
float Width() { return static_cast<float>(vd::Screen::width()); }
float Height() { return static_cast<float>(vd::Screen::height()); }

void CallScriptMethod(const char* handler) {
  const vd::lua::Value args[] = {vd::lua::Value(handler)};
  LuaFacade::CallMethod("CallScriptMethod", args);
}

}  // namespace

void MapPointEventListener::Start() {
  if (vd::SceneObject* cameras = vd::SceneObject::Find("Cameras")) {
    if (vd::Transform* t = cameras->transform()->Find("MapCamera"))
      mapCamera = t->sceneObject()->GetComponent<vd::render::Camera>();
  }
  if (mapCamera)
    mapCamera->SetOrthographicSize(7);
  else
    vd::Log::Error("[MapPointEventListener] no camera \"MapCamera\" under \"Cameras\"");
  CalculateClamp();
  auto* trigger = sceneObject()->AddComponent<vd::ui::ClickTrigger>();
  // The click lambda holds a Ref and tests it at each click, so it does nothing once the Ref
  // yields null.
  vd::Ref<MapPointEventListener> self(this);
  trigger->onClick().AddListener([self](vd::ui::PointerEventData& data) {
    if (MapPointEventListener* listener = self.get()) listener->OnMapClicked(data);
  });
}

bool MapPointEventListener::IsLandscape() { return vd::Screen::width() > vd::Screen::height(); }

vd::Vector3 MapPointEventListener::GetWorldPositionFormMousePosition() const {
  if (!mapCamera) return {};
  const Vector2 p = Input::mousePosition();
  Vector3 world = mapCamera->ScreenToWorldPoint({p.x, p.y, 0});
  world.z = 0;
  return world;
}

void MapPointEventListener::CalculateClamp() {
  // Before the map state binds the facade a call would be lost, and with it the turn.
  if (!LuaFacade::Bound()) return;
  // isPortrait starts true, so a portrait start tells the scripts nothing, while a landscape start
  // is reported once. The flag changes with each report, which keeps later frames silent until the
  // screen turns.
  if (IsLandscape()) {
    if (isPortrait) {
      isPortrait = false;
      CallScriptMethod("LandscapeHandler");
    }
  } else if (!isPortrait) {
    isPortrait = true;
    CallScriptMethod("PortraitHandler");
  }
}

bool MapPointEventListener::IsPointerOverUI(Vector2 screenPoint) {
  vd::ui::PointerEventData& data = SharedPointerEvent();
  data.position = screenPoint;
  std::vector<vd::ui::Graphic*>& results = SharedRaycastResults();
  vd::ui::EventSystem::RaycastAll(data.position, results);
  bool over = false;
  for (vd::ui::Graphic* g : results) {
    const int layer = g->sceneObject()->layer();
    if (layer == kUILayer || layer == kTopUILayer) {
      over = true;
      break;
    }
  }
  // Emptied at once so that no graphic pointers stay in the shared list between calls; the vector
  // keeps its capacity for the next test.
  results.clear();
  return over;
}

bool MapPointEventListener::TutorialBlocksPinch() {
  if (ZV::FTUE::FtueManager* ftue = ZV::FTUE::FtueManager::Instance(); ftue && ftue->CurrentSection) return true;
  return vd::SceneObject::Find("TopCanvas/MaskPanel") != nullptr;
}

// The early returns also skip the orientation test for that frame. With handling off, touches are
// ignored but the orientation test still runs.
void MapPointEventListener::Update() {
  const int count = Input::touchCount();
  if (count >= 2) {
    if (enableCustomOperate) {
      isForce = false;
      if (TutorialBlocksPinch()) return;
      PinchFrame();
    }
  } else if (count == 1) {
    if (enableCustomOperate) {
      // Cleared before the UI test, so a finger put down on UI also stops a running glide.
      _velocity = {};
      if (IsPointerOverUI(Input::GetTouch(0).position)) return;
      DragFrame();
    }
  }
  if (!isForce) CalculateClamp();
}

void MapPointEventListener::PinchFrame() {
  const vd::input::Touch a = Input::GetTouch(0), b = Input::GetTouch(1);
  if (a.phase == TouchPhase::Began || b.phase == TouchPhase::Began) LuaFacade::CallMethod("OnMapPointDrag");
  const float distance = (a.position - b.position).magnitude();
  if (b.phase == TouchPhase::Began) {
    isDrag = true;
    _lastDis = distance;
    CheckBeginDragViewport();
  } else if (a.phase == TouchPhase::Moved || b.phase == TouchPhase::Moved) {
    if (!mapCamera) return;
    // _lastDis stays at the distance measured when the second touch began, so the spread sets a
    // zoom speed, applied again in each frame with a move. With a frame time of 0.02, 100 pixels
    // of spread and ScaleSpeed 2 the step is 0.4, taking size 7 to 6.6.
    _newSize = vd::Time::deltaTime() * (distance - _lastDis) * ScaleSpeed * 0.1f;
    _newSize = ClampLowFirst(mapCamera->orthographicSize() - _newSize, _baseSize, _maxSize);
    mapCamera->SetOrthographicSize(_newSize);
    const Vector3 pos = mapCamera->transform()->localPosition();
    // A zoom out widens the view around a fixed centre and can push an edge past the rectangle, so
    // the unchanged position is checked again against the new size.
    CheckMapRageLimit(pos.x, pos.y, pos.z, false);
  } else if (a.phase == TouchPhase::Cancelled || b.phase == TouchPhase::Cancelled) {
    isDrag = false;
  }
}

void MapPointEventListener::DragFrame() {
  const vd::input::Touch t = Input::GetTouch(0);
  if (t.phase == TouchPhase::Moved) {
    const Vector2 d = t.deltaPosition;
    if (std::fabs(d.x) > dragThreshold || std::fabs(d.y) > dragThreshold) {
      if (!isDrag) {
        LuaFacade::CallMethod("OnMapPointDrag");
        isDrag = true;
        isForce = false;
      }
      if (!mapCamera) return;
      const float size = mapCamera->orthographicSize(), h = Height();
      const Vector3 pos = mapCamera->transform()->localPosition();
      // The view is size * 2 units high over H pixels, and the same scale holds for x, so the map
      // follows the finger. With H 1000 and size 7, a move of 10 pixels shifts the camera by 0.14
      // the opposite way.
      targetPos = {pos.x - d.x / h * size * 2, pos.y - d.y / h * size * 2, pos.z};
      CheckMapRageLimit(targetPos.x, targetPos.y, targetPos.z, true);
    } else {
      isDrag = false;
    }
  } else if (t.phase == TouchPhase::Ended) {
    isDrag = false;
    _velocity = {t.deltaPosition.x / Width(), t.deltaPosition.y / Height(), 0};
    _time = 0;
  }
}

void MapPointEventListener::LateUpdate() {
  if (!(_time <= SmoothTime)) return;
  if (mapCamera) {
    vd::Transform* t = mapCamera->transform();
    t->SetLocalPosition(t->localPosition() - _velocity);
  }
  // The blend factor is the time since release: at 0 the velocity is kept whole, at 0.5 it is
  // halved, and from 1 on it becomes zero, even though SmoothTime may be longer.
  _velocity = Vector3::Lerp(_velocity, Vector3{}, std::clamp(_time, 0.0f, 1.0f));
  _time += vd::Time::smoothDeltaTime();
}

void MapPointEventListener::OnMapClicked(vd::ui::PointerEventData& data) {
  if (!enableCustomOperate) return;
  _velocity = {};
  if (isDrag) return;
  const Vector3 hit = data.pointerPressRaycast.worldPosition;
  const vd::lua::Value args[] = {vd::lua::Value(hit.x), vd::lua::Value(hit.y)};
  LuaFacade::CallMethod("OnMapClick", args);
}

void MapPointEventListener::AddViewport(float xmin, float xmax, float ymin, float ymax) {
  if (!Finite(xmin, xmax, ymin, ymax)) {
    vd::Log::Error("[MapPointEventListener] AddViewport refused a rectangle that is not finite");
    return;
  }
  viewportList.emplace_back(xmin, xmax, ymin, ymax);
}

// Remembers the first rectangle that holds the whole view, as the fallback for CheckMapRageLimit.
// If none does, the earlier index stays.
void MapPointEventListener::CheckBeginDragViewport() {
  if (!mapCamera) return;
  const float size = mapCamera->orthographicSize(), hw = size * Width() / Height();
  const Vector3 pos = mapCamera->transform()->localPosition();
  for (size_t i = 0; i < viewportList.size(); ++i) {
    const ViewportRect& r = viewportList[i];
    if (pos.x - hw >= r.XMin && pos.x + hw <= r.XMax && pos.y - size >= r.YMin && pos.y + size <= r.YMax) {
      beginDratViewportID = static_cast<int32_t>(i);
      return;
    }
  }
}

void MapPointEventListener::CheckMapRageLimit(float pos_x, float pos_y, float pos_z, bool isUpdate) {
  if (!Finite(pos_x, pos_y, pos_z, 0)) {
    vd::Log::Error("[MapPointEventListener] CheckMapRageLimit refused a position that is not finite");
    return;
  }
  if (viewportList.empty() || !mapCamera) return;
  // ClearViewport leaves the index as it was, so it may point past a list that was refilled with
  // fewer rectangles.
  if (beginDratViewportID < 0 || static_cast<size_t>(beginDratViewportID) >= viewportList.size()) beginDratViewportID = 0;
  const float size = mapCamera->orthographicSize(), hw = size * Width() / Height();
  const float left = pos_x - hw, bottom = pos_y - size;
  ViewportRect bounds = viewportList[static_cast<size_t>(beginDratViewportID)];
  for (const ViewportRect& r : viewportList) {
    // One unit of slack lets a view slightly over an edge still choose that rectangle and be
    // pulled back into it. The first match in list order wins; without one, the rectangle
    // remembered at the pinch start applies.
    if (left >= r.XMin - 1 && pos_x + hw <= r.XMax + 1 && bottom >= r.YMin - 1 && pos_y + size <= r.YMax + 1) {
      bounds = r;
      break;
    }
  }
  bool crossed = false;
  float x = pos_x, y = pos_y;
  // The right and top tests use the already corrected x and y, so they win when the view is larger
  // than the rectangle. With half-width 10 and XMin -20, a pos_x of -12 puts the left edge at -22
  // and x becomes -10.
  if (left < bounds.XMin) x = bounds.XMin + hw, crossed = true;
  if (x + hw > bounds.XMax) x = bounds.XMax - hw, crossed = true;
  if (bottom < bounds.YMin) y = bounds.YMin + size, crossed = true;
  if (y + size > bounds.YMax) y = bounds.YMax - size, crossed = true;
  if (!crossed && !isUpdate) return;
  mapCamera->transform()->SetLocalPosition({x, y, pos_z});
  CheckCameraOrthographicSizeMax(bounds.XMin, bounds.XMax, bounds.YMin, bounds.YMax);
}

void MapPointEventListener::CheckCameraOrthographicSizeMax(float baseXMin, float baseXMax, float baseYMin, float baseYMax) {
  if (!Finite(baseXMin, baseXMax, baseYMin, baseYMax)) {
    vd::Log::Error("[MapPointEventListener] CheckCameraOrthographicSizeMax refused a rectangle that is not finite");
    return;
  }
  // For a rectangle centred on zero these are its half-height and half-width. With y from -10 to
  // 10 the height allows 9; at W / H = 2 that needs a half-width of 18, so x from -16 to 16 lowers
  // the result to 16 / 2 - 1 = 7.
  const float h = (std::fabs(baseYMin) + std::fabs(baseYMax)) * 0.5f;
  float maxSize = h <= 11 ? h - 1 : 11;
  const float halfWidth = (std::fabs(baseXMin) + std::fabs(baseXMax)) * 0.5f;
  if (maxSize * Width() / Height() >= halfWidth) maxSize = halfWidth * Height() / Width() - 1;
  if (maxSize > 0) {
    _maxSize = maxSize;
  } else {
    vd::Log::Error("[MapPointEventListener] the rectangle gives a largest size of " + ZV::Text::FromFloat(maxSize) +
                   ", the previous one is kept");
  }
  // Applied at once, since a camera zoomed out under a larger rectangle may already exceed the new
  // limit.
  if (mapCamera && mapCamera->orthographicSize() > _maxSize) mapCamera->SetOrthographicSize(_maxSize);
}

}  // namespace Map
