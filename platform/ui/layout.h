#pragma once
// Automatic layout: groups that place their children, size hints, fitting an object to its
// content, and the registry that rebuilds layouts once per frame.
//
// Sizes. Every object with a RectTransform has, per axis (0 horizontal, 1 vertical), a minimum,
// a preferred and a flexible size (LayoutSizesOf). They come from the object's providers, its
// active and enabled components of these kinds:
//   LayoutSizes   the values it sets (>= 0); a value below 0 is unset and leaves that value to
//                 the other providers; ignoreLayout takes the object out of its parent's group
//   a layout group  what its children need (below), padding included
//   Text          preferred = the extent of its glyphs laid out by the installed text layout
//                 (width unwrapped; height wrapped at the text's current width when it wraps)
//   Image         preferred = the sprite's size / pixelsPerUnit (0 without a sprite)
// A value no provider gives is 0 (flexible too); the preferred size is never below the minimum.
// Values that are NaN or infinite count as unset.
//
// HorizontalLayout and VerticalLayout place their active children that have a RectTransform and
// are not ignoring layout, in sibling order, along their axis inside the rectangle less padding,
// spacing apart. On each axis, with childControlWidth/Height on the group sets the child's size:
//   along the axis   between the sum of minimums and the sum of preferred sizes the children
//                    take min + t * (preferred - min) with one t for all; beyond the preferred
//                    sum, the extra space goes to the children by their flexible sizes
//   across the axis  the inner size held to [min, preferred] (to [min, inner] for a flexible one)
// With control off a child keeps its size. childForceExpandWidth/Height make every child at least
// flexible 1 (with control off the child keeps its size inside the wider slot). Space not used is
// shared out by childAlignment (a TextAnchor: left/centre/right, upper/middle/lower). The group's
// own sizes: along the axis padding + the children's sums + spacing between them; across it
// padding + the largest child value.
//
// GridLayout places its children in cells of cellSize, spacing apart, filling rows first
// (startAxis 0) or columns first (1) from startCorner (0 upper left, 1 upper right, 2 lower
// left, 3 lower right). constraint: 0 flexible (as many columns as the width holds), 1 a fixed
// number of columns, 2 a fixed number of rows (constraintCount, at least 1). The block of cells is
// placed by childAlignment; each child gets the cell's size. Its own sizes: fixed columns give
// that width, fixed rows ceil(n / rows) columns; flexible gives minimum one column and preferred
// ceil(sqrt(n)) columns, and a height of the rows the columns that fit need.
//
// A child placed by a group is anchored to the group's upper-left corner on the axes it sets
// (anchors 0 and 1 from the top), its size in sizeDelta and its place in anchoredPosition.
//
// SizeToContent sets its own object's size per axis to its minimum (fit 1) or preferred size
// (fit 2) from the providers above; 0 leaves the axis alone. The size is set with the current
// anchors (sizeDelta = size - the anchors' stretch of the parent).
//
// Rebuilds. A layout is rebuilt for a root: the marked object, or the topmost of the unbroken
// chain of ancestors with an enabled layout group above it. A rebuild runs four passes over the
// root's active subtree: horizontal sizes (children before parents), horizontal placement
// (parents before children), vertical sizes, vertical placement. Placement is done by the groups
// (their children) and the fitters (their own object).
//   MarkLayoutForRebuild   asks for a rebuild in the next run of the registry
//   ForceRebuildLayoutImmediate  rebuilds the root's subtree at once
//   RunLayoutRebuilds      the registry's run: once per frame (later calls in the same frame do
//                          nothing), before the canvases draw; the drawing and the frame's render
//                          phase call it. Marks of destroyed objects are dropped; marks made during
//                          the run wait for the next frame's. Graphics then follow their new
//                          rectangles by themselves when drawn.
// Groups and fitters mark themselves when enabled, disabled, or when a field is set; besides, the
// registry's run looks at every enabled group and fitter and marks those whose inputs changed since
// their last rebuild (own size, which children are active, the children's size values, the
// children's own sizes where they keep them), so adding, removing or activating children, or a
// label's new text, rebuilds without anyone telling it. Main thread only.
//
// Scene forms: {"type": "vd.UI.HorizontalLayout" / "vd.UI.VerticalLayout", "fields": {"padding":
// [left, right, top, bottom], "spacing": 0, "childAlignment": 0, "childControlWidth": true,
// "childControlHeight": true, "childForceExpandWidth": true, "childForceExpandHeight": true}},
// {"type": "vd.UI.GridLayout", "fields": {"padding": [..], "cellSize": [100, 100], "spacing": [0, 0],
// "startCorner": 0, "startAxis": 0, "childAlignment": 0, "constraint": 0, "constraintCount": 2}},
// {"type": "vd.UI.LayoutSizes", "fields": {"ignoreLayout": false, "minWidth": -1, "minHeight": -1,
// "preferredWidth": -1, "preferredHeight": -1, "flexibleWidth": -1, "flexibleHeight": -1}},
// {"type": "vd.UI.SizeToContent", "fields": {"horizontalFit": 0, "verticalFit": 0}}.
// Enum values outside their range and numbers that are not finite keep the default, with one
// error line naming the object.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/scene.h"
#include "platform/ui/graphic.h"

