#pragma once
// The root of a tree of UI objects.
//
// A Canvas draws its descendants' graphics over the screen (screen-space overlay; the only mode)
// and is where the event system looks for graphics under the pointer. Canvases that are enabled
// and active are listed in order of enabling; among root canvases (those without a canvas
// ancestor) a higher sortingOrder is in front, and at equal order the later-enabled one is in
// front. A nested canvas is part of its root canvas's tree. Scene form:
// {"type": "vd.Canvas", "fields": {"sortingOrder": 0}}.
#include <vector>

#include "platform/core/scene.h"

namespace vd::ui {

class Canvas : public Component {
 public:
  std::string TypeName() const override { return "vd.Canvas"; }
  void ReadFields(const FieldReader& fields) override;
  void OnEnable() override;
  void OnDisable() override;

  int sortingOrder() const { return sortingOrder_; }
  void SetSortingOrder(int order) { sortingOrder_ = order; }
  // True when no ancestor carries a canvas.
  bool isRootCanvas() const;
  // The outermost canvas of this canvas's tree (itself for a root canvas).
  Canvas* rootCanvas() const;

  // Enabled, active root canvases, front first.
  static std::vector<Canvas*> RootCanvasesFrontToBack();

 private:
  int sortingOrder_ = 0;
};

}  // namespace vd::ui
