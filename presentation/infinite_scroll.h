#pragma once
// InfiniteScroll: a scroll view whose content holds only the cells in or near the view. Cells come
// from a template source and are bound to their index by a data source (infinite_scroll_sources.h)
// as they come in, and are unbound and handed back as they leave. totalCount >= 0 is a finite list
// of that many cells; a negative totalCount is endless both ways. The content lays its cells out
// with a vertical, horizontal or grid layout group (one line, or lines of the grid's fixed
// column or row count); InfiniteVerticalScroll and InfiniteHorizontalScroll give the axis.
//
// Children of the content are always the cells itemTypeStart .. itemTypeEnd - 1 in order. A line
// is added at the end (or start) when the view reaches past the content's edge, and removed once
// the content reaches more than `threshold` beyond the view's edge; `threshold` grows to 1.5 x the
// largest line added and never shrinks. With reverseDirection index 0 sits at the far end (bottom,
// right). Lines are only added or removed by a move of the content through the list's own setter
// (drags, the wheel, inertia, the elastic return, scroll bars, normalised positions) and by the late
// update while coasting; lines near a finite list's start are not removed at the other end while
// it is dragged or moving. A cell leaves the content before it is handed back, and every removal
// counts the children it started with, so a source that only deactivates cannot loop. A source that
// answers no cell ends the add step (the list stays as it was).
//
// The scroll view: drags with the primary button (the content follows the pointer, an overshoot is
// rubber-banded with Elastic), inertia (velocity x decelerationRate^dt, 0 below 1), the elastic
// return (a critically damped smooth damp over m_Elasticity seconds), Clamped, the wheel
// (m_ScrollSensitivity per notch, y inverted for the horizontal axis), scroll bars (value follows
// the normalised position, and moves it) in the modes Permanent, AutoHide (hidden while the content
// fits) and AutoHideAndExpandViewport (the viewport takes the hidden bar's room), and
// m_OnValueChanged with the normalised position whenever bounds or position changed. The late
// update uses unscaled time; a frame of dt <= 0 leaves velocity alone.
//
// Refill, refresh, clear and scroll-to-cell as their comments say; the first three and ClearCells
// do nothing outside play mode. Warnings (engine log): "[InfiniteScroll] Flexible not supported
// yet", "Grid will become strange since we can't fill items in the first line", "Grid will become
// strange since we can't fill items in the last line".
//
// Scene form: {"type": "vd.UI.InfiniteVerticalScroll" (or Horizontal, or the Controllable ones),
// "fields": {"totalCount": 0, "newObjectsPerFrame": -1, "threshold": 100, "reverseDirection": false,
// "m_Content": "<path>", "m_Horizontal": true, "m_Vertical": true, "m_MovementType": 1,
// "m_Elasticity": 0.1, "m_Inertia": true, "m_DecelerationRate": 0.135, "m_ScrollSensitivity": 1,
// "m_Viewport": "<path>", "m_HorizontalScrollbar": "<path>", "m_VerticalScrollbar": "<path>",
// "m_HorizontalScrollbarVisibility": 0, "m_VerticalScrollbarVisibility": 0,
// "m_HorizontalScrollbarSpacing": 0, "m_VerticalScrollbarSpacing": 0, "m_OnValueChanged": [calls]}}.
// Paths resolve on first use. An enum outside its values, a number that is not finite, or a field
// of the wrong kind keeps the default, with one "[InfiniteScroll]" line naming the object.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/routine.h"
#include "platform/core/scene.h"
#include "platform/ui/event_system.h"
#include "platform/ui/layout.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/scrollbar.h"
#include "platform/ui/ui_event.h"
#include "presentation/infinite_scroll_sources.h"