namespace vd::ui {

class RectTransform;

// Each side is held to [-kMaxPadding, kMaxPadding] by the groups, so sums never overflow.
struct LayoutPadding {
  static constexpr int kMaxPadding = 1000000;
  int left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const LayoutPadding&) const = default;
  int horizontal() const { return left + right; }
  int vertical() const { return top + bottom; }
};

// What a provider gives for one axis; < 0 is unset.
struct AxisSizes {
  float min = 0, preferred = 0, flexible = 0;
};

class LayoutSizes : public Component {
 public:
  std::string TypeName() const override { return "vd.UI.LayoutSizes"; }
  void ReadFields(const FieldReader& fields) override;
  void OnEnable() override;
  void OnDisable() override;

  bool ignoreLayout() const { return ignoreLayout_; }
  void SetIgnoreLayout(bool v);
  float minWidth() const { return min_[0]; }
  void SetMinWidth(float v) { Set(min_[0], v); }
  float minHeight() const { return min_[1]; }
  void SetMinHeight(float v) { Set(min_[1], v); }
  float preferredWidth() const { return preferred_[0]; }
  void SetPreferredWidth(float v) { Set(preferred_[0], v); }
  float preferredHeight() const { return preferred_[1]; }
  void SetPreferredHeight(float v) { Set(preferred_[1], v); }
  float flexibleWidth() const { return flexible_[0]; }
  void SetFlexibleWidth(float v) { Set(flexible_[0], v); }
  float flexibleHeight() const { return flexible_[1]; }
  void SetFlexibleHeight(float v) { Set(flexible_[1], v); }

  AxisSizes axis(int axis) const { return {min_[axis], preferred_[axis], flexible_[axis]}; }

 private:
  void Set(float& field, float v);
  bool ignoreLayout_ = false;
  float min_[2] = {-1, -1}, preferred_[2] = {-1, -1}, flexible_[2] = {-1, -1};
};

// What the groups and fitters share: they are rebuilt by the registry.
class LayoutController : public Component {
 public:
  void OnEnable() override;
  void OnDisable() override;
  // Sizes the object gives (groups) for the axis; called children first.
  virtual void CalculateSizes(int axis) {}
  // Places the children (groups) or the object itself (fitters) on the axis.
  virtual void Place(int axis) = 0;
  // The signature of what the last rebuild was made from (the registry's poll).
  uint64_t lastInputs = 0;
  // When the last rebuild placed it, on the registry's clock of marks and rebuilds (0: never).
  uint64_t rebuiltAt = 0;
  bool listedInRegistry = false;  // in the registry's list of controllers

 protected:
  void MarkDirty();
  RectTransform* rect() const;
};

class LayoutGroup : public LayoutController {
 public:
  void ReadFields(const FieldReader& fields) override;

  const LayoutPadding& padding() const { return padding_; }
  void SetPadding(LayoutPadding p);
  TextAnchor childAlignment() const { return childAlignment_; }
  void SetChildAlignment(TextAnchor a);

  // The group's sizes from its last CalculateSizes on the axis.
  const AxisSizes& totals(int axis) const { return totals_[axis]; }

 protected:
  // The children the group places, in sibling order.
  void GatherChildren();
  // Fraction of the space left that goes before the children on the axis (0, 0.5 or 1; vertical
  // counted from the top).
  float AlignmentOnAxis(int axis) const;
  // Sets a child's rectangle on one axis: pos from the group's left (top for axis 1), size.
  static void PlaceChild(RectTransform* child, int axis, float pos, float size);

  LayoutPadding padding_;
  TextAnchor childAlignment_ = TextAnchor::UpperLeft;
  AxisSizes totals_[2];
  std::vector<RectTransform*> children_;  // valid during one rebuild only
};

// HorizontalLayout (axis 0) and VerticalLayout (axis 1).
class LinearLayout : public LayoutGroup {
 public:
  explicit LinearLayout(int mainAxis) : mainAxis_(mainAxis) {}
  void ReadFields(const FieldReader& fields) override;
  void CalculateSizes(int axis) override;
  void Place(int axis) override;

  float spacing() const { return spacing_; }
  void SetSpacing(float v);
  bool childControlWidth() const { return control_[0]; }
  void SetChildControlWidth(bool v) { SetFlag(control_[0], v); }
  bool childControlHeight() const { return control_[1]; }
  void SetChildControlHeight(bool v) { SetFlag(control_[1], v); }
  bool childForceExpandWidth() const { return expand_[0]; }
  void SetChildForceExpandWidth(bool v) { SetFlag(expand_[0], v); }
  bool childForceExpandHeight() const { return expand_[1]; }
  void SetChildForceExpandHeight(bool v) { SetFlag(expand_[1], v); }

