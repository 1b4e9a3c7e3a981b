#pragma once
// The tutorial's highlight mask: a UI graphic that darkens the screen except one or more holes over
// the element the player is asked to touch, and routes every touch either through a hole to what
// lies beneath or to the tutorial's callbacks.
//
// - The mask is hit by its whole rectangle (like any graphic, also while nothing is drawn); its mesh
//   is the strips around the holes, in the mask's own space, built by the pure functions of
//   FtueMaskGeometry.
// - Holes are kept as screen-pixel shapes (clickRangeArr) labelled with the target's path.
// - A click inside a hole (with canClickThrough) goes to the first UI hit beneath the mask; a press
//   and a release go to the hits beneath, one after the other, until one takes it. Forwarding never
//   reaches the mask or anything under it in the hierarchy (the hint frame is its child), and never
//   bubbles up into the mask: a raycast target in the hint would otherwise feed the event back.
// - A press inside a hole starts the long press: ONCE calls LongPress4Click after timeThreshold
//   seconds, MULTIPLY after it and then every timeThreshold seconds, through the component's
//   delayed and repeating invokes; every release and CanelAllInvoke cancel them.
// - A scale that is not finite counts as 1, with one line.
// Scene fields: those of a graphic, "longPressStatus" (0..2), "timeThreshold", "m_OnLongPress".
// Main thread only.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/math_shapes.h"
#include "platform/core/invoke.h"
#include "platform/core/math.h"
#include "platform/ui/controls.h"
#include "platform/ui/event_system.h"
#include "platform/ui/graphic.h"
#include "presentation/zv_button.h"
#include "tutorial/ftue_helper.h"

namespace vd::render {
class Camera;
class SceneRenderer;
}  // namespace vd::render

