/*
 * Shows a tutorial hint by switching a frame and an arrow on or off and placing them. ReadFields
 * stores scene paths, and Resolve turns them into transforms, at Awake and again at the start of
 * the methods that use the parts, so a hint can be bound before Awake has run. BindData picks the
 * visible parts and hands the arrow to SetArrowPos, while SetArrowParentAligh makes the frame
 * cover a target.
 */
#include "tutorial/hint_cell_view.h"

#include "platform/core/fields.h"
#include "platform/ui/object_path.h"
#include "platform/ui/rect_transform.h"
#include "presentation/zv_image.h"

namespace ZV::FTUE {
namespace {

vd::Transform* At(const vd::Transform* from, const std::string& path) {
  // A field left empty in the scene gives no object, and the reference stays null.
  if (path.empty()) return nullptr;
  vd::SceneObject* go = vd::ui::ResolvePath(from, path);
  return go ? go->transform() : nullptr;
}

void SetActive(const vd::Ref<vd::Transform>& t, bool active) {
  if (t) t->sceneObject()->SetActive(active);
}

}  // namespace

void HintCellView::ReadFields(const vd::FieldReader& f) {
  currentPath_ = f.String("CurrentTransform");
  arrowPosPath_ = f.String("ArrowPosObj");
  cellPath_ = f.String("HintCell");
  arrowPath_ = f.String("HintArrow");
  arrowParentPath_ = f.String("ArrowParent");
}

void HintCellView::Awake() { Resolve(); }

void HintCellView::Resolve() {
  const vd::Transform* self = transform();
  // Fills empty references only, so one that was assigned beforehand is kept, and a path that
  // found nothing is tried again on the next call.
  if (!CurrentTransform) CurrentTransform = At(self, currentPath_);
  if (!ArrowPosObj) ArrowPosObj = At(self, arrowPosPath_);
  if (!HintCell) HintCell = At(self, cellPath_);
  if (!HintArrow) HintArrow = At(self, arrowPath_);
  if (!ArrowParent) ArrowParent = At(self, arrowParentPath_);
  // Child order gives the meaning of ArrowIndex. The anchors are gathered only while the list is
  // empty, so children added to ArrowPosObj afterwards are not picked up.
  if (ArrowPosList.empty() && ArrowPosObj)
    for (int i = 0; i < ArrowPosObj->childCount(); ++i) ArrowPosList.emplace_back(ArrowPosObj->GetChild(i));
}

void HintCellView::BindData(const ShowHintParam& param) {
  Resolve();
  // Both parts go off first, so the cases below only switch on what they show and nothing is left
  // over from the previous hint.
  SetActive(HintArrow, false);
  SetActive(HintCell, false);
  switch (param.HintType) {
    case static_cast<int32_t>(HintCellType::JUST_CELL):
      SetActive(HintCell, true);
      break;
    case static_cast<int32_t>(HintCellType::WITH_ARROW):
      SetActive(HintCell, true);
      SetActive(HintArrow, true);
      SetArrowPos(param.ArrowIndex);
      break;
    case static_cast<int32_t>(HintCellType::JUST_ARROW):
      SetActive(HintArrow, true);
      SetArrowPos(param.ArrowIndex);
      break;
    case static_cast<int32_t>(HintCellType::HIDE_IMAGE):
      SetActive(HintCell, true);
      // Disables the image component and leaves the object active, so the frame's children still
      // show. A frame without a ZVImage is simply shown.
      if (HintCell)
        if (auto* image = HintCell->sceneObject()->GetComponent<vd::ui::ZVImage>()) image->set_enabled(false);
      SetActive(HintArrow, true);
      SetArrowPos(param.ArrowIndex);
      break;
    default:
      break;
  }
}

void HintCellView::SetArrowPos(int32_t index) {
  Resolve();
  // With four anchors, 0 to 3 are taken; -1 or 4 leaves the arrow under its present parent, though
  // BindData has already made it visible.
  if (index < 0 || static_cast<size_t>(index) >= ArrowPosList.size()) return;
  vd::Transform* anchor = ArrowPosList[static_cast<size_t>(index)].get();
  if (!anchor || !HintArrow) return;
  // Reparenting comes first because local position and rotation are relative to the parent;
  // zeroing them afterwards puts the arrow on the anchor, turned the same way. Its local scale is
  // not reset.
  HintArrow->SetParent(anchor, false);
  HintArrow->SetLocalPosition({0, 0, 0});
  HintArrow->SetLocalRotation(vd::Quaternion::identity());
}

// Gives ArrowParent the target's placement and rectangle, then puts the frame under it. A missing
// target or ArrowParent changes nothing; a missing frame stops after ArrowParent has been aligned.
void HintCellView::SetArrowParentAligh(vd::Transform* target) {
  Resolve();
  if (!ArrowParent || !target) return;
  ArrowParent->SetPosition(target->position());
  ArrowParent->SetRotation(target->rotation());
  ArrowParent->SetLocalScale(target->localScale());
  auto* from = vd::ui::RectTransform::Of(target->sceneObject());
  auto* to = vd::ui::RectTransform::Of(ArrowParent->sceneObject());
  to->SetAnchoredPosition(from->anchoredPosition());
  to->SetAnchorMin(from->anchorMin());
  to->SetAnchorMax(from->anchorMax());
  to->SetSizeDelta(from->sizeDelta());
  to->SetPivot(from->pivot());
  if (!HintCell) return;
  HintCell->SetParent(ArrowParent.get(), true);
  auto* cell = vd::ui::RectTransform::Of(HintCell->sceneObject());
  // Anchors from corner to corner with a zero size delta stretch the frame over its parent without
  // margin: under a 200 by 80 ArrowParent it is 200 by 80.
  cell->SetAnchorMin({0, 0});
  cell->SetAnchorMax({1, 1});
  cell->SetAnchoredPosition({0, 0});
  cell->SetSizeDelta({0, 0});
  cell->SetPivot({0.5f, 0.5f});
}

// Show and Hide switch the whole cell and leave the frame's and arrow's own switches alone, so the
// last bound hint comes back as it was.
void HintCellView::Show() { sceneObject()->SetActive(true); }
void HintCellView::Hide() { sceneObject()->SetActive(false); }

}  // namespace ZV::FTUE
