#pragma once
// Invisible hit areas. vd::ui::Empty4RaycastOnly is a graphic with an empty mesh: it draws
// nothing and still catches the pointer over its rectangle (for a parent's handlers, e.g. a
// button's enlarged hit area). vd::ui::Empty4RaycastWithClick adds click, down, up, enter and exit
// events and an optional click sound. Main thread only.
//
// Empty4RaycastWithClick:
// - Click: buttonEffect, when not empty, is played first (rate 1, "Sound/Effect/"), whatever
//   follows and whatever the effect preference says. Then, for the left button while the component
//   is active and enabled: with clickCooldown above 0 a click within clickCooldown seconds of game
//   time after lastClickTime is dropped, otherwise lastClickTime is now; onClick is invoked.
// - Up, down, enter, exit: the matching event is invoked while the component is active and enabled.
// Scene fields: those of a graphic, and "buttonEffect", "m_OnClick", "m_OnPointerUp",
// "m_OnPointerDown", "m_OnPoinerEnter", "m_OnPointerExit" (listeners), "clickCooldown".
#include <limits>
#include <string>

#include "platform/ui/event_system.h"
#include "platform/ui/graphic.h"
#include "platform/ui/ui_event.h"

namespace vd::ui {

class Empty4RaycastOnly : public Graphic {
 public:
  std::string TypeName() const override { return "vd.UI.Empty4RaycastOnly"; }

 protected:
  void OnPopulateMesh(VertexList& vertices) override { vertices.Clear(); }
};

class Empty4RaycastWithClick : public Empty4RaycastOnly,
                               public IPointerClickHandler,
                               public IPointerUpHandler,
                               public IPointerDownHandler,
                               public IPointerEnterHandler,
                               public IPointerExitHandler {
 public:
  using Event = UIEvent<>;
  std::string TypeName() const override { return "vd.UI.Empty4RaycastWithClick"; }
  void ReadFields(const FieldReader& fields) override;

  Event& onClick() { return m_OnClick; }
  Event& onPointerUp() { return m_OnPointerUp; }
  Event& onPointerDown() { return m_OnPointerDown; }
  Event& onPointEnter() { return m_OnPoinerEnter; }
  Event& onPointExit() { return m_OnPointerExit; }

  void OnPointerClick(PointerEventData& data) override;
  void OnPointerUp(PointerEventData& data) override;
  void OnPointerDown(PointerEventData& data) override;
  void OnPointerEnter(PointerEventData& data) override;
  void OnPointerExit(PointerEventData& data) override;

  std::string buttonEffect;
  Event m_OnClick;
  Event m_OnPointerUp;
  Event m_OnPointerDown;
  Event m_OnPoinerEnter;
  Event m_OnPointerExit;
  float clickCooldown = 0;
  // "Never" at first, so the first click always counts.
  float lastClickTime = -std::numeric_limits<float>::infinity();
};

}  // namespace vd::ui