 private:
  void SetFlag(bool& flag, bool v);
  AxisSizes ChildSizes(RectTransform* child, int axis) const;
  int mainAxis_;
  std::vector<AxisSizes> childSizes_[2];  // from CalculateSizes, per axis, for Place
  float spacing_ = 0;
  bool control_[2] = {true, true};
  bool expand_[2] = {true, true};
};

class HorizontalLayout : public LinearLayout {
 public:
  HorizontalLayout() : LinearLayout(0) {}
  std::string TypeName() const override { return "vd.UI.HorizontalLayout"; }
};

class VerticalLayout : public LinearLayout {
 public:
  VerticalLayout() : LinearLayout(1) {}
  std::string TypeName() const override { return "vd.UI.VerticalLayout"; }
};

class GridLayout : public LayoutGroup {
 public:
  enum class Corner { UpperLeft = 0, UpperRight = 1, LowerLeft = 2, LowerRight = 3 };
  enum class Axis { Horizontal = 0, Vertical = 1 };
  enum class Constraint { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };

  std::string TypeName() const override { return "vd.UI.GridLayout"; }
  void ReadFields(const FieldReader& fields) override;
  void CalculateSizes(int axis) override;
  void Place(int axis) override;

  Vector2 cellSize() const { return cellSize_; }
  void SetCellSize(Vector2 v);
  Vector2 spacing() const { return spacing_; }
  void SetSpacing(Vector2 v);
  Corner startCorner() const { return startCorner_; }
  void SetStartCorner(Corner c);
  Axis startAxis() const { return startAxis_; }
  void SetStartAxis(Axis a);
  Constraint constraint() const { return constraint_; }
  void SetConstraint(Constraint c);
  int constraintCount() const { return constraintCount_; }
  // Held to at least 1.
  void SetConstraintCount(int n);

  // Columns and rows the children take in the current rectangle (after a rebuild's gathering).
  void CellCounts(int& columns, int& rows) const;

 private:
  Vector2 cellSize_{100, 100};
  Vector2 spacing_{};
  Corner startCorner_ = Corner::UpperLeft;
  Axis startAxis_ = Axis::Horizontal;
  Constraint constraint_ = Constraint::Flexible;
  int constraintCount_ = 2;
};

class SizeToContent : public LayoutController {
 public:
  enum class Fit { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };
  std::string TypeName() const override { return "vd.UI.SizeToContent"; }
  void ReadFields(const FieldReader& fields) override;
  void Place(int axis) override;

  Fit horizontalFit() const { return fit_[0]; }
  void SetHorizontalFit(Fit f);
  Fit verticalFit() const { return fit_[1]; }
  void SetVerticalFit(Fit f);

 private:
  Fit fit_[2] = {Fit::Unconstrained, Fit::Unconstrained};
};

// The minimum, preferred and flexible size of an object on an axis, from its providers (above).
AxisSizes LayoutSizesOf(RectTransform* rect, int axis);
float MinSize(RectTransform* rect, int axis);
float PreferredSize(RectTransform* rect, int axis);
float FlexibleSize(RectTransform* rect, int axis);

// Sets the size on an axis keeping the anchors: sizeDelta = size - the anchors' stretch.
void SetSizeWithCurrentAnchors(RectTransform* rect, int axis, float size);

// Mirrors a rectangle on an axis (0 horizontal, 1 vertical) within its parent's: the pivot p
// becomes 1 - p; unless keepPositioning, the anchors a become 1 - a (minimum and maximum trading
// places) and the anchored position its negative, so the rectangle lands at the mirrored place of
// its parent's (a list hanging below its anchor opens above it). With recursive, every child's
// rectangle below is mirrored first, positions included, so the whole subtree turns over.
void MirrorLayout(RectTransform* rect, int axis, bool keepPositioning, bool recursive);

void MarkLayoutForRebuild(RectTransform* rect);
void ForceRebuildLayoutImmediate(RectTransform* rect);
void RunLayoutRebuilds();
// Makes the five components creatable from scene files and templates (names above).
void RegisterLayoutTypes();
// Objects marked for the registry's next run (tests).
size_t PendingLayoutRebuilds();

// Size notices. WatchRectSize calls `changed` in the registry's run, after that run's rebuilds,
// whenever the rectangle's size differs from the size the previous run saw; the run that follows
// the watch only records it. Whatever changed the size (its own fields, a parent, a layout group,
// the screen) is seen. The watch ends with UnwatchRectSize(token), or by itself once the rectangle
// or the owner is destroyed. A callback may watch, unwatch or resize; a size it sets is seen in
// the next run. Main thread only.
int WatchRectSize(RectTransform* rect, Component* owner, std::function<void()> changed);
void UnwatchRectSize(int token);

}  // namespace vd::ui