namespace ZV::FTUE {

// The mask's geometry, without a scene: screen rectangles scaled about their centre and the mesh
// around a hole, in the mask's local coordinates.
namespace FtueMaskGeometry {

struct ScreenRect {
  vd::Vector2 lb;
  vd::Vector2 rt;
};
// lb and rt moved towards (or away from) their midpoint by the factor.
ScreenRect ScaleAbout(ScreenRect r, float scale);
// Left, bottom, right, top.
struct Box {
  float left = 0, bottom = 0, right = 0, top = 0;
};
// Adds the quad (l, b), (l, t), (r, t), (r, b) with triangles (0, 1, 2) and (2, 3, 0).
void AddQuad(std::vector<vd::Vector3>& positions, std::vector<int32_t>& indices, float l, float b, float r, float t);
void AddTriangle(std::vector<vd::Vector3>& positions, std::vector<int32_t>& indices, vd::Vector2 a, vd::Vector2 b,
                 vd::Vector2 c);
// The up to four strips of the outer box around a rectangular hole.
void AddRectangleStrips(std::vector<vd::Vector3>& positions, std::vector<int32_t>& indices, const Box& outer,
                        const Box& hole);
// The strips and corner triangles around a diamond given by its four points.
void AddDiamondStrips(std::vector<vd::Vector3>& positions, std::vector<int32_t>& indices, const Box& outer,
                      vd::Vector2 top, vd::Vector2 right, vd::Vector2 bottom, vd::Vector2 left);

}  // namespace FtueMaskGeometry

class FTUEMask : public vd::ui::Graphic,
                 public vd::ui::IPointerClickHandler,
                 public vd::ui::IPointerDownHandler,
                 public vd::ui::IPointerUpHandler,
                 public vd::Invoker<FTUEMask>,
                 public IFtueMask {
 public:
  using LongPressStatus = vd::ui::ZVButton::LongPressStatus;
  using ButtonClickedEvent = vd::ui::Button::ButtonClickedEvent;
  using Action = std::function<void()>;

  std::string TypeName() const override { return "ZV.FTUE.FTUEMask"; }
  void ReadFields(const vd::FieldReader& fields) override;
  void Awake() override;
  void OnDestroy() override;

  // Screen rectangles (pixels) of the kinds of target, scaled about their centre.
  static FtueMaskGeometry::ScreenRect UIElementScreenRect(vd::Transform* target, float scale);
  static FtueMaskGeometry::ScreenRect RendererScreenRect(vd::render::SceneRenderer* renderer, vd::render::Camera* camera, float scale);
  static FtueMaskGeometry::ScreenRect SceneObjectScreenRect(vd::SceneObject* go, float scale);

  void SetRectangleMask(vd::Transform* target, vd::Transform* hint, bool clickThrough, vd::SceneObject* clickTarget,
                        bool isHintCellArr, float scale) override;
  void SetRectangleMaskNoHollow(vd::Transform* target, vd::Transform* hint, bool clickThrough,
                                vd::SceneObject* clickTarget, bool isHintCellArr, float scale) override;
  void SetRendererMask(vd::render::SceneRenderer* renderer, vd::Transform* hint, vd::render::Camera* camera, bool clickThrough,
                       vd::SceneObject* clickTarget, bool isHintCellArr, float scale);
  void SetSceneObjectMask(vd::SceneObject* go, vd::Transform* hint, bool clickThrough, bool isHintCellArr, float scale);
  void SetDiamondMask(vd::Transform* target, vd::Transform* hint, bool clickThrough, vd::SceneObject* clickTarget,
                      float scale);
  void SetCallback(Action outside, Action inside);
  void SetPointerDownCallback(Action outside, Action inside);
  void SetMaskVisible(bool visible);
  void DisableMask();
  void CanelAllInvoke();
  void LongPress4Click();

  void OnPointerClick(vd::ui::PointerEventData& data) override;
  void OnPointerDown(vd::ui::PointerEventData& data) override;
  void OnPointerUp(vd::ui::PointerEventData& data) override;

  ButtonClickedEvent& onLongPress() { return m_OnLongPress; }

  // The panel's view of the mask.
  void SetIsMaskVisible(bool visible) override { IsMaskVisible = visible; }
  void SetVerticesDirty() override { Graphic::SetVerticesDirty(); }
  void ActivateMask() override;

  // A screen point in the mask's local coordinates (through the camera of the mask's canvas).
  vd::Vector2 ScreenToLocal(vd::Vector2 screen) const;
  // The mask's own rectangle grown by 10 units on every side.
  FtueMaskGeometry::Box OuterBox() const;
  // True when the point lies in one of the holes.
  bool InsideClickRange(vd::Vector2 screen) const;

  LongPressStatus longPressStatus = LongPressStatus::DISABLE;
  ButtonClickedEvent m_OnLongPress;
  float timeThreshold = 0.2f;
  std::array<vd::Vector3, 4> fourCorners{};
  std::vector<std::shared_ptr<ZV::Math::Shape>> clickRangeArr;
  bool canClickThrough = true;
  Action outsideCallback, insideCallback;
  Action outsidePointerDownCallback, insidePointerDownCallback;
  bool IsMaskVisible = true;
  std::vector<vd::Vector3> positions;
  std::vector<int32_t> indices;
  static std::vector<vd::ui::Graphic*> results;

 protected:
  void OnPopulateMesh(vd::ui::VertexList& vertices) override;

 private:
  static float CheckedScale(float scale);
  void ApplyRectangle(const FtueMaskGeometry::ScreenRect& screen, const std::string& path, vd::Transform* hint,
                      bool isHintCellArr, bool hollow);
  void PlaceHint(vd::Transform* hint, const FtueMaskGeometry::Box& local);
  // True when the object is the mask's own object or lies under it.
  bool IsMaskOrUnder(vd::SceneObject* go) const;
  void StartLongPress();
  void ForwardPressOrRelease(vd::ui::PointerEventData& data, bool press);
};

}  // namespace ZV::FTUE