class InfiniteScroll : public vd::ui::LayoutController,
                       public vd::ui::IInitializePotentialDragHandler,
                       public vd::ui::IBeginDragHandler,
                       public vd::ui::IDragHandler,
                       public vd::ui::IEndDragHandler,
                       public vd::ui::IScrollHandler {
 public:
  enum class MovementType { Unrestricted = 0, Elastic = 1, Clamped = 2 };
  enum class ScrollbarVisibility { Permanent = 0, AutoHide = 1, AutoHideAndExpandViewport = 2 };
  enum class MovePosType { None = 0, Left = 1, Right = 2, Top = 3, Down = 4 };
  class ScrollRectEvent : public vd::ui::UIEvent<vd::Vector2> {};

  // An axis-aligned box in the view's local space (the view's pivot at the origin).
  struct Bounds {
    vd::Vector2 center, size;
    vd::Vector2 min() const { return center - size / 2; }
    vd::Vector2 max() const { return center + size / 2; }
    static Bounds FromMinMax(vd::Vector2 lo, vd::Vector2 hi) { return {(lo + hi) / 2, hi - lo}; }
  };

  static constexpr const char* kFlexibleWarning = "[InfiniteScroll] Flexible not supported yet";
  static constexpr const char* kFirstLineWarning = "Grid will become strange since we can't fill items in the first line";
  static constexpr const char* kLastLineWarning = "Grid will become strange since we can't fill items in the last line";

  std::string TypeName() const override { return "vd.UI.InfiniteScroll"; }
  void ReadFields(const vd::FieldReader& fields) override;
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;

  // ----- the list
  std::shared_ptr<InfiniteScrollTemplateSource> templateSource;
  int32_t totalCount = 0;
  int32_t newObjectsPerFrame = -1;
  std::shared_ptr<InfiniteScrollDataSource> dataSource = InfiniteScrollSendIndexSource::Instance();
  float threshold = 100;
  bool reverseDirection = false;
  int32_t itemTypeStart = 0;
  int32_t itemTypeEnd = 0;
  int32_t directionSign = 0;
  float m_ContentSpacing = -1;
  vd::Ref<vd::ui::GridLayout> m_GridLayout;
  int32_t m_ContentConstraintCount = 0;

  // ----- the scroll view
  vd::Ref<vd::ui::RectTransform> m_Content;
  bool m_Horizontal = true;
  bool m_Vertical = true;
  MovementType m_MovementType = MovementType::Elastic;
  float m_Elasticity = 0.1f;
  bool m_Inertia = true;
  float m_DecelerationRate = 0.135f;
  float m_ScrollSensitivity = 1;
  vd::Ref<vd::ui::RectTransform> m_Viewport;
  vd::Ref<vd::ui::Scrollbar> m_HorizontalScrollbar;
  vd::Ref<vd::ui::Scrollbar> m_VerticalScrollbar;
  ScrollbarVisibility m_HorizontalScrollbarVisibility = ScrollbarVisibility::Permanent;
  ScrollbarVisibility m_VerticalScrollbarVisibility = ScrollbarVisibility::Permanent;
  float m_HorizontalScrollbarSpacing = 0;
  float m_VerticalScrollbarSpacing = 0;
  std::shared_ptr<ScrollRectEvent> m_OnValueChanged = std::make_shared<ScrollRectEvent>();
  vd::Vector2 m_PointerStartLocalCursor;
  vd::Vector2 m_ContentStartPosition;
  vd::Ref<vd::ui::RectTransform> m_ViewRect;
  Bounds m_ContentBounds;
  Bounds m_ViewBounds;
  vd::Vector2 m_Velocity;
  bool m_Dragging = false;
  vd::Vector2 m_PrevPosition;
  Bounds m_PrevContentBounds;
  Bounds m_PrevViewBounds;
  bool m_HasRebuiltLayout = false;
  bool m_HSliderExpand = false;
  bool m_VSliderExpand = false;
  float m_HSliderHeight = 0;
  float m_VSliderWidth = 0;
  vd::Ref<vd::ui::RectTransform> m_Rect;
  vd::Ref<vd::ui::RectTransform> m_HorizontalScrollbarRect;
  vd::Ref<vd::ui::RectTransform> m_VerticalScrollbarRect;
  // The rectangles this list drives (the viewport's when a bar expands it): nothing else here.
  std::vector<vd::Ref<vd::ui::RectTransform>> m_Tracker;
  float flexibleWidth = -1;
  vd::Vector2 m_Corners[4];

  // ----- operations
  // A new array source over `objects`, or the shared index source for none.
  void SetObjectsToFill(const std::vector<vd::lua::Value>* objects);
  void RefillCells(int32_t offset = 0);
  void RefillCellsFromEnd(int32_t offset = 0);
  void RefreshCells();
  void ClearCells();
  // An animated scroll (content units per second, scaled time) that brings the cell to the view's
  // edge: its top (vertical) or left (horizontal), or with reverseDirection its bottom or right;
  // Down and Right align the other edge. Ignored for speed <= 0 and indices outside a finite list.
  void SrollToCell(int32_t index, float speed, MovePosType movePosType = MovePosType::None);
  vd::Vector4 GetBoundsOffset() const;
  void ForceUpdateBounds();

  void StopMovement() { m_Velocity = {}; }
  bool IsActive() const { return isActiveAndEnabled() && m_Content; }
  void Rebuild(int executing) {}
  void LayoutComplete() {}
  void GraphicUpdateComplete() {}
  void CalculateLayoutInputHorizontal() {}
  void CalculateLayoutInputVertical() {}
  void SetLayoutHorizontal();
  void SetLayoutVertical();
  float minWidth() const { return -1; }
  float preferredWidth() const { return -1; }
  float minHeight() const { return -1; }
  float preferredHeight() const { return -1; }
  float flexibleHeight() const { return -1; }
  int layoutPriority() const { return -1; }

  // Normalised position: 0 at the content's left / bottom edge in the view, 1 at its right / top.
  vd::Vector2 normalizedPosition();
  void SetNormalizedPosition(vd::Vector2 v);
  float horizontalNormalizedPosition();
  float verticalNormalizedPosition();
  void SetHorizontalNormalizedPosition(float v) { SetNormalizedPosition(v, 0); }
  void SetVerticalNormalizedPosition(float v) { SetNormalizedPosition(v, 1); }
  vd::Vector2 velocity() const { return m_Velocity; }
  void SetVelocity(vd::Vector2 v) { m_Velocity = v; }
  vd::ui::RectTransform* content();
  vd::ui::RectTransform* viewport();
  vd::ui::RectTransform* viewRect();

  void OnInitializePotentialDrag(vd::ui::PointerEventData& data) override;
  void OnBeginDrag(vd::ui::PointerEventData& data) override;
  void OnDrag(vd::ui::PointerEventData& data) override;
  void OnEndDrag(vd::ui::PointerEventData& data) override;
  void OnScroll(vd::ui::PointerEventData& data) override;

  // The rubber band: how far an overshoot of `overStretching` shows in a view of `viewSize`.
  static float RubberDelta(float overStretching, float viewSize);

  // ----- the per-layout operations
  virtual float GetSize(vd::ui::RectTransform* item) = 0;
  virtual float GetDimension(vd::Vector2 vector) const = 0;
  virtual vd::Vector2 GetVector(float value) const = 0;
  // Adds and removes lines so the view stays covered; true when anything changed.
  virtual bool UpdateItems(const Bounds& viewBounds, const Bounds& contentBounds) = 0;
  // 0 horizontal, 1 vertical: the axis the list scrolls on.
  virtual int ScrollAxis() const = 0;

  // ----- the steps (public for the layouts and tests)
  float contentSpacing();
  int32_t contentConstraintCount();
  vd::ui::RectTransform* InstantiateNextItem(int32_t itemIdx);
  void ReturnOldItem(vd::ui::RectTransform* item);
  float NewItemAtStart();
  float NewItemAtEnd();
  float DeleteItemAtStart();
  float DeleteItemAtEnd();
  void UpdateBounds(bool updateItems = false);
  vd::Vector2 CalculateOffset(vd::Vector2 delta);
  void SetContentAnchoredPosition(vd::Vector2 position);
  void UpdatePrevData();
  // The box of a rectangle in the view's space.
  Bounds BoundsInView(vd::ui::RectTransform* rect);
  Bounds GetViewBounds();

 protected:
  void SetNormalizedPosition(float value, int axis);
  void UpdateScrollbars(vd::Vector2 offset);
  void UpdateScrollbarVisibility();
  void UpdateScrollbarLayout();
  void Place(int axis) override;
  bool hScrollingNeeded();
  bool vScrollingNeeded();
  void EnsureLayoutHasRebuilt();
  // The cell's transform, bound by the data source; failures are logged, the list goes on.
  void Provide(vd::ui::RectTransform* cell, int32_t index);
  void Unbind(vd::ui::RectTransform* cell);
  // Moves the content and the two remembered positions by v.
  void ShiftContent(vd::Vector2 v);
  // Adds lines (at the start or the end) until `size` is covered or a step adds nothing.
  float FillLines(bool atStart, float size);
  void ReturnAllChildren();
  void ResolvePaths();
  vd::Vector2 LocalCursor(const vd::ui::PointerEventData& data);
  static vd::Routine ScrollToCellRoutine(vd::Ref<InfiniteScroll> self, int32_t index, float speed, MovePosType pos);
  void OnScrollbarValue(int axis, float value);

 private:
  std::string contentPath_, viewportPath_, hBarPath_, vBarPath_;
  bool pathReported_ = false;
  int hBarListener_ = -1, vBarListener_ = -1;
  vd::Ref<vd::ui::Scrollbar> hBarListened_, vBarListened_;
};

class InfiniteVerticalScroll : public InfiniteScroll {
 public:
  std::string TypeName() const override { return "vd.UI.InfiniteVerticalScroll"; }
  void Awake() override;
  float GetSize(vd::ui::RectTransform* item) override;
  float GetDimension(vd::Vector2 vector) const override { return vector.y; }
  vd::Vector2 GetVector(float value) const override { return {0, value}; }
  bool UpdateItems(const Bounds& viewBounds, const Bounds& contentBounds) override;
  int ScrollAxis() const override { return 1; }
};

class InfiniteHorizontalScroll : public InfiniteScroll {
 public:
  std::string TypeName() const override { return "vd.UI.InfiniteHorizontalScroll"; }
  void Awake() override;
  float GetSize(vd::ui::RectTransform* item) override;
  float GetDimension(vd::Vector2 vector) const override { return -vector.x; }
  vd::Vector2 GetVector(float value) const override { return {-value, 0}; }
  bool UpdateItems(const Bounds& viewBounds, const Bounds& contentBounds) override;
  int ScrollAxis() const override { return 0; }
};
