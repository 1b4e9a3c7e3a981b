#pragma once
// A hint cell of the tutorial's overlay: a frame and a pointing arrow placed at one of the arrow
// anchors (the children of ArrowPosObj, in order).
//
// BindData hides both, then shows them by the request's HintType (HintCellType): 0 frame, 1 frame
// and arrow, 2 arrow, 4 frame and arrow with the frame's ZVImage disabled (it stays disabled for
// later hints), anything else neither. The arrow goes to the request's ArrowIndex when shown; an
// index outside the anchors does nothing.
// Scene fields (paths from the cell's object): "CurrentTransform", "ArrowPosObj", "HintCell",
// "HintArrow", "ArrowParent". Main thread only.
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/scene.h"
#include "tutorial/ftue_panel_params.h"

namespace ZV::FTUE {

class HintCellView : public vd::Behaviour {
 public:
  std::string TypeName() const override { return "ZV.FTUE.HintCellView"; }
  void ReadFields(const vd::FieldReader& fields) override;
  void Awake() override;

  void BindData(const ShowHintParam& param);
  void SetArrowPos(int32_t index);
  void SetArrowParentAligh(vd::Transform* target);
  void SetPos(const HintTargetParam&) {}
  void Show();
  void Hide();

  vd::Ref<vd::Transform> CurrentTransform;
  vd::Ref<vd::Transform> ArrowPosObj;
  std::vector<vd::Ref<vd::Transform>> ArrowPosList;
  vd::Ref<vd::Transform> HintCell;
  vd::Ref<vd::Transform> HintArrow;
  vd::Ref<vd::Transform> ArrowParent;

 private:
  // Scene references by path, resolved when first needed.
  void Resolve();
  std::string currentPath_, arrowPosPath_, cellPath_, arrowPath_, arrowParentPath_;
};

}  // namespace ZV::FTUE
