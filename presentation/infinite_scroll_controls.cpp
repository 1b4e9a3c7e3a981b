/*
 * Passes drags from a nested list to the list around it, gives the controllable lists their scene
 * switches and end-of-drag callback, and registers the component types by name. FindTarget sets
 * targetScroll on wake and on a change of parent, and the forwarding handlers do nothing while it
 * is null. Scene fields are optional, and a malformed one is logged and leaves the member as it
 * was.
 */
#include "presentation/infinite_scroll_controls.h"

#include <cmath>

#include "platform/core/fields.h"
#include "platform/core/log.h"

// ------------------------------------------------------------------ hand-over

void PassDragToInfiniteScroll::ReadFields(const vd::FieldReader& f) {
  if (!f.Has("Threshold")) return;
  const auto& v = f.json()["Threshold"];
  // The tests run from shape to content, so v[0] and v[1] are touched only in an array of two.
  // Finiteness is tested after the conversion to float: 1e39 is a valid JSON number but becomes
  // infinite as a float and is refused.
  if (v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number() && std::isfinite(v[0].get<float>()) &&
      std::isfinite(v[1].get<float>()))
    Threshold = {v[0].get<float>(), v[1].get<float>()};
  else
    vd::Log::Error("[InfiniteScroll] '" + objectName() + "': Threshold is not two finite numbers; the default is kept");
}

void PassDragToInfiniteScroll::FindTarget() {
  vd::Transform* parent = transform()->parent();
  if (!parent) return;
  // The search begins at the parent, since from this object it would find the nested list itself.
  targetScroll = parent->sceneObject()->GetComponentInParent<InfiniteScroll>();
}

void PassDragToInfiniteScroll::Awake() {
  FindTarget();
  sourceScroll = GetComponent<InfiniteScroll>();
}

void PassDragToInfiniteScroll::OnTransformParentChanged() { FindTarget(); }

bool PassDragToInfiniteScroll::Passes(vd::Vector2 delta) const {
  const InfiniteScroll* source = sourceScroll.get();
  // Equal flags mean the source scrolls along both axes or neither, so there is no cross axis to
  // measure.
  if (!source || source->m_Horizontal == source->m_Vertical) return false;
  // With Threshold.y = 5, a delta of (12, -6) passes because 6 >= 5, and (12, 3) does not; the
  // movement along x plays no part.
  if (source->m_Horizontal) return std::fabs(delta.y) >= Threshold.y;
  return std::fabs(delta.x) >= Threshold.x;
}

void PassDragToInfiniteScroll::OnInitializePotentialDrag(vd::ui::PointerEventData& data) {
  if (InfiniteScroll* target = targetScroll.get()) target->OnInitializePotentialDrag(data);
}

void PassDragToInfiniteScroll::OnBeginDrag(vd::ui::PointerEventData& data) {
  if (InfiniteScroll* target = targetScroll.get()) target->OnBeginDrag(data);
}

void PassDragToInfiniteScroll::OnDrag(vd::ui::PointerEventData& data) {
  InfiniteScroll* target = targetScroll.get();
  // The test is made afresh for each drag event, so one gesture may pass only in part. Begin and
  // end are passed untested, which keeps them paired for the target.
  if (target && Passes(data.delta)) target->OnDrag(data);
}

void PassDragToInfiniteScroll::OnEndDrag(vd::ui::PointerEventData& data) {
  if (InfiniteScroll* target = targetScroll.get()) target->OnEndDrag(data);
}

// ------------------------------------------------------------------ controllable lists

template <class List>
void ControllableInfiniteScroll<List>::ReadFields(const vd::FieldReader& f) {
  List::ReadFields(f);
  for (auto [key, field] : {std::pair{"blockDrag", &blockDrag}, std::pair{"stopUpdate", &stopUpdate}}) {
    if (!f.Has(key)) continue;
    if (f.json()[key].is_boolean())
      *field = f.json()[key].template get<bool>();
    else
      vd::Log::Error(std::string("[InfiniteScroll] '") + this->objectName() + "': " + key + " is not a boolean; the default is kept");
  }
}

template <class List>
void ControllableInfiniteScroll<List>::OnEndDrag(vd::ui::PointerEventData& data) {
  if (blockDrag) {
    // Blocked while a drag went on: that drag still ends, without a callback.
    this->m_Dragging = false;
    return;
  }
  List::OnEndDrag(data);
  // The callback comes after the list's own handling, so it sees the list with the drag already
  // dealt with. Other buttons reach the list but do not trigger it.
  if (data.button == vd::ui::PointerEventData::InputButton::Left && m_EndDragCallback) m_EndDragCallback();
}

// The template's larger members are defined in this .cpp, so other files can link only against the
// instantiations named here. A further list type needs its own line.
template class ControllableInfiniteScroll<InfiniteVerticalScroll>;
template class ControllableInfiniteScroll<InfiniteHorizontalScroll>;

void RegisterInfiniteScrollTypes() {
  vd::ComponentTypes::Register<InfiniteVerticalScroll>("vd.UI.InfiniteVerticalScroll");
  vd::ComponentTypes::Register<InfiniteHorizontalScroll>("vd.UI.InfiniteHorizontalScroll");
  vd::ComponentTypes::Register<ControllableInfiniteVerticalScroll>("vd.UI.ControllableInfiniteVerticalScroll");
  vd::ComponentTypes::Register<ControllableInfiniteHorizontalScroll>("vd.UI.ControllableInfiniteHorizontalScroll");
  vd::ComponentTypes::Register<PassDragToInfiniteScroll>("vd.UI.PassDragToInfiniteScroll");
}
