#pragma once
// What a script steers an InfiniteScroll with, and drags handed from a nested list to the list
// around it.
//
// PassDragToInfiniteScroll sits on a nested list's object. On wake targetScroll becomes the nearest
// InfiniteScroll on the parent or above, sourceScroll the one on this object; targetScroll is looked
// up again when the object gets a new parent. Potential-drag, begin-drag and end-drag go on to
// targetScroll whenever it is set. A drag goes on only when sourceScroll scrolls along exactly one
// axis and the drag's delta across that axis reaches the matching component of Threshold: a
// horizontal-only source passes drags with |delta y| >= Threshold.y, a vertical-only one drags with
// |delta x| >= Threshold.x. The nested list handles every event itself as well.
// Scene form: {"type": "vd.UI.PassDragToInfiniteScroll", "fields": {"Threshold": [0, 0]}}.
//
// ControllableInfiniteVerticalScroll / ControllableInfiniteHorizontalScroll: with blockDrag set,
// begin-drag, drag and end-drag are ignored (an end of a drag begun before still ends it, so the
// list never stays dragged, and calls nothing); with stopUpdate set the late update is skipped
// (no inertia, elastic return or recycling). After an end of drag it handled, m_EndDragCallback is
// called with no arguments. Scene fields: the list's, and "blockDrag", "stopUpdate" (false).
// Main thread only.
#include <functional>
#include <string>

#include "presentation/infinite_scroll.h"

class PassDragToInfiniteScroll : public vd::Component,
                                 public vd::ui::IInitializePotentialDragHandler,
                                 public vd::ui::IBeginDragHandler,
                                 public vd::ui::IDragHandler,
                                 public vd::ui::IEndDragHandler {
 public:
  std::string TypeName() const override { return "vd.UI.PassDragToInfiniteScroll"; }
  void ReadFields(const vd::FieldReader& fields) override;
  void Awake() override;
  void OnTransformParentChanged() override;

  vd::Vector2 Threshold;
  vd::Ref<InfiniteScroll> targetScroll;
  vd::Ref<InfiniteScroll> sourceScroll;

  void OnInitializePotentialDrag(vd::ui::PointerEventData& data) override;
  void OnBeginDrag(vd::ui::PointerEventData& data) override;
  void OnDrag(vd::ui::PointerEventData& data) override;
  void OnEndDrag(vd::ui::PointerEventData& data) override;

  // Whether a drag of this delta goes on to targetScroll.
  bool Passes(vd::Vector2 delta) const;

 private:
  void FindTarget();
};

// The controls both controllable lists share, over their list type.
template <class List>
class ControllableInfiniteScroll : public List {
 public:
  std::function<void()> m_EndDragCallback;
  bool blockDrag = false;
  bool stopUpdate = false;

  void ReadFields(const vd::FieldReader& fields) override;
  void SetEndDragCallback(std::function<void()> callback) { m_EndDragCallback = std::move(callback); }
  void OnBeginDrag(vd::ui::PointerEventData& data) override {
    if (!blockDrag) List::OnBeginDrag(data);
  }
  void OnDrag(vd::ui::PointerEventData& data) override {
    if (!blockDrag) List::OnDrag(data);
  }
  void OnEndDrag(vd::ui::PointerEventData& data) override;
  void LateUpdate() override {
    if (!stopUpdate) List::LateUpdate();
  }
};

class ControllableInfiniteVerticalScroll : public ControllableInfiniteScroll<InfiniteVerticalScroll> {
 public:
  std::string TypeName() const override { return "vd.UI.ControllableInfiniteVerticalScroll"; }
};

class ControllableInfiniteHorizontalScroll : public ControllableInfiniteScroll<InfiniteHorizontalScroll> {
 public:
  std::string TypeName() const override { return "vd.UI.ControllableInfiniteHorizontalScroll"; }
};

// The list types for scene files and templates (the five names above and in infinite_scroll.h).
void RegisterInfiniteScrollTypes();
