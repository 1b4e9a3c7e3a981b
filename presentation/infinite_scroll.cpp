/*
 * Shows a long or endless sequence of items (a totalCount below 0 means endless) through a few
 * cells that are made and taken back as the content moves. Drag, wheel, scrollbars and the
 * coasting in LateUpdate move the content through SetContentAnchoredPosition, whose UpdateBounds
 * asks the vertical or horizontal UpdateItems to add or drop lines. templateSource supplies the
 * cells and dataSource fills them. Child i of the content shows item itemTypeStart + i, and
 * itemTypeEnd is one past the last, so code that adds or removes a child must move these indices
 * too.
 */
#include "presentation/infinite_scroll.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/core/application.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/time.h"
#include "platform/ui/canvas.h"
#include "platform/ui/object_path.h"

using vd::Vector2;
using vd::ui::RectTransform;

namespace {

float& At(Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
float At(const Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
bool IsZero(Vector2 v) { return v.x == 0 && v.y == 0; }
float SqrDistance(Vector2 a, Vector2 b) {
  const Vector2 d = a - b;
  return d.x * d.x + d.y * d.y;
}
// The distances are squared, so 1e-10 stands for a difference of 0.00001 units; smaller changes
// count as none.
bool SameBounds(const InfiniteScroll::Bounds& a, const InfiniteScroll::Bounds& b) {
  return SqrDistance(a.center, b.center) < 1e-10f && SqrDistance(a.size, b.size) < 1e-10f;
}
float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

// ------------------------------------------------------------------ scene fields

void InfiniteScroll::ReadFields(const vd::FieldReader& f) {
  const nlohmann::json& j = f.json();
  if (!j.is_object()) return;
  // The helpers below share one rule: an absent key leaves the field alone without a word, and a
  // value of the wrong kind logs an error and leaves it alone too.
  auto bad = [&](const char* key, const char* what) {
    vd::Log::Error("[InfiniteScroll] '" + objectName() + "': " + key + " " + what + "; the default is kept");
  };
  auto number = [&](const char* key, float& field) {
    if (!j.contains(key)) return;
    const auto& v = j[key];
    // Something that is not a number becomes NaN, so the one finiteness test below turns away both
    // wrong types and unusable numbers.
    const float x = v.is_number() ? v.get<float>() : std::numeric_limits<float>::quiet_NaN();
    if (std::isfinite(x))
      field = x;
    else
      bad(key, "is not a finite number");
  };
  auto whole = [&](const char* key, int32_t& field) {
    if (!j.contains(key)) return;
    const auto& v = j[key];
    // The value is compared as 64 bits before it is narrowed, since a cast first would wrap a
    // large number into a valid-looking one.
    if (v.is_number_integer() && v.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
        v.get<int64_t>() <= std::numeric_limits<int32_t>::max())
      field = static_cast<int32_t>(v.get<int64_t>());
    else
      bad(key, "is not a 32-bit integer");
  };
  auto flag = [&](const char* key, bool& field) {
    if (!j.contains(key)) return;
    if (j[key].is_boolean())
      field = j[key].get<bool>();
    else
      bad(key, "is not a boolean");
  };
  auto path = [&](const char* key, std::string& field) {
    if (!j.contains(key)) return;
    if (j[key].is_string())
      field = j[key].get<std::string>();
    else
      bad(key, "is not a path");
  };
  auto choice = [&](const char* key, auto& field, int count) {
    if (!j.contains(key)) return;
    const auto& v = j[key];
    // With a count of 3 the values 0, 1 and 2 pass, so the cast cannot produce an enumerator
    // outside the range the caller gave.
    if (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() < count)
      field = static_cast<std::remove_reference_t<decltype(field)>>(v.get<int64_t>());
    else
      bad(key, "is not one of its values");
  };
  whole("totalCount", totalCount);
  whole("newObjectsPerFrame", newObjectsPerFrame);
  number("threshold", threshold);
  flag("reverseDirection", reverseDirection);
  // Paths are just stored here. ResolvePaths turns them into references later, when the objects
  // they name can be looked up.
  path("m_Content", contentPath_);
  flag("m_Horizontal", m_Horizontal);
  flag("m_Vertical", m_Vertical);
  choice("m_MovementType", m_MovementType, 3);
  number("m_Elasticity", m_Elasticity);
  flag("m_Inertia", m_Inertia);
  number("m_DecelerationRate", m_DecelerationRate);
  number("m_ScrollSensitivity", m_ScrollSensitivity);
  path("m_Viewport", viewportPath_);
  path("m_HorizontalScrollbar", hBarPath_);
  path("m_VerticalScrollbar", vBarPath_);
  choice("m_HorizontalScrollbarVisibility", m_HorizontalScrollbarVisibility, 3);
  choice("m_VerticalScrollbarVisibility", m_VerticalScrollbarVisibility, 3);
  number("m_HorizontalScrollbarSpacing", m_HorizontalScrollbarSpacing);
  number("m_VerticalScrollbarSpacing", m_VerticalScrollbarSpacing);
  if (j.contains("m_OnValueChanged")) {
    if (j["m_OnValueChanged"].is_array())
      m_OnValueChanged->ReadPersistent(j["m_OnValueChanged"], this);
    else
      bad("m_OnValueChanged", "is not a list of calls");
  }
}

void InfiniteScroll::ResolvePaths() {
  vd::Transform* from = transform();
  if (!from) return;
  auto resolve = [&](auto& ref, std::string& path) {
    // A reference that is already set wins over its path, and a path is cleared once it has been
    // resolved, so repeated calls cost next to nothing. That is why content() and viewport() can
    // call this each time.
    if (ref || path.empty()) return;
    using T = std::remove_pointer_t<decltype(ref.get())>;
    ref = vd::ui::ResolveComponent<T>(from, path);
    if (ref) {
      path.clear();
    } else if (!pathReported_) {
      // Looked for again on later uses (the object may be made later); said once.
      pathReported_ = true;
      vd::Log::Error("[InfiniteScroll] '" + objectName() + "': nothing at '" + path + "'");
    }
  };
  resolve(m_Content, contentPath_);
  resolve(m_Viewport, viewportPath_);
  resolve(m_HorizontalScrollbar, hBarPath_);
  resolve(m_VerticalScrollbar, vBarPath_);
}

// ------------------------------------------------------------------ life cycle

void InfiniteScroll::Awake() {
  m_Rect = RectTransform::Of(sceneObject());
  ResolvePaths();
}

void InfiniteVerticalScroll::Awake() {
  // The sign turns a distance towards the end into a content position: RefillCellsFromEnd
  // multiplies by -directionSign, which gives up (+y) here and left (-x) in the horizontal list.
  directionSign = -1;
  InfiniteScroll::Awake();
}

void InfiniteHorizontalScroll::Awake() {
  directionSign = 1;
  InfiniteScroll::Awake();
}

void InfiniteScroll::OnEnable() {
  ResolvePaths();
  LayoutController::OnEnable();
  // The listeners hold a Ref and test it before use, so a bar that outlives the list does not call
  // into a destroyed object.
  vd::Ref<InfiniteScroll> self(this);
  if (m_HorizontalScrollbar) {
    // The bar that got the listener is remembered apart from m_HorizontalScrollbar, because
    // OnDisable must remove it from that same bar even if the field has been changed in between.
    hBarListened_ = m_HorizontalScrollbar;
    hBarListener_ = m_HorizontalScrollbar->onValueChanged().AddListener([self](float v) {
      if (self) self->OnScrollbarValue(0, v);
    });
  }
  if (m_VerticalScrollbar) {
    vBarListened_ = m_VerticalScrollbar;
    vBarListener_ = m_VerticalScrollbar->onValueChanged().AddListener([self](float v) {
      if (self) self->OnScrollbarValue(1, v);
    });
  }
}

void InfiniteScroll::OnDisable() {
  if (hBarListened_) hBarListened_->onValueChanged().RemoveListener(hBarListener_);
  if (vBarListened_) vBarListened_->onValueChanged().RemoveListener(vBarListener_);
  hBarListened_ = nullptr;
  vBarListened_ = nullptr;
  m_Tracker.clear();
  // Without this a list switched off while coasting would go on moving when it is enabled again.
  // The layout flag below makes the next use rebuild the layout once more.
  m_Velocity = {};
  m_HasRebuiltLayout = false;
  LayoutController::OnDisable();
}

RectTransform* InfiniteScroll::content() {
  ResolvePaths();
  return m_Content.get();
}
RectTransform* InfiniteScroll::viewport() {
  ResolvePaths();
  return m_Viewport.get();
}
RectTransform* InfiniteScroll::viewRect() {
  // The view is the viewport if there is one, else the list's own rectangle, and the choice is
  // cached. The next line covers calls that come before Awake has set m_Rect.
  if (!m_ViewRect) m_ViewRect = viewport() ? m_Viewport.get() : m_Rect.get();
  if (!m_ViewRect) m_ViewRect = m_Rect = RectTransform::Of(sceneObject());
  return m_ViewRect.get();
}

// ------------------------------------------------------------------ measuring

float InfiniteScroll::contentSpacing() {
  // A negative value means not measured yet. Measuring also fills m_GridLayout, which both GetSize
  // methods read, so they must call this first. If the content has a grid as well as a linear
  // layout, the grid's spacing wins.
  if (m_ContentSpacing >= 0) return m_ContentSpacing;
  m_ContentSpacing = 0;
  if (RectTransform* c = content()) {
    if (auto* linear = c->sceneObject()->GetComponent<vd::ui::LinearLayout>()) m_ContentSpacing = linear->spacing();
    if (auto* grid = c->sceneObject()->GetComponent<vd::ui::GridLayout>()) {
      m_GridLayout = grid;
      m_ContentSpacing = std::fabs(GetDimension(grid->spacing()));
    }
  }
  return m_ContentSpacing;
}

int32_t InfiniteScroll::contentConstraintCount() {
  // The number of cells in a line, across the scroll direction: 1 without a grid. A flexible grid
  // has no fixed number, so it also counts as 1, and since the result is cached the warning is not
  // repeated on later calls.
  if (m_ContentConstraintCount > 0) return m_ContentConstraintCount;
  m_ContentConstraintCount = 1;
  if (RectTransform* c = content()) {
    if (auto* grid = c->sceneObject()->GetComponent<vd::ui::GridLayout>()) {
      if (grid->constraint() == vd::ui::GridLayout::Constraint::Flexible)
        vd::Log::Warning(kFlexibleWarning);
      else
        m_ContentConstraintCount = std::max(1, grid->constraintCount());
    }
  }
  return m_ContentConstraintCount;
}

// The size of a line includes the spacing: a cell 100 high with a spacing of 10 counts as 110. A
// grid's cell size is used in place of the item's own, and an item without a preferred height
// falls back to its sizeDelta.
float InfiniteVerticalScroll::GetSize(RectTransform* item) {
  const float spacing = contentSpacing();
  if (m_GridLayout) return spacing + m_GridLayout->cellSize().y;
  float size = vd::ui::PreferredSize(item, 1);
  if (size <= 0) size = item->sizeDelta().y;
  return spacing + size;
}

float InfiniteHorizontalScroll::GetSize(RectTransform* item) {
  const float spacing = contentSpacing();
  if (m_GridLayout) return spacing + m_GridLayout->cellSize().x;
  return spacing + vd::ui::PreferredSize(item, 0);
}

InfiniteScroll::Bounds InfiniteScroll::BoundsInView(RectTransform* rect) {
  RectTransform* view = viewRect();
  const vd::Rect vr = view->ScreenRect();
  // The view's pivot in screen space becomes the origin, so the result can be compared with
  // GetViewBounds. A view at x = 100, 200 wide with pivot 0.5, has its origin at 200, and a left
  // edge at 150 becomes -50.
  const Vector2 origin{vr.x + view->pivot().x * vr.width, vr.y + view->pivot().y * vr.height};
  const vd::Rect r = rect->ScreenRect();
  m_Corners[0] = Vector2{r.xMin(), r.yMin()} - origin;
  m_Corners[1] = Vector2{r.xMin(), r.yMax()} - origin;
  m_Corners[2] = Vector2{r.xMax(), r.yMax()} - origin;
  m_Corners[3] = Vector2{r.xMax(), r.yMin()} - origin;
  return Bounds::FromMinMax(m_Corners[0], m_Corners[2]);
}

InfiniteScroll::Bounds InfiniteScroll::GetViewBounds() {
  const vd::Rect r = viewRect()->rect();
  return Bounds::FromMinMax({r.xMin(), r.yMin()}, {r.xMax(), r.yMax()});
}

vd::Vector4 InfiniteScroll::GetBoundsOffset() const {
  const Vector2 vmin = m_ViewBounds.min(), vmax = m_ViewBounds.max();
  const Vector2 cmin = m_ContentBounds.min(), cmax = m_ContentBounds.max();
  // The order is left, bottom, right, top, each as view edge minus content edge. A positive x thus
  // means that the content reaches past the view on the left.
  return {vmin.x - cmin.x, vmin.y - cmin.y, vmax.x - cmax.x, vmax.y - cmax.y};
}

void InfiniteScroll::ForceUpdateBounds() {
  RectTransform* c = content();
  if (!c) return;
  // The layout must be rebuilt before measuring, because cells were just added or removed. No
  // cells are made here, and the bounds are also copied to the previous ones that LateUpdate
  // compares with.
  vd::ui::ForceRebuildLayoutImmediate(c);
  m_ViewBounds = GetViewBounds();
  m_ContentBounds = BoundsInView(c);
  m_PrevViewBounds = m_ViewBounds;
  m_PrevContentBounds = m_ContentBounds;
}

void InfiniteScroll::UpdateBounds(bool updateItems) {
  m_ViewBounds = GetViewBounds();
  RectTransform* c = content();
  if (!c) {
    m_ContentBounds = {};
    return;
  }
  m_ContentBounds = BoundsInView(c);
  // UpdateItems works from the bounds just measured. When it reports a change, the layout is
  // rebuilt and the content measured again, as the old bounds no longer describe the children.
  if (vd::Application::isPlaying() && updateItems && UpdateItems(m_ViewBounds, m_ContentBounds)) {
    vd::ui::ForceRebuildLayoutImmediate(c);
    m_ContentBounds = BoundsInView(c);
  }
  // A content smaller than the view counts as the view's size, placed by the content's pivot.
  Vector2 size = m_ContentBounds.size, centre = m_ContentBounds.center;
  const Vector2 pivot = c->pivot();
  // Example: a view 500 high, a content 300 high with pivot 1. The excess is 200, the centre moves
  // down by 200 * 0.5 = 100 and the height becomes 500, so the top edge stays where it was.
  const Vector2 excess = m_ViewBounds.size - size;
  if (excess.x > 0) {
    centre.x -= excess.x * (pivot.x - 0.5f);
    size.x = m_ViewBounds.size.x;
  }
  if (excess.y > 0) {
    centre.y -= excess.y * (pivot.y - 0.5f);
    size.y = m_ViewBounds.size.y;
  }
  m_ContentBounds = {centre, size};
}

Vector2 InfiniteScroll::CalculateOffset(Vector2 delta) {
  Vector2 offset;
  // The result is the move that brings the content back over the view once it has moved by delta;
  // (0, 0) means no gap. With the view's top at 250 and the content's top landing at 150, offset.y
  // is 100. The left and top edges are tested first, so they decide when both sides show a gap.
  if (m_MovementType == MovementType::Unrestricted) return offset;
  const Vector2 vmin = m_ViewBounds.min(), vmax = m_ViewBounds.max();
  const Vector2 cmin = m_ContentBounds.min() + delta, cmax = m_ContentBounds.max() + delta;
  if (m_Horizontal) {
    if (cmin.x > vmin.x)
      offset.x = vmin.x - cmin.x;
    else if (cmax.x < vmax.x)
      offset.x = vmax.x - cmax.x;
  }
  if (m_Vertical) {
    if (cmax.y < vmax.y)
      offset.y = vmax.y - cmax.y;
    else if (cmin.y > vmin.y)
      offset.y = vmin.y - cmin.y;
  }
  return offset;
}

// Dampens a pull past the edge, so that it grows ever more slowly and stays below the view size. A
// pull of 100 in a view of 500 gives (1 - 1 / 1.11) * 500, about 49.5. The sign of the pull is
// kept, and a view without size gives 0.
float InfiniteScroll::RubberDelta(float overStretching, float viewSize) {
  if (!(viewSize > 0) || !std::isfinite(viewSize) || !std::isfinite(overStretching)) return 0;
  const float sign = overStretching > 0 ? 1.0f : overStretching < 0 ? -1.0f : 0.0f;
  return (1 - 1 / (std::fabs(overStretching) * 0.55f / viewSize + 1)) * viewSize * sign;
}

void InfiniteScroll::SetContentAnchoredPosition(Vector2 position) {
  RectTransform* c = content();
  if (!c) return;
  const Vector2 current = c->anchoredPosition();
  // An axis that may not scroll keeps its current position, whatever the caller asks for. A
  // position that is not finite is dropped, since it would spoil the bounds computed from it.
  if (!m_Horizontal) position.x = current.x;
  if (!m_Vertical) position.y = current.y;
  if (!std::isfinite(position.x) || !std::isfinite(position.y)) return;
  if (SqrDistance(position, current) >= 1e-10f) {
    c->SetAnchoredPosition(position);
    // This may add or drop lines and so call ShiftContent, which means that the anchored position
    // after the call can differ from the one passed in. Callers must read it again.
    UpdateBounds(true);
  }
}

void InfiniteScroll::ShiftContent(Vector2 v) {
  if (RectTransform* c = content()) c->SetAnchoredPosition(c->anchoredPosition() + v);
  // The previous position and the drag start move along with the content. Otherwise LateUpdate
  // would take the shift for scrolling speed, and the next OnDrag would jump back by the size of
  // the line.
  m_PrevPosition = m_PrevPosition + v;
  m_ContentStartPosition = m_ContentStartPosition + v;
}

void InfiniteScroll::UpdatePrevData() {
  m_PrevPosition = m_Content ? m_Content->anchoredPosition() : Vector2{};
  m_PrevViewBounds = m_ViewBounds;
  m_PrevContentBounds = m_ContentBounds;
}

// ------------------------------------------------------------------ cells

void InfiniteScroll::Provide(RectTransform* cell, int32_t index) {
  if (!dataSource) return;
  // An exception from the data source is logged and goes no further. The cell stays in the list
  // and keeps its index, so the match between children and items holds.
  try {
    dataSource->ProvideData(cell->transform(), index);
  } catch (const std::exception& e) {
    vd::Log::Error("[InfiniteScroll] '" + objectName() + "': binding cell " + std::to_string(index) + " failed: " + e.what());
  }
}

void InfiniteScroll::Unbind(RectTransform* cell) {
  if (!dataSource) return;
  // A failure here must not stop ReturnOldItem, which still has to take the cell out of the
  // content and give it back.
  try {
    dataSource->ReturnData(cell->transform());
  } catch (const std::exception& e) {
    vd::Log::Error("[InfiniteScroll] '" + objectName() + "': unbinding a cell failed: " + e.what());
  }
}

RectTransform* InfiniteScroll::InstantiateNextItem(int32_t itemIdx) {
  RectTransform* c = content();
  if (!templateSource || !c) return nullptr;
  vd::SceneObject* go = templateSource->GetObject(itemIdx);
  if (vd::IsNone(go)) {
    vd::Log::Error("[InfiniteScroll] '" + objectName() + "': the template source gave no cell for " + std::to_string(itemIdx));
    return nullptr;
  }
  RectTransform* cell = go->GetComponent<RectTransform>();
  if (!cell) {
    vd::Log::Error("[InfiniteScroll] '" + objectName() + "': the cell '" + go->name() + "' has no rectangle");
    // The cell came from the template source and cannot be used, so it goes back there instead of
    // being left without an owner.
    templateSource->ReturnObject(go->transform());
    return nullptr;
  }
  cell->transform()->SetParent(c->transform(), false);
  Provide(cell, itemIdx);
  // Binding runs the data source's code, which may destroy the cell or move it elsewhere. Such a
  // cell must not be counted, or the indices would no longer match the children.
  if (vd::IsNone(cell) || cell->transform()->parent() != c->transform()) {
    vd::Log::Error("[InfiniteScroll] '" + objectName() + "': cell " + std::to_string(itemIdx) + " left the list while it was bound");
    return nullptr;
  }
  // The rebuild comes after the binding, because the filled-in data can change the preferred size
  // that GetSize reads next.
  vd::ui::ForceRebuildLayoutImmediate(cell);
  return cell;
}

void InfiniteScroll::ReturnOldItem(RectTransform* item) {
  if (vd::IsNone(item)) return;
  // Unbinding may destroy the cell; the Ref tells whether it still exists before it is touched
  // again.
  vd::Ref<RectTransform> keep(item);
  Unbind(item);
  if (!keep) return;
  // Out of the content first: whatever the source does with it, the children stay the cells shown.
  if (m_Content && item->transform()->parent() == m_Content->transform()) item->transform()->SetParent(nullptr, false);
  if (templateSource)
    templateSource->ReturnObject(item->transform());
  else
    vd::Object::Destroy(item->sceneObject());
}

// Adds the rest of a line after the last cell and returns its size with spacing. It returns 0 when
// the data has ended or a cell could not be made, which is what stops the loops in UpdateItems and
// FillLines.
float InfiniteScroll::NewItemAtEnd() {
  RectTransform* c = content();
  if (!c || (totalCount >= 0 && itemTypeEnd >= totalCount)) return 0;
  const int32_t constraint = contentConstraintCount();
  // Example: with 3 cells to a line, 7 children need 2 more to complete the line, while 6 children
  // start a new line of 3. A newObjectsPerFrame above 0 caps the number for this call.
  int32_t count = constraint - (c->transform()->childCount() % constraint);
  if (newObjectsPerFrame > 0 && count > newObjectsPerFrame) count = newObjectsPerFrame;
  float size = 0;
  bool failed = false;
  for (int32_t i = 0; i < count; ++i) {
    RectTransform* cell = InstantiateNextItem(itemTypeEnd);
    if (!cell) {
      failed = true;
      break;
    }
    size = std::max(GetSize(cell), size);
    ++itemTypeEnd;
    if (totalCount >= 0 && itemTypeEnd >= totalCount) break;
  }
  // UpdateItems drops a line only when the content sticks out by more than the threshold. A line
  // of 110 raises it to 165, so after a drop at least 55 still sticks out and the line is not made
  // again at once.
  threshold = std::max(threshold, size * 1.5f);
  // In a reversed list a line at the end would push the cells on screen aside; the shift makes up
  // for that. NewItemAtStart does the same for a list that is not reversed.
  if (reverseDirection) ShiftContent(-GetVector(size));
  return failed ? 0 : size;
}

float InfiniteScroll::NewItemAtStart() {
  RectTransform* c = content();
  const int32_t constraint = contentConstraintCount();
  // A finite list needs a whole line in front: with 3 to a line and itemTypeStart at 2 nothing is
  // added. An endless list goes on into negative indices.
  if (!c || (totalCount >= 0 && itemTypeStart < constraint)) return 0;
  int32_t count = constraint;
  if (newObjectsPerFrame > 0 && count > newObjectsPerFrame) count = newObjectsPerFrame;
  float size = 0;
  bool failed = false;
  for (int32_t i = 0; i < count; ++i) {
    // Cells are made backwards and each is put first. From itemTypeStart 6 with 3 to a line, items
    // 5, 4 and 3 are made and end up in the order 3, 4, 5. The index goes down after the cell
    // exists, so a failure leaves it correct.
    RectTransform* cell = InstantiateNextItem(itemTypeStart - 1);
    if (!cell) {
      failed = true;
      break;
    }
    --itemTypeStart;
    cell->transform()->SetAsFirstSibling();
    size = std::max(GetSize(cell), size);
  }
  threshold = std::max(threshold, size * 1.5f);
  if (!reverseDirection) ShiftContent(GetVector(size));
  return failed ? 0 : size;
}

float InfiniteScroll::DeleteItemAtEnd() {
  RectTransform* c = content();
  if (!c) return 0;
  const int32_t constraint = contentConstraintCount();
  // While it is dragged or coasting, a finite list that stands at its first line keeps its end
  // cells.
  if ((m_Dragging || !IsZero(m_Velocity)) && totalCount >= 0 && itemTypeStart < constraint) return 0;
  const int children = c->transform()->childCount();
  if (children == 0) return 0;
  float size = 0;
  for (int i = 0; i < constraint && i < children; ++i) {
    // The children are read anew in each round, because ReturnOldItem takes one out and runs the
    // sources' code.
    const auto& list = c->transform()->children();
    if (list.empty()) break;
    RectTransform* old = list.back()->sceneObject()->GetComponent<RectTransform>();
    if (old) size = std::max(GetSize(old), size);
    if (old)
      ReturnOldItem(old);
    else
      list.back()->SetParent(nullptr, false);
    --itemTypeEnd;
    // Stops at a line boundary. With 3 to a line and itemTypeEnd at 8, items 7 and 6 go and the
    // index stops at 6, so a partly filled last line is removed alone.
    if (itemTypeEnd % constraint == 0 || c->transform()->childCount() == 0) break;
  }
  if (reverseDirection) ShiftContent(GetVector(size));
  return size;
}

float InfiniteScroll::DeleteItemAtStart() {
  RectTransform* c = content();
  if (!c) return 0;
  const int32_t constraint = contentConstraintCount();
  // The counterpart of the rule in DeleteItemAtEnd: a moving finite list that has reached its last
  // item, or the one before it, keeps its first cells.
  if ((m_Dragging || !IsZero(m_Velocity)) && totalCount >= 0 && itemTypeEnd >= totalCount - 1) return 0;
  const int children = c->transform()->childCount();
  if (children == 0) return 0;
  float size = 0;
  for (int i = 0; i < constraint && i < children; ++i) {
    const auto& list = c->transform()->children();
    if (list.empty()) break;
    RectTransform* old = list.front()->sceneObject()->GetComponent<RectTransform>();
    if (old) size = std::max(GetSize(old), size);
    if (old)
      ReturnOldItem(old);
    else
      list.front()->SetParent(nullptr, false);
    ++itemTypeStart;
    if (c->transform()->childCount() == 0) break;
  }
  if (!reverseDirection) ShiftContent(-GetVector(size));
  return size;
}

// For a vertical list the end lies at the bottom and the start at the top. Sizes are summed in
// total because the bounds are not measured again inside the loops. With the view's bottom at
// -250, the content's at 0 and lines of 110, three lines are added, to -330.
bool InfiniteVerticalScroll::UpdateItems(const Bounds& view, const Bounds& content) {
  const float vmin = view.min().y, vmax = view.max().y, cmin = content.min().y, cmax = content.max().y;
  float total = 0, size = 0;
  if (vmin < cmin) {
    total += size = NewItemAtEnd();
    while (size > 0 && vmin < cmin - total) total += size = NewItemAtEnd();
  } else if (vmin > cmin + threshold && vmax < cmax) {
    // Lines are dropped here when the content also reaches past the view on the opposite side, so
    // a content that leaves a gap there keeps its cells.
    total += size = DeleteItemAtEnd();
    while (size > 0 && vmin > cmin + threshold + total) total += size = DeleteItemAtEnd();
  }
  if (vmax > cmax) {
    total += size = NewItemAtStart();
    while (size > 0 && vmax > cmax + total) total += size = NewItemAtStart();
  } else if (vmax < cmax - threshold && vmin > cmin) {
    total += size = DeleteItemAtStart();
    while (size > 0 && vmax < cmax - threshold - total) total += size = DeleteItemAtStart();
  }
  return total > 0;
}

// The same scheme turned sideways: the end lies at the right and the start at the left.
bool InfiniteHorizontalScroll::UpdateItems(const Bounds& view, const Bounds& content) {
  const float vmin = view.min().x, vmax = view.max().x, cmin = content.min().x, cmax = content.max().x;
  float total = 0, size = 0;
  if (vmax > cmax) {
    total += size = NewItemAtEnd();
    while (size > 0 && vmax > cmax + total) total += size = NewItemAtEnd();
  } else if (vmax < cmax - threshold && vmin > cmin) {
    total += size = DeleteItemAtEnd();
    while (size > 0 && vmax < cmax - threshold - total) total += size = DeleteItemAtEnd();
  }
  if (vmin < cmin) {
    total += size = NewItemAtStart();
    while (size > 0 && vmin < cmin - total) total += size = NewItemAtStart();
  } else if (vmin > cmin + threshold && vmax < cmax) {
    total += size = DeleteItemAtStart();
    while (size > 0 && vmin > cmin + threshold + total) total += size = DeleteItemAtStart();
  }
  return total > 0;
}

// ------------------------------------------------------------------ operations

void InfiniteScroll::SetObjectsToFill(const std::vector<vd::lua::Value>* objects) {
  // The cells on screen are not bound again here; RefillCells or RefreshCells does that with the
  // new source.
  if (objects)
    dataSource = std::make_shared<InfiniteScrollArraySource>(*objects);
  else
    dataSource = InfiniteScrollSendIndexSource::Instance();
}

void InfiniteScroll::ReturnAllChildren() {
  RectTransform* c = content();
  if (!c) return;
  // The count is taken once, so the loop ends even if a source puts children back while cells are
  // returned. The item indices are not touched, so the callers set them.
  const int children = c->transform()->childCount();
  for (int i = 0; i < children; ++i) {
    const auto& list = c->transform()->children();
    if (list.empty()) break;
    vd::Transform* last = list.back();
    if (RectTransform* cell = last->sceneObject()->GetComponent<RectTransform>())
      ReturnOldItem(cell);
    else
      last->SetParent(nullptr, false);
  }
}

float InfiniteScroll::FillLines(bool atStart, float sizeToFill) {
  float filled = 0;
  // Adds whole lines until the size is covered: 500 with lines of 110 takes five lines and returns
  // 550. When the data runs out or a cell fails, the result is smaller than asked for.
  while (sizeToFill > filled) {
    const float size = atStart ? NewItemAtStart() : NewItemAtEnd();
    if (size <= 0) break;
    filled += size;
  }
  return filled;
}

void InfiniteScroll::RefillCells(int32_t offset) {
  if (!vd::Application::isPlaying() || !templateSource || !content()) return;
  StopMovement();
  // Both indices start at the same item, which stands for an empty window. A reversed list counts
  // the offset from the end (50 items, offset 5: item 45) and fills towards the start. The index
  // should begin a line, hence the warning below.
  itemTypeStart = itemTypeEnd = reverseDirection ? totalCount - offset : offset;
  if (totalCount >= 0 && itemTypeStart % contentConstraintCount() != 0) vd::Log::Warning(kFirstLineWarning);
  ReturnAllChildren();
  const int axis = ScrollAxis();
  const vd::Rect view = viewRect()->rect();
  FillLines(reverseDirection, axis == 1 ? view.height : view.width);
  Vector2 pos = m_Content->anchoredPosition();
  // Filling may have shifted the content, so the position along the scroll axis is reset after it,
  // not before.
  At(pos, axis) = 0;
  m_Content->SetAnchoredPosition(pos);
  ForceUpdateBounds();
}

void InfiniteScroll::RefillCellsFromEnd(int32_t offset) {
  if (!vd::Application::isPlaying() || !templateSource || !content()) return;
  StopMovement();
  itemTypeStart = itemTypeEnd = reverseDirection ? offset : totalCount - offset;
  if (totalCount >= 0 && itemTypeStart % contentConstraintCount() != 0) vd::Log::Warning(kLastLineWarning);
  ReturnAllChildren();
  const int axis = ScrollAxis();
  const vd::Rect view = viewRect()->rect();
  const float sizeToFill = axis == 1 ? view.height : view.width;
  const float filled = FillLines(!reverseDirection, sizeToFill);
  // The part of the lines that does not fit must lie on the far side of the view. With 550 filled
  // for 500, d is 50 and a vertical content goes to y = 50, a horizontal one to x = -50; reversed
  // lists get the opposite sign.
  float d = std::max(0.0f, filled - sizeToFill);
  if (reverseDirection) d = -d;
  // Towards the end: up for a vertical list, left for a horizontal one.
  Vector2 pos = m_Content->anchoredPosition();
  At(pos, axis) = -static_cast<float>(directionSign) * d;
  m_Content->SetAnchoredPosition(pos);
  ForceUpdateBounds();
}

void InfiniteScroll::RefreshCells() {
  if (!vd::Application::isPlaying() || !content()) return;
  // The end index restarts at the start and counts the cells as they are bound again. With
  // itemTypeStart 10, a totalCount of 12 and five children, items 10 and 11 are bound and three
  // cells are returned. The position at stands still on a removal, since the next child moves into
  // that place.
  itemTypeEnd = itemTypeStart;
  const int children = m_Content->transform()->childCount();
  int at = 0;
  for (int visit = 0; visit < children; ++visit) {
    const auto& list = m_Content->transform()->children();
    if (at >= static_cast<int>(list.size())) break;
    RectTransform* cell = list[static_cast<size_t>(at)]->sceneObject()->GetComponent<RectTransform>();
    if (cell && (totalCount < 0 || itemTypeEnd < totalCount)) {
      Provide(cell, itemTypeEnd);
      ++itemTypeEnd;
      ++at;
    } else if (cell) {
      ReturnOldItem(cell);
    } else {
      list[static_cast<size_t>(at)]->SetParent(nullptr, false);
    }
  }
  ForceUpdateBounds();
  const Vector2 vmin = m_ViewBounds.min(), vmax = m_ViewBounds.max();
  const Vector2 cmin = m_ContentBounds.min(), cmax = m_ContentBounds.max();
  // The room left empty after cells were removed is filled again from the side where the list
  // grows. A view of 500 over a content of 300 leaves 200, which takes two lines of 110.
  float gap;
  if (ScrollAxis() == 1)
    gap = reverseDirection ? vmax.y - cmax.y : m_ViewBounds.size.y - m_ContentBounds.size.y;
  else
    gap = reverseDirection ? cmin.x - vmin.x : vmax.x - cmax.x;
  if (gap > 0) {
    FillLines(reverseDirection, gap);
    ForceUpdateBounds();
  }
}

void InfiniteScroll::ClearCells() {
  if (!vd::Application::isPlaying()) return;
  ReturnAllChildren();
  // totalCount becomes 0 as well, so no cells are made until the caller sets it again.
  itemTypeStart = itemTypeEnd = totalCount = 0;
}

void InfiniteScroll::SrollToCell(int32_t index, float speed, MovePosType movePosType) {
  // The speed is in units per second, and the negated test also turns away NaN. A finite list
  // needs an index within its items, while an endless one accepts negative ones too. Running
  // coroutines of the list are stopped next, so two scrolls do not pull against each other.
  if (!(speed > 0) || (totalCount >= 0 && (index < 0 || index >= totalCount))) return;
  StopAllCoroutines();
  StartCoroutine(ScrollToCellRoutine(vd::Ref<InfiniteScroll>(this), index, speed, movePosType));
}

vd::Routine InfiniteScroll::ScrollToCellRoutine(vd::Ref<InfiniteScroll> self, int32_t index, float speed, MovePosType pos) {
  co_yield nullptr;
  bool needMoving = true;
  while (needMoving && self && self->content()) {
    // The reference is taken anew in each round, after the loop has tested self, because the list
    // may be destroyed while the routine is suspended.
    InfiniteScroll& s = *self;
    // During a drag the routine waits and makes no move, then goes on towards the same cell.
    if (!s.m_Dragging) {
      const float step = vd::Time::deltaTime() * speed;
      float move = 0;
      // An item outside the window has no cell to measure, so the content moves by full steps in
      // its direction until it has one.
      if (index < s.itemTypeStart) {
        move = -step;
      } else if (index >= s.itemTypeEnd) {
        move = step;
      } else {
        const auto& cells = s.m_Content->transform()->children();
        const size_t at = static_cast<size_t>(index - s.itemTypeStart);
        if (at >= cells.size()) break;  // the children no longer match: nothing to aim at
        const Bounds view = s.GetViewBounds();
        const Bounds cell = s.BoundsInView(RectTransform::Of(cells[at]->sceneObject()));
        const bool vertical = s.ScrollAxis() == 1;
        float offset;
        // A positive offset asks for a move towards higher indices in a list that is not reversed.
        // Down and Right line up the bottom or right edges, other values the top or left ones, and
        // reverseDirection swaps the two. With the view's bottom at -250 and the cell's at -400,
        // the offset is 150.
        if (vertical) {
          const bool bottom = s.reverseDirection != (pos == MovePosType::Down);
          offset = bottom ? view.min().y - cell.min().y : view.max().y - cell.max().y;
        } else {
          const bool right = s.reverseDirection != (pos == MovePosType::Right);
          offset = right ? cell.max().x - view.max().x : cell.min().x - view.min().x;
        }
        if (s.totalCount >= 0) {
          // A finite list stops where it cannot go on.
          if (offset > 0 && s.itemTypeEnd == s.totalCount && !s.reverseDirection && !cells.empty()) {
            const Bounds last = s.BoundsInView(RectTransform::Of(cells.back()->sceneObject()));
            if (vertical ? last.min().y > view.min().y : last.max().x < view.max().x) break;
          }
          if (offset < 0 && s.itemTypeStart == 0 && s.reverseDirection && !cells.empty()) {
            const Bounds first = s.BoundsInView(RectTransform::Of(cells.front()->sceneObject()));
            if (vertical ? first.max().y < view.max().y : first.min().x > view.min().x) break;
          }
        }
        // The last move is the exact rest, so the cell does not overshoot. With a step of 20, an
        // offset of 50 is covered by moves of 20, 20 and 10.
        if (std::fabs(offset) < step) {
          move = offset;
          needMoving = false;
        } else {
          move = offset > 0 ? step : -step;
        }
      }
      // ShiftContent also moves the previous position, so this motion is not turned into a
      // velocity.
      if (move != 0) s.ShiftContent(s.GetVector(move));
    }
    if (needMoving) co_yield nullptr;
  }
  if (self) {
    self->StopMovement();
    self->UpdateBounds();
    self->UpdatePrevData();
  }
}

// ------------------------------------------------------------------ pointer

Vector2 InfiniteScroll::LocalCursor(const vd::ui::PointerEventData& data) {
  // The pointer's position is divided by the root canvas's scale and taken relative to the view's
  // pivot, so it can be added to anchored positions. A pointer at 400 with scale 2 and an origin
  // of 150 gives 50. A scale that is not above 0 counts as 1.
  float scale = 1;
  if (auto* canvas = sceneObject()->GetComponentInParent<vd::ui::Canvas>())
    if (auto* root = canvas->rootCanvas()) scale = root->scaleFactor();
  if (!(scale > 0)) scale = 1;
  RectTransform* view = viewRect();
  const vd::Rect vr = view->ScreenRect();
  const Vector2 origin{vr.x + view->pivot().x * vr.width, vr.y + view->pivot().y * vr.height};
  return data.position / scale - origin;
}

void InfiniteScroll::OnInitializePotentialDrag(vd::ui::PointerEventData& data) {
  if (data.button != vd::ui::PointerEventData::InputButton::Left) return;
  // A press stops a coasting list, even if no drag follows.
  m_Velocity = {};
}

void InfiniteScroll::OnBeginDrag(vd::ui::PointerEventData& data) {
  if (data.button != vd::ui::PointerEventData::InputButton::Left || !IsActive()) return;
  UpdateBounds();
  // OnDrag works from these two start values and not from the previous event, so small errors do
  // not add up.
  m_PointerStartLocalCursor = LocalCursor(data);
  m_ContentStartPosition = m_Content->anchoredPosition();
  m_Dragging = true;
}

void InfiniteScroll::OnDrag(vd::ui::PointerEventData& data) {
  if (!m_Dragging || data.button != vd::ui::PointerEventData::InputButton::Left || !IsActive()) return;
  UpdateBounds();
  const Vector2 pointerDelta = LocalCursor(data) - m_PointerStartLocalCursor;
  Vector2 position = m_ContentStartPosition + pointerDelta;
  const Vector2 offset = CalculateOffset(position - m_Content->anchoredPosition());
  // This puts the content back at the edge; the elastic type then gives part of the pull back.
  // Dragged 100 too far in a view of 500, offset is -100, RubberDelta gives about -49.5, and
  // subtracting that leaves the content about 49.5 past the edge.
  position = position + offset;
  if (m_MovementType == MovementType::Elastic) {
    if (offset.x != 0) position.x -= RubberDelta(offset.x, m_ViewBounds.size.x);
    if (offset.y != 0) position.y -= RubberDelta(offset.y, m_ViewBounds.size.y);
  }
  SetContentAnchoredPosition(position);
}

void InfiniteScroll::OnEndDrag(vd::ui::PointerEventData& data) {
  if (data.button != vd::ui::PointerEventData::InputButton::Left) return;
  // The velocity is kept, and LateUpdate goes on from it now that the drag is over.
  m_Dragging = false;
}

void InfiniteScroll::OnScroll(vd::ui::PointerEventData& data) {
  if (!IsActive()) return;
  EnsureLayoutHasRebuilt();
  UpdateBounds();
  Vector2 delta = data.scrollDelta;
  delta.y *= -1;  // the wheel turned up shows what lies above
  if (m_Vertical && !m_Horizontal) {
    // A list with one scroll axis takes the stronger of the two wheel directions, so a sideways
    // wheel also moves a vertical list.
    if (std::fabs(delta.x) > std::fabs(delta.y)) delta.y = delta.x;
    delta.x = 0;
  }
  if (m_Horizontal && !m_Vertical) {
    if (std::fabs(delta.y) > std::fabs(delta.x)) delta.x = delta.y;
    delta.y = 0;
  }
  Vector2 position = m_Content->anchoredPosition() + delta * m_ScrollSensitivity;
  // The clamped type is held at the edge here. The elastic type may pass it, and LateUpdate pulls
  // it back.
  if (m_MovementType == MovementType::Clamped) position = position + CalculateOffset(position - m_Content->anchoredPosition());
  SetContentAnchoredPosition(position);
  UpdateBounds();
}

// ------------------------------------------------------------------ the late update

void InfiniteScroll::EnsureLayoutHasRebuilt() {
  if (m_HasRebuiltLayout) return;
  if (RectTransform* r = m_Rect.get()) vd::ui::ForceRebuildLayoutImmediate(r);
  m_HasRebuiltLayout = true;
}

void InfiniteScroll::LateUpdate() {
  if (!content()) return;
  EnsureLayoutHasRebuilt();
  UpdateScrollbarVisibility();
  // While coasting, cells are added and dropped here. During a drag that happens in
  // SetContentAnchoredPosition instead.
  UpdateBounds(!m_Dragging && !IsZero(m_Velocity));
  const float dt = vd::Time::unscaledDeltaTime();
  Vector2 offset = CalculateOffset({});
  // A frame without time changes no velocity: a division by it would make the position NaN.
  if (dt > 0 && std::isfinite(dt)) {
    if (!m_Dragging && (!IsZero(offset) || !IsZero(m_Velocity))) {
      Vector2 position = m_Content->anchoredPosition();
      for (int axis = 0; axis < 2; ++axis) {
        float& v = At(m_Velocity, axis);
        if (m_MovementType == MovementType::Elastic && At(offset, axis) != 0) {
          const float p = At(position, axis);
          // SmoothDamp moves the position towards the edge and keeps its speed in v from frame to
          // frame, so v must not be reset in between. A speed below 1 is set to 0, which lets the
          // list come to rest.
          At(position, axis) = vd::SmoothDamp(p, p + At(offset, axis), v, m_Elasticity, INFINITY, dt);
          if (std::fabs(v) < 1) v = 0;
        } else if (m_Inertia) {
          // The power makes the slowdown independent of the frame rate: at a rate of 0.25, one
          // frame of 1 s and two of 0.5 s both leave a quarter of the speed.
          v *= std::pow(m_DecelerationRate, dt);
          if (std::fabs(v) < 1) v = 0;
          At(position, axis) += v * dt;
        } else {
          v = 0;
        }
      }
      if (m_MovementType == MovementType::Clamped) {
        offset = CalculateOffset(position - m_Content->anchoredPosition());
        position = position + offset;
      }
      SetContentAnchoredPosition(position);
    }
    if (m_Dragging && m_Inertia) {
      const Vector2 newVelocity = (m_Content->anchoredPosition() - m_PrevPosition) / dt;
      // Blends towards the speed of the drag, to smooth out jerks: at 0.02 s it takes over 20% of
      // the difference, from 0.1 s on all of it. This is the speed the list coasts with after the
      // drag.
      m_Velocity = m_Velocity + (newVelocity - m_Velocity) * Clamp01(dt * 10);
    }
  }
  // Bars and listeners hear of a change just when bounds or position differ from the stored ones.
  // UpdatePrevData must come last, as it makes the present state the one to compare with next
  // time.
  if (!SameBounds(m_ViewBounds, m_PrevViewBounds) || !SameBounds(m_ContentBounds, m_PrevContentBounds) ||
      SqrDistance(m_Content->anchoredPosition(), m_PrevPosition) >= 1e-10f) {
    UpdateScrollbars(offset);
    if (m_OnValueChanged->listenerCount() > 0 || m_OnValueChanged->GetPersistentEventCount() > 0)
      m_OnValueChanged->Invoke(normalizedPosition());
    UpdatePrevData();
  }
  UpdateScrollbarVisibility();
}

// ------------------------------------------------------------------ normalised positions and bars

bool InfiniteScroll::hScrollingNeeded() {
  // The margin of 0.01 keeps rounding from making a bar flicker. Outside play mode the bar counts
  // as needed.
  return vd::Application::isPlaying() ? m_ContentBounds.size.x > m_ViewBounds.size.x + 0.01f : true;
}
bool InfiniteScroll::vScrollingNeeded() {
  return vd::Application::isPlaying() ? m_ContentBounds.size.y > m_ViewBounds.size.y + 0.01f : true;
}

float InfiniteScroll::horizontalNormalizedPosition() {
  UpdateBounds();
  // The position is relative to the cells that exist now, not to totalCount. With a view from -100
  // to 100 and a content from -150 to 250, 200 is hidden and the result is 50 / 200 = 0.25. With
  // nothing hidden the answer is 0 or 1.
  const float hidden = m_ContentBounds.size.x - m_ViewBounds.size.x;
  if (hidden <= 0 || vd::Approximately(hidden, 0)) return m_ViewBounds.min().x > m_ContentBounds.min().x ? 1.0f : 0.0f;
  return (m_ViewBounds.min().x - m_ContentBounds.min().x) / hidden;
}

// Here 0 means that the bottom edges meet and 1 that the top edges do.
float InfiniteScroll::verticalNormalizedPosition() {
  UpdateBounds();
  const float hidden = m_ContentBounds.size.y - m_ViewBounds.size.y;
  if (hidden <= 0 || vd::Approximately(hidden, 0)) return m_ViewBounds.min().y > m_ContentBounds.min().y ? 1.0f : 0.0f;
  return (m_ViewBounds.min().y - m_ContentBounds.min().y) / hidden;
}

Vector2 InfiniteScroll::normalizedPosition() { return {horizontalNormalizedPosition(), verticalNormalizedPosition()}; }

void InfiniteScroll::SetNormalizedPosition(Vector2 v) {
  SetNormalizedPosition(v.x, 0);
  SetNormalizedPosition(v.y, 1);
}

void InfiniteScroll::SetNormalizedPosition(float value, int axis) {
  if (!content() || !std::isfinite(value)) return;
  EnsureLayoutHasRebuilt();
  UpdateBounds();
  const float hidden = At(m_ContentBounds.size, axis) - At(m_ViewBounds.size, axis);
  // Reverses the formula of the getters. In a view from -100 to 100 with 200 hidden, the value 0.5
  // wants the content's minimum at -200; if it is at -150, the position moves by -50.
  const float wantedMin = At(m_ViewBounds.min(), axis) - value * hidden;
  Vector2 position = m_Content->anchoredPosition();
  const float target = At(position, axis) + wantedMin - At(m_ContentBounds.min(), axis);
  if (std::fabs(At(position, axis) - target) > 0.01f) {
    At(position, axis) = target;
    SetContentAnchoredPosition(position);
    // The speed is cleared so that coasting does not carry the content away from the position just
    // set.
    At(m_Velocity, axis) = 0;
    UpdateBounds();
  }
}

void InfiniteScroll::OnScrollbarValue(int axis, float value) { SetNormalizedPosition(value, axis); }

void InfiniteScroll::UpdateScrollbars(Vector2 offset) {
  if (vd::ui::Scrollbar* bar = m_HorizontalScrollbar.get()) {
    // The handle's size is the visible share, and it shrinks while the content is pulled past its
    // edge: a view of 500, a content of 1000 and an offset of 100 give 0.4.
    bar->SetSize(m_ContentBounds.size.x > 0
                     ? Clamp01((m_ViewBounds.size.x - std::fabs(offset.x)) / m_ContentBounds.size.x)
                     : 1.0f);
    // The value is set without a notification, because the bar's listener would otherwise scroll
    // the list again through OnScrollbarValue.
    bar->SetValueWithoutNotify(horizontalNormalizedPosition());
  }
  if (vd::ui::Scrollbar* bar = m_VerticalScrollbar.get()) {
    bar->SetSize(m_ContentBounds.size.y > 0
                     ? Clamp01((m_ViewBounds.size.y - std::fabs(offset.y)) / m_ContentBounds.size.y)
                     : 1.0f);
    bar->SetValueWithoutNotify(verticalNormalizedPosition());
  }
}

void InfiniteScroll::UpdateScrollbarVisibility() {
  auto one = [this](vd::ui::Scrollbar* bar, bool axisEnabled, bool needed, ScrollbarVisibility mode) {
    if (!bar) return;
    vd::SceneObject* go = bar->sceneObject();
    // A permanent bar depends just on whether its axis may scroll, the other modes on whether the
    // content is larger than the view.
    const bool show = mode == ScrollbarVisibility::Permanent ? axisEnabled : needed;
    if (go->activeSelf() != show) {
      go->SetActive(show);
      // The viewport gives the bar's room back, or takes it: the list lays out again.
      if (mode == ScrollbarVisibility::AutoHideAndExpandViewport && m_Rect) vd::ui::MarkLayoutForRebuild(m_Rect.get());
    }
  };
  one(m_VerticalScrollbar.get(), m_Vertical, vScrollingNeeded(), m_VerticalScrollbarVisibility);
  one(m_HorizontalScrollbar.get(), m_Horizontal, hScrollingNeeded(), m_HorizontalScrollbarVisibility);
}

// The horizontal pass has to run before the vertical one: it finds the bars, their sizes and the
// expand flags that UpdateScrollbarLayout uses.
void InfiniteScroll::Place(int axis) {
  if (axis == 0)
    SetLayoutHorizontal();
  else
    SetLayoutVertical();
}

void InfiniteScroll::SetLayoutHorizontal() {
  m_Tracker.clear();
  RectTransform* view = viewRect();
  m_HorizontalScrollbarRect = m_HorizontalScrollbar ? RectTransform::Of(m_HorizontalScrollbar->sceneObject()) : nullptr;
  m_VerticalScrollbarRect = m_VerticalScrollbar ? RectTransform::Of(m_VerticalScrollbar->sceneObject()) : nullptr;
  // The bars may expand the viewport only when the view and they are children of the list.
  vd::Transform* me = transform();
  const bool viewIsChild = view->transform()->parent() == me;
  const bool hIsChild = !m_HorizontalScrollbarRect || m_HorizontalScrollbarRect->transform()->parent() == me;
  const bool vIsChild = !m_VerticalScrollbarRect || m_VerticalScrollbarRect->transform()->parent() == me;
  const bool allChildren = viewIsChild && hIsChild && vIsChild;
  m_HSliderExpand = allChildren && m_HorizontalScrollbarRect &&
                    m_HorizontalScrollbarVisibility == ScrollbarVisibility::AutoHideAndExpandViewport;
  m_VSliderExpand = allChildren && m_VerticalScrollbarRect &&
                    m_VerticalScrollbarVisibility == ScrollbarVisibility::AutoHideAndExpandViewport;
  m_HSliderHeight = m_HorizontalScrollbarRect ? m_HorizontalScrollbarRect->rect().height : 0;
  m_VSliderWidth = m_VerticalScrollbarRect ? m_VerticalScrollbarRect->rect().width : 0;
  if (!m_HSliderExpand && !m_VSliderExpand) return;
  auto measure = [this, view] {
    if (m_Content) vd::ui::ForceRebuildLayoutImmediate(m_Content.get());
    m_ViewBounds = GetViewBounds();
    m_ContentBounds = m_Content ? BoundsInView(m_Content.get()) : Bounds{};
    (void)view;
  };
  m_Tracker.push_back(vd::Ref<RectTransform>(view));
  // The view is first stretched over the whole list and measured as if no bar were shown; room for
  // the bars is taken off afterwards.
  view->SetAnchorMin({0, 0});
  view->SetAnchorMax({1, 1});
  view->SetSizeDelta({0, 0});
  view->SetAnchoredPosition({0, 0});
  measure();
  if (m_VSliderExpand && vScrollingNeeded()) {
    // A bar 20 wide with a spacing of 5 makes the view 25 narrower. The content is then measured
    // again, because a narrower view can change its height and the need for the other bar.
    view->SetSizeDelta({-(m_VSliderWidth + m_VerticalScrollbarSpacing), view->sizeDelta().y});
    measure();
  }
  if (m_HSliderExpand && hScrollingNeeded()) {
    view->SetSizeDelta({view->sizeDelta().x, -(m_HSliderHeight + m_HorizontalScrollbarSpacing)});
    measure();
  }
  // Less height may make the vertical bar needed after all.
  if (m_VSliderExpand && vScrollingNeeded() && view->sizeDelta().x == 0 && view->sizeDelta().y < 0)
    view->SetSizeDelta({-(m_VSliderWidth + m_VerticalScrollbarSpacing), view->sizeDelta().y});
}

void InfiniteScroll::SetLayoutVertical() {
  // The bars are placed before the bounds are stored, since their length is worked out from the
  // bounds of the horizontal pass.
  UpdateScrollbarLayout();
  m_ViewBounds = GetViewBounds();
  if (m_Content) m_ContentBounds = BoundsInView(m_Content.get());
}

void InfiniteScroll::UpdateScrollbarLayout() {
  if (m_VSliderExpand && m_HorizontalScrollbarRect) {
    RectTransform* h = m_HorizontalScrollbarRect.get();
    h->SetAnchorMin({0, h->anchorMin().y});
    h->SetAnchorMax({1, h->anchorMax().y});
    h->SetAnchoredPosition({0, h->anchoredPosition().y});
    // The horizontal bar ends where the vertical one begins, and runs the full width when that one
    // is not needed. The vertical bar below is treated the same way.
    h->SetSizeDelta({vScrollingNeeded() ? -(m_VSliderWidth + m_VerticalScrollbarSpacing) : 0, h->sizeDelta().y});
  }
  if (m_HSliderExpand && m_VerticalScrollbarRect) {
    RectTransform* v = m_VerticalScrollbarRect.get();
    v->SetAnchorMin({v->anchorMin().x, 0});
    v->SetAnchorMax({v->anchorMax().x, 1});
    v->SetAnchoredPosition({v->anchoredPosition().x, 0});
    v->SetSizeDelta({v->sizeDelta().x, hScrollingNeeded() ? -(m_HSliderHeight + m_HorizontalScrollbarSpacing) : 0});
  }
}
