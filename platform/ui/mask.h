#pragma once
// Masks and canvas groups: components that change how the graphics below them are drawn.
//
// RectMask2D clips the graphics of its object and of the objects below it (within the same sort
// unit, see canvas.h) to its rectangle: the batch's scissor is the intersection of every enabled
// rectangle mask above a graphic, in target pixels (rounded to whole pixels); a graphic whose
// rectangle lies wholly outside it is culled (neither drawn nor hit).
//
// Mask clips the objects below it to the shape of the graphic on its own object, through the
// stencil: the mask graphic is drawn with a stencil write (the first mask level replaces with 1,
// a nested one tests equal to its parent's level and increments), the graphics below test equal
// to the mask's level, and after them the mask graphic is drawn again to step the stencil back
// (decrement; the first level replaces with 0). showMaskGraphic off draws the mask graphic
// without colour. A Mask without an active, enabled graphic on its object masks nothing, and so do
// masks below 255 others (the stencil has 8 bits). Points
// outside a mask graphic's rectangle do not hit the graphics below it.
// RectMask2D, Mask and CanvasGroup are found by their exact type: subclasses of them do not count.
//
// CanvasGroup multiplies its alpha into the vertex colours of every graphic below it; nested groups
// multiply, up to a group with ignoreParentGroups on. The same chain of groups (the object's own and
// those above it, up to and including the first with ignoreParentGroups on; active and enabled
// ones only) decides two more things:
//   CanvasGroupsAllowRaycast     false when one of them has blocksRaycasts off: the object's
//                                graphics are not hit and the pointer goes through to what is
//                                behind them
//   CanvasGroupsAllowInteraction false when one of them has interactable off: controls below do
//                                not react (Selectable::IsInteractable)
//
// Scene forms: {"type": "vd.UI.RectMask2D"}, {"type": "vd.UI.Mask", "fields":
// {"showMaskGraphic": true}}, {"type": "vd.CanvasGroup", "fields": {"alpha": 1,
// "interactable": true, "blocksRaycasts": true, "ignoreParentGroups": false}}.
#include <string>

#include "platform/core/scene.h"

namespace vd::ui {

class RectMask2D : public Component {
 public:
  std::string TypeName() const override { return "vd.UI.RectMask2D"; }
};

class Mask : public Component {
 public:
  std::string TypeName() const override { return "vd.UI.Mask"; }
  void ReadFields(const FieldReader& fields) override;

  bool showMaskGraphic() const { return showMaskGraphic_; }
  void SetShowMaskGraphic(bool v) { showMaskGraphic_ = v; }

 private:
  bool showMaskGraphic_ = true;
};

class CanvasGroup : public Component {
 public:
  std::string TypeName() const override { return "vd.CanvasGroup"; }
  void ReadFields(const FieldReader& fields) override;

  float alpha() const { return alpha_; }
  // Clamped to 0..1; NaN counts as 0.
  void SetAlpha(float a);
  bool interactable() const { return interactable_; }
  void SetInteractable(bool v) { interactable_ = v; }
  bool blocksRaycasts() const { return blocksRaycasts_; }
  void SetBlocksRaycasts(bool v) { blocksRaycasts_ = v; }
  bool ignoreParentGroups() const { return ignoreParentGroups_; }
  void SetIgnoreParentGroups(bool v) { ignoreParentGroups_ = v; }

 private:
  float alpha_ = 1;
  bool interactable_ = true;
  bool blocksRaycasts_ = true;
  bool ignoreParentGroups_ = false;
};

bool CanvasGroupsAllowRaycast(const SceneObject* go);
bool CanvasGroupsAllowInteraction(const SceneObject* go);

}  // namespace vd::ui
