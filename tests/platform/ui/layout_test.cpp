/*
 * Builds small trees of rectangles under a root canvas, lets layout groups, grids, the size fitter
 * and mirroring place them, and compares the screen rectangles with expected numbers. Sizes travel
 * up from the children, out of hints, text or sprites, and places travel down from the group's
 * rectangle. A test either rebuilds a subtree at once with ForceRebuildLayoutImmediate or leaves
 * the work to the registry, which runs through RunLayoutRebuilds or a stepped frame. Controllers
 * defined here count or disturb those runs. The canvas made in SetUp must exist before a rectangle
 * is added.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <cctype>
#include <climits>
#include <limits>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/ui/ui.h"
#include "tests/support/log_count.h"

using namespace vd;
using namespace vd::ui;

namespace {

// A child's box in its group: x from the group's left edge, y from its top edge, down.
struct Box {
  float x, y, w, h;
};

// Screen y goes up while a Box counts down from the top, so y is the distance between the upper
// edges: a child whose top is at 90 in a group whose top is at 100 has y 10.
Box BoxIn(RectTransform* group, RectTransform* child) {
  Rect g = group->ScreenRect(), c = child->ScreenRect();
  return {c.x - g.x, g.yMax() - c.yMax(), c.width, c.height};
}

// Glyphs of a fixed size for the text provider: 10 units wide, fontSize high, wrapping at whole
// characters when the settings wrap.
TextQuads FixedGlyphs(const TextSettings& s) {
  TextQuads q;
  // Holds at least one character per line, so a very narrow rectangle cannot lead to a division by
  // zero below. A width of 35 gives 3; without wrapping the limit is too large to reach.
  const int perLine = s.wrap ? std::max(1, static_cast<int>(s.rect.width / 10)) : 1 << 30;
  const float size = static_cast<float>(s.fontSize);
  for (size_t i = 0; i < s.text.size(); ++i) {
    const float x = static_cast<float>(static_cast<int>(i) % perLine) * 10, y = -static_cast<float>(static_cast<int>(i) / perLine) * size;
    // The corners of one glyph: lower left, upper left, upper right, lower right.
    for (Vector2 p : {Vector2{x, y - size}, Vector2{x, y}, Vector2{x + 10, y}, Vector2{x + 10, y - size}}) {
      UIVertex v;
      // Moves the glyph from the origin to the rectangle's top-left corner.
      v.position = {p.x + s.rect.x, p.y + s.rect.yMax(), 0};
      q.vertices.push_back(v);
    }
  }
  return q;
}

// Gives each test a fresh engine with one canvas as root. Rectangles made through it hang on the
// parent's top-left corner, the origin that BoxIn measures from.
class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    EventSystem::Reset();
    Screen::SetResolution(1280, 720);
    RegisterComponentTypes();
    // Layout components are registered apart from the others. The scene texts below use both
    // kinds, so both calls are needed.
    RegisterLayoutTypes();
    root_ = SceneObject::Create("Root");
    root_->AddComponent<Canvas>();
  }
  // The text provider is global; a test that installs FixedGlyphs must not leave it to the next
  // one.
  void TearDown() override { Text::SetLayout(nullptr); }

  // An object under the parent with a rectangle of the size, its top-left corner at the parent's.
  RectTransform* Rectangle(const char* name, Transform* parent, Vector2 size) {
    SceneObject* go = SceneObject::Create(name);
    go->transform()->SetParent(parent, false);
    auto* rt = RectTransform::Of(go);
    // Anchors and pivot on the same corner make sizeDelta the plain size and leave the rectangle
    // at the parent's corner as long as no position is set.
    rt->SetAnchorMin({0, 1});
    rt->SetAnchorMax({0, 1});
    rt->SetPivot({0, 1});
    rt->SetSizeDelta(size);
    return rt;
  }

  SceneObject* root_ = nullptr;
};

// ---------------------------------------------------------------- linear layouts

struct Hint {
  // Given along the axis of the layout. The flexible value is a weight for sharing spare room and
  // not a length.
  float min, preferred, flexible;
};

// One row or column of three children with the places and sizes it must give. Start and end mean
// left and right for a row, top and bottom for a column.
struct LinearCase {
  const char* name;
  int axis;
  float length;                 // of the group along its axis (100 across)
  int start, end, crossStart, crossEnd;  // padding
  float spacing;
  TextAnchor alignment;
  // Without control the children keep their own 40 units. With expand but no control each one is
  // aligned in an equal slot: 300 / 3 = 100 per slot, so centred children start at 30, 130 and
  // 230.
  bool control, expand;  // along the axis
  Hint hints[3];         // along the axis; across, every child prefers 20 (30 kept when not controlled)
  // Alignment moves the children as a block. In "left" they take 220 of 300 with padding and
  // spacing; "lower right" adds all 80 spare units to the first position, 10 to 90, and "centre"
  // adds half, giving 50.
  float pos[3], size[3];
  // Across the axis there are 100 units less the padding. With 5 on both sides and a size of 20,
  // the middle is 5 + (90 - 20) / 2 = 40 and the far end 75.
  float crossPos, crossSize;
  // Padding and spacing are part of both sizes: in "left" the minimum is 10 + 20 + 2 * 5 = 40, and
  // the preferred size adds 180 to that.
  float groupMin, groupPreferred;
};

// Room beyond the preferred size is shared by weight: 80 spare units at weights 1, 0 and 3 add 20,
// 0 and 60. Expanding treats the three alike, 26.67 each. Room between minimum and preferred is
// shared in proportion: 150 is three quarters of the way from 60 to 180, so the first child gets
// 20 + 0.75 * 30 = 42.5. Below the minimum the children keep it and run over the edge.
const LinearCase kLinear[] = {
    {"left", 0, 300, 10, 20, 5, 5, 5, TextAnchor::UpperLeft, true, false, {{0, 50, 0}, {0, 60, 0}, {0, 70, 0}},
     {10, 65, 130}, {50, 60, 70}, 5, 20, 40, 220},
    {"centre", 0, 300, 10, 20, 5, 5, 5, TextAnchor::MiddleCenter, true, false, {{0, 50, 0}, {0, 60, 0}, {0, 70, 0}},
     {50, 105, 170}, {50, 60, 70}, 40, 20, 40, 220},
    {"lower right", 0, 300, 10, 20, 5, 5, 5, TextAnchor::LowerRight, true, false, {{0, 50, 0}, {0, 60, 0}, {0, 70, 0}},
     {90, 145, 210}, {50, 60, 70}, 75, 20, 40, 220},
    {"expanded", 0, 300, 10, 20, 5, 5, 5, TextAnchor::LowerRight, true, true, {{0, 50, 0}, {0, 60, 0}, {0, 70, 0}},
     {10, 91.6667f, 183.3333f}, {76.6667f, 86.6667f, 96.6667f}, 75, 20, 40, 220},
    {"flexible weights", 0, 300, 10, 20, 5, 5, 5, TextAnchor::UpperLeft, true, false, {{0, 50, 1}, {0, 60, 0}, {0, 70, 3}},
     {10, 85, 150}, {70, 60, 130}, 5, 20, 40, 220},
    {"between min and preferred", 0, 150, 0, 0, 0, 0, 0, TextAnchor::UpperLeft, true, false, {{20, 50, 1}, {20, 60, 0}, {20, 70, 0}},
     {0, 42.5f, 92.5f}, {42.5f, 50, 57.5f}, 0, 20, 60, 180},
    {"below min overflows", 0, 40, 0, 0, 0, 0, 0, TextAnchor::UpperLeft, true, false, {{20, 50, 1}, {20, 60, 0}, {20, 70, 0}},
     {0, 20, 40}, {20, 20, 20}, 0, 20, 60, 180},
    {"kept sizes in wide slots", 0, 300, 0, 0, 0, 0, 0, TextAnchor::UpperCenter, false, true, {{0, 50, 0}, {0, 60, 0}, {0, 70, 0}},
     {30, 130, 230}, {40, 40, 40}, 0, 20, 120, 120},
    {"kept sizes packed right", 0, 300, 0, 0, 0, 0, 10, TextAnchor::MiddleRight, false, false, {{0, 50, 0}, {0, 60, 0}, {0, 70, 0}},
     {160, 210, 260}, {40, 40, 40}, 40, 20, 140, 140},
    {"column from the top", 1, 300, 10, 0, 0, 0, 5, TextAnchor::UpperLeft, true, false, {{0, 50, 0}, {0, 60, 0}, {0, 70, 0}},
     {10, 65, 130}, {50, 60, 70}, 0, 20, 20, 200},
    {"column at the bottom, centred across", 1, 300, 10, 0, 0, 0, 5, TextAnchor::LowerCenter, true, false,
     {{0, 50, 0}, {0, 60, 0}, {0, 70, 0}}, {110, 165, 230}, {50, 60, 70}, 40, 20, 20, 200},
    {"column padded right", 1, 300, 0, 0, 10, 30, 0, TextAnchor::UpperRight, true, false, {{0, 50, 0}, {0, 60, 0}, {0, 70, 0}},
     {0, 50, 110}, {50, 60, 70}, 50, 20, 0, 180},
};

class LinearLayoutCases : public LayoutTest, public ::testing::WithParamInterface<LinearCase> {};

// Runs the same check for rows and columns by turning each case's along and across values into
// widths and heights.
TEST_P(LinearLayoutCases, PlacesChildrenBySizesAlignmentAndPadding) {
  const LinearCase& c = GetParam();
  const int cross = 1 - c.axis;
  Vector2 size = c.axis == 0 ? Vector2{c.length, 100} : Vector2{100, c.length};
  RectTransform* group = Rectangle("Group", root_->transform(), size);
  // The cast gives both branches a common type, as pointers to two different layouts cannot meet
  // in one conditional expression.
  LinearLayout* layout = c.axis == 0 ? static_cast<LinearLayout*>(group->sceneObject()->AddComponent<HorizontalLayout>())
                                     : group->sceneObject()->AddComponent<VerticalLayout>();
  LayoutPadding p;
  (c.axis == 0 ? p.left : p.top) = c.start;
  (c.axis == 0 ? p.right : p.bottom) = c.end;
  (c.axis == 0 ? p.top : p.left) = c.crossStart;
  (c.axis == 0 ? p.bottom : p.right) = c.crossEnd;
  layout->SetPadding(p);
  layout->SetSpacing(c.spacing);
  layout->SetChildAlignment(c.alignment);
  // Across the axis the children are always controlled and never expanded, so they get their
  // preferred 20 there in every case.
  const bool ctl[2] = {c.axis == 0 ? c.control : true, c.axis == 1 ? c.control : true};
  const bool exp[2] = {c.axis == 0 && c.expand, c.axis == 1 && c.expand};
  layout->SetChildControlWidth(ctl[0]);
  layout->SetChildControlHeight(ctl[1]);
  layout->SetChildForceExpandWidth(exp[0]);
  layout->SetChildForceExpandHeight(exp[1]);
  std::vector<RectTransform*> children;
  for (int i = 0; i < 3; ++i) {
    // The 40 x 40 matters only where the layout does not control the size; otherwise it is
    // overwritten.
    RectTransform* child = Rectangle(("Child" + std::to_string(i)).c_str(), group->transform(), {40, 40});
    auto* hint = child->sceneObject()->AddComponent<LayoutSizes>();
    if (c.axis == 0) {
      hint->SetMinWidth(c.hints[i].min);
      hint->SetPreferredWidth(c.hints[i].preferred);
      hint->SetFlexibleWidth(c.hints[i].flexible);
      hint->SetPreferredHeight(20);
    } else {
      hint->SetMinHeight(c.hints[i].min);
      hint->SetPreferredHeight(c.hints[i].preferred);
      hint->SetFlexibleHeight(c.hints[i].flexible);
      hint->SetPreferredWidth(20);
    }
    children.push_back(child);
  }
  // An inactive child and one that ignores layout take no place.
  Rectangle("Hidden", group->transform(), {40, 40})->sceneObject()->SetActive(false);
  // Starts at the group's corner. Staying at (0, 0) below shows that the layout never moved it,
  // and the expected places of the three others show that it took no slot.
  RectTransform* free = Rectangle("Free", group->transform(), {40, 40});
  free->sceneObject()->AddComponent<LayoutSizes>()->SetIgnoreLayout(true);

  ForceRebuildLayoutImmediate(group);
  for (int i = 0; i < 3; ++i) {
    Box b = BoxIn(group, children[static_cast<size_t>(i)]);
    // Indexed by axis, so one pair of checks serves rows and columns.
    const float along[2] = {b.x, b.y}, alongSize[2] = {b.w, b.h};
    EXPECT_NEAR(along[c.axis], c.pos[i], 1e-3) << "child " << i;
    EXPECT_NEAR(alongSize[c.axis], c.size[i], 1e-3) << "child " << i;
    EXPECT_NEAR(along[cross], c.crossPos, 1e-3) << "child " << i;
    EXPECT_NEAR(alongSize[cross], c.crossSize, 1e-3) << "child " << i;
  }
  Box b = BoxIn(group, free);
  EXPECT_EQ(b.x, 0);
  EXPECT_EQ(b.y, 0);
  // Must count the three children only; the hidden and the ignoring one would each add at least a
  // gap where the spacing is not 0.
  EXPECT_NEAR(MinSize(group, c.axis), c.groupMin, 1e-3);
  EXPECT_NEAR(PreferredSize(group, c.axis), c.groupPreferred, 1e-3);
}

// A gtest parameter name may hold only letters, digits and underscores, so "lower right" becomes
// "lower_right". The cast is needed because isalnum is undefined for negative values.
INSTANTIATE_TEST_SUITE_P(Layout, LinearLayoutCases, ::testing::ValuesIn(kLinear), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// ---------------------------------------------------------------- grid

struct GridCase {
  const char* name;
  GridLayout::Constraint constraint;
  // Matters only for the two fixed constraints. The flexible cases pass 2 and still get three
  // columns from the width.
  int count;
  GridLayout::Axis startAxis;
  GridLayout::Corner corner;
  TextAnchor alignment;
  int columns, rows;
  // The first child shows the starting corner, the fifth the direction of filling and the step
  // between cells.
  Box first, last;  // children 0 and 4
  // A flexible grid can shrink to a single column, hence a minimum of 100 beside a preferred 320.
  // With a fixed count of columns both are the same.
  float minWidth, preferredWidth, minHeight;
};

// Cells of 100 x 50 with gaps of 10 and 5 repeat every 110 and 55 units. In 350 three columns fit,
// as 3 * 100 + 2 * 10 = 320. From the lower right, child 0 is at (220, 55) and child 4, second in
// the next row up, at (110, 0). The centred block of 210 x 160 in 350 x 300 starts at (70, 70),
// and its third row is 110 further down.
const GridCase kGrid[] = {
    {"flexible", GridLayout::Constraint::Flexible, 2, GridLayout::Axis::Horizontal, GridLayout::Corner::UpperLeft,
     TextAnchor::UpperLeft, 3, 2, {0, 0, 100, 50}, {110, 55, 100, 50}, 100, 320, 105},
    {"two columns", GridLayout::Constraint::FixedColumnCount, 2, GridLayout::Axis::Horizontal, GridLayout::Corner::UpperLeft,
     TextAnchor::UpperLeft, 2, 3, {0, 0, 100, 50}, {0, 110, 100, 50}, 210, 210, 160},
    {"two rows, columns first", GridLayout::Constraint::FixedRowCount, 2, GridLayout::Axis::Vertical, GridLayout::Corner::UpperLeft,
     TextAnchor::UpperLeft, 3, 2, {0, 0, 100, 50}, {220, 0, 100, 50}, 320, 320, 105},
    {"from the lower right", GridLayout::Constraint::Flexible, 2, GridLayout::Axis::Horizontal, GridLayout::Corner::LowerRight,
     TextAnchor::UpperLeft, 3, 2, {220, 55, 100, 50}, {110, 0, 100, 50}, 100, 320, 105},
    {"centred block", GridLayout::Constraint::FixedColumnCount, 2, GridLayout::Axis::Horizontal, GridLayout::Corner::UpperLeft,
     TextAnchor::MiddleCenter, 2, 3, {70, 70, 100, 50}, {70, 180, 100, 50}, 210, 210, 160},
    {"one fixed column", GridLayout::Constraint::FixedColumnCount, 0, GridLayout::Axis::Horizontal, GridLayout::Corner::UpperLeft,
     TextAnchor::UpperLeft, 1, 5, {0, 0, 100, 50}, {0, 220, 100, 50}, 100, 100, 270},
};

class GridLayoutCases : public LayoutTest, public ::testing::WithParamInterface<GridCase> {};

// Lays out five cells per case and checks the counts of columns and rows, two of the cells, and
// the sizes the grid reports to its own parent.
TEST_P(GridLayoutCases, FillsCellsByConstraintCornerAndAxis) {
  const GridCase& c = GetParam();
  RectTransform* group = Rectangle("Grid", root_->transform(), {350, 300});
  auto* grid = group->sceneObject()->AddComponent<GridLayout>();
  grid->SetCellSize({100, 50});
  grid->SetSpacing({10, 5});
  grid->SetConstraint(c.constraint);
  grid->SetConstraintCount(c.count);  // 0 is held to 1
  grid->SetStartAxis(c.startAxis);
  grid->SetStartCorner(c.corner);
  grid->SetChildAlignment(c.alignment);
  std::vector<RectTransform*> cells;
  // Their 7 x 7 is not the cell size, so the expected 100 x 50 shows that the grid sets the size
  // and not only the place.
  for (int i = 0; i < 5; ++i) cells.push_back(Rectangle("Cell", group->transform(), {7, 7}));
  ForceRebuildLayoutImmediate(group);
  int columns = 0, rows = 0;
  grid->CellCounts(columns, rows);
  EXPECT_EQ(columns, c.columns);
  EXPECT_EQ(rows, c.rows);
  for (auto [index, want] : {std::pair{0, c.first}, std::pair{4, c.last}}) {
    Box b = BoxIn(group, cells[static_cast<size_t>(index)]);
    EXPECT_NEAR(b.x, want.x, 1e-3) << "cell " << index;
    EXPECT_NEAR(b.y, want.y, 1e-3) << "cell " << index;
    EXPECT_NEAR(b.w, want.w, 1e-3) << "cell " << index;
    EXPECT_NEAR(b.h, want.h, 1e-3) << "cell " << index;
  }
  EXPECT_NEAR(MinSize(group, 0), c.minWidth, 1e-3);
  EXPECT_NEAR(PreferredSize(group, 0), c.preferredWidth, 1e-3);
  EXPECT_NEAR(MinSize(group, 1), c.minHeight, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Layout, GridLayoutCases, ::testing::ValuesIn(kGrid), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// Covers the two ends of the column count in a flexible grid: cells that take no width at all, and
// cells wider than the group.
TEST_F(LayoutTest, GridWithoutRoomForACellStillTakesOneColumn) {
  RectTransform* group = Rectangle("Grid", root_->transform(), {20, 300});
  auto* grid = group->sceneObject()->AddComponent<GridLayout>();
  grid->SetCellSize({0, 50});
  grid->SetSpacing({0, 0});  // cells of zero width: no division by zero, all in one row
  for (int i = 0; i < 3; ++i) Rectangle("Cell", group->transform(), {7, 7});
  ForceRebuildLayoutImmediate(group);
  int columns = 0, rows = 0;
  grid->CellCounts(columns, rows);
  EXPECT_EQ(columns, 3);
  EXPECT_EQ(rows, 1);
  grid->SetCellSize({100, 50});  // wider than the group
  ForceRebuildLayoutImmediate(group);
  // The count would be 0 for a 100 wide cell in 20 units; it is held to 1, so all three cells go
  // below each other.
  grid->CellCounts(columns, rows);
  EXPECT_EQ(columns, 1);
  EXPECT_EQ(rows, 3);
}

// ---------------------------------------------------------------- providers and the fitter

TEST_F(LayoutTest, ProvidersGiveSizesAndHintsOverrideThem) {
  Text::SetLayout(&FixedGlyphs);
  RectTransform* label = Rectangle("Label", root_->transform(), {35, 10});
  auto* text = label->sceneObject()->AddComponent<Text>();
  text->SetFontSize(20);
  text->SetText("abcdefgh");
  // Eight glyphs of 10. The preferred width asks for the text on one line, although the label is
  // only 35 wide and wraps.
  EXPECT_FLOAT_EQ(PreferredSize(label, 0), 80);  // unwrapped
  EXPECT_FLOAT_EQ(PreferredSize(label, 1), 60);  // 3 per line at width 35: 3 lines
  text->SetWrap(false);
  // Without wrapping the label's width no longer matters and one line of font size 20 is left.
  EXPECT_FLOAT_EQ(PreferredSize(label, 1), 20);

  RectTransform* icon = Rectangle("Icon", root_->transform(), {1, 1});
  auto* image = icon->sceneObject()->AddComponent<Image>();
  EXPECT_FLOAT_EQ(PreferredSize(icon, 0), 0);  // no sprite
  auto tex = std::make_shared<Texture2D>(64, 64, "t");
  // The sprite is a 48 x 24 part of a 64 x 64 texture, so the sizes below must come from the
  // sprite.
  image->SetSprite(Sprite::Create(tex, {0, 0, 48, 24}, {0.5f, 0.5f}, 100));
  EXPECT_FLOAT_EQ(PreferredSize(icon, 0), 48);
  EXPECT_FLOAT_EQ(PreferredSize(icon, 1), 24);

  // A hint on the same object wins over the image for the values it sets; the others still come
  // from the image.
  auto* hint = icon->sceneObject()->AddComponent<LayoutSizes>();
  hint->SetPreferredWidth(10);
  hint->SetMinHeight(30);  // the preferred size is never below the minimum
  hint->SetFlexibleWidth(std::numeric_limits<float>::quiet_NaN());  // unset
  EXPECT_FLOAT_EQ(PreferredSize(icon, 0), 10);
  EXPECT_FLOAT_EQ(PreferredSize(icon, 1), 30);
  // NaN counts as not set, so it cannot spread into the sums of a group above.
  EXPECT_FLOAT_EQ(FlexibleSize(icon, 0), 0);
  // A disabled hint counts for nothing, and the sprite's width is back.
  hint->set_enabled(false);
  EXPECT_FLOAT_EQ(PreferredSize(icon, 0), 48);
}

// Two controllers share the list: the column places the rows, and the fitter sets the list's own
// size from what the column reports.
TEST_F(LayoutTest, FitterGrowsAListWithItsRowsAndKeepsAnchorsStretch) {
  Text::SetLayout(&FixedGlyphs);
  RectTransform* holder = Rectangle("Holder", root_->transform(), {400, 500});
  RectTransform* list = Rectangle("List", holder->transform(), {0, 0});
  list->SetAnchorMin({0, 1});
  list->SetAnchorMax({1, 1});  // stretched across the holder
  auto* column = list->sceneObject()->AddComponent<VerticalLayout>();
  column->SetPadding({4, 4, 6, 2});
  column->SetSpacing(3);
  column->SetChildForceExpandHeight(false);
  auto* fit = list->sceneObject()->AddComponent<SizeToContent>();
  fit->SetVerticalFit(SizeToContent::Fit::PreferredSize);
  // The two axes use different rules, so the expected width comes from the rows' minimum hints and
  // not from the text.
  fit->SetHorizontalFit(SizeToContent::Fit::MinSize);
  std::vector<Text*> rows;
  for (int i = 0; i < 3; ++i) {
    RectTransform* row = Rectangle("Row", list->transform(), {1, 1});
    auto* t = row->sceneObject()->AddComponent<Text>();
    t->SetFontSize(10);
    t->SetText("row");
    // Minimums of 50, 60 and 70. The widest one sets the list's width: 70 plus 4 and 4 of padding
    // is 78.
    row->sceneObject()->AddComponent<LayoutSizes>()->SetMinWidth(50 + 10 * static_cast<float>(i));
    rows.push_back(t);
  }
  ForceRebuildLayoutImmediate(list);
  EXPECT_FLOAT_EQ(list->ScreenRect().height, 6 + 3 * 10 + 2 * 3 + 2);
  EXPECT_FLOAT_EQ(list->ScreenRect().width, 70 + 8);
  // With stretched anchors sizeDelta is the difference to the parent's 400, so it is negative
  // here.
  EXPECT_FLOAT_EQ(list->sizeDelta().x, 78 - 400);  // the size kept with the anchors' stretch
  // A longer label wraps at the width the horizontal pass gave it, and the list grows.
  rows[1]->SetText(std::string(14, 'x'));  // 7 per line in 70
  ForceRebuildLayoutImmediate(list);
  // The second row has 14 characters at 7 per line, so two lines of 10. This only comes out right
  // if widths are settled before heights are asked for.
  EXPECT_FLOAT_EQ(list->ScreenRect().height, 6 + 10 + 20 + 10 + 2 * 3 + 2);
}

// The row needs the column's size before it can place it, and the column needs its final rectangle
// before it can place A and B.
TEST_F(LayoutTest, NestedGroupsSizeInnerFirstAndPlaceOuterFirst) {
  RectTransform* outer = Rectangle("Outer", root_->transform(), {500, 100});
  auto* row = outer->sceneObject()->AddComponent<HorizontalLayout>();
  row->SetChildForceExpandWidth(false);
  row->SetChildForceExpandHeight(false);
  RectTransform* inner = Rectangle("Inner", outer->transform(), {1, 1});
  auto* column = inner->sceneObject()->AddComponent<VerticalLayout>();
  column->SetSpacing(10);
  column->SetChildForceExpandWidth(false);
  column->SetChildForceExpandHeight(false);  // else the column is flexible and fills the row's height
  RectTransform* a = Rectangle("A", inner->transform(), {1, 1});
  a->sceneObject()->AddComponent<LayoutSizes>()->SetPreferredWidth(30);
  RectTransform* b = Rectangle("B", inner->transform(), {1, 1});
  b->sceneObject()->AddComponent<LayoutSizes>()->SetPreferredWidth(70);
  for (auto* r : {a, b}) r->sceneObject()->GetComponent<LayoutSizes>()->SetPreferredHeight(25);
  // Marking a child rebuilds from the outermost group above it.
  MarkLayoutForRebuild(b);
  RunLayoutRebuilds();
  // The widest child gives the width; the height is 25 + 10 + 25.
  EXPECT_FLOAT_EQ(inner->ScreenRect().width, 70);
  EXPECT_FLOAT_EQ(inner->ScreenRect().height, 60);
  Box bb = BoxIn(inner, b);
  // B begins after A's 25 and the spacing of 10.
  EXPECT_FLOAT_EQ(bb.y, 35);
  EXPECT_FLOAT_EQ(bb.w, 70);
}

// ---------------------------------------------------------------- the registry

// A controller that marks another object while it is placed.
struct MarkingController : LayoutController {
  std::string TypeName() const override { return "test.MarkingController"; }
  // Called once per axis, so one rebuild adds 2 to placed. Marking on axis 1 happens once per
  // rebuild, while the registry is still at work.
  void Place(int axis) override {
    ++placed;
    if (axis == 1 && target) MarkLayoutForRebuild(target.get());
  }
  // Empty until a test sets it, and then nothing is marked.
  Ref<RectTransform> target;
  int placed = 0;
};

// Shows when a mark is served: at once by a direct run, in the frame for marks made before it, and
// a frame later for marks made while rebuilding.
TEST_F(LayoutTest, RegistryRunsOncePerFrameAndServesLateMarksNextFrame) {
  RectTransform* a = Rectangle("A", root_->transform(), {100, 100});
  auto* marker = a->sceneObject()->AddComponent<MarkingController>();
  RectTransform* b = Rectangle("B", root_->transform(), {200, 100});
  b->sceneObject()->AddComponent<HorizontalLayout>();
  RectTransform* cell = Rectangle("Cell", b->transform(), {5, 5});
  Engine::Get().StepFrame(1 / 60.0f);  // both rebuilt on being enabled
  EXPECT_FLOAT_EQ(cell->ScreenRect().width, 200);
  // One rebuild, two axes.
  EXPECT_EQ(marker->placed, 2);

  marker->target = b;
  // Differs from the 200 the layout gave the cell, which is how the registry can notice the change
  // without a mark.
  cell->SetSizeDelta({5, 5});  // b's inputs changed: the next run would rebuild it
  MarkLayoutForRebuild(a);
  RunLayoutRebuilds();  // outside a frame a call runs: a is placed, and marks b while it is
  EXPECT_EQ(marker->placed, 4);
  EXPECT_FLOAT_EQ(cell->ScreenRect().width, 200);  // b came up in the poll, before a's mark
  cell->SetSizeDelta({5, 5});
  // The same steps inside a frame. The mark that a sets on b comes during the run and stays
  // pending instead of extending it; otherwise two objects marking each other could keep one frame
  // busy forever.
  MarkLayoutForRebuild(a);
  Engine::Get().StepFrame(1 / 60.0f);
  EXPECT_EQ(marker->placed, 6);
  EXPECT_EQ(PendingLayoutRebuilds(), 1u);  // b, marked during the rebuild, waits
  Engine::Get().StepFrame(1 / 60.0f);
  EXPECT_EQ(PendingLayoutRebuilds(), 0u);
  // The second frame served only b. a was not placed again, so it did not mark b again either.
  EXPECT_EQ(marker->placed, 6);
}

// A controller that rebuilds another subtree at once while it is placed.
struct RebuildingController : LayoutController {
  std::string TypeName() const override { return "test.RebuildingController"; }
  // Acts on the second axis only, so the inner rebuild runs once, in the middle of the outer one.
  void Place(int axis) override {
    if (axis == 1 && other) ForceRebuildLayoutImmediate(other.get());
  }
  Ref<RectTransform> other;
};

// The inner rebuild must not disturb the state of the one it interrupts: the other subtree has to
// be complete, and the outer one must still reach the child after the interruption.
TEST_F(LayoutTest, ARebuildFromInsideARebuildFinishesBoth) {
  RectTransform* outer = Rectangle("Outer", root_->transform(), {300, 300});
  outer->sceneObject()->AddComponent<VerticalLayout>();
  RectTransform* first = Rectangle("First", outer->transform(), {1, 1});
  auto* nesting = first->sceneObject()->AddComponent<RebuildingController>();
  RectTransform* last = Rectangle("Last", outer->transform(), {1, 1});
  last->sceneObject()->AddComponent<HorizontalLayout>();
  RectTransform* lastCell = Rectangle("Cell", last->transform(), {1, 1});
  RectTransform* other = Rectangle("Other", root_->transform(), {80, 20});
  other->sceneObject()->AddComponent<HorizontalLayout>();
  std::vector<RectTransform*> cells;
  // Four cells against the outer group's two children, so that data shared between the two
  // rebuilds would be of the wrong length.
  for (int i = 0; i < 4; ++i) cells.push_back(Rectangle("Cell", other->transform(), {1, 1}));
  nesting->other = other;
  ForceRebuildLayoutImmediate(outer);
  // 80 / 4 = 20 for each cell, so the fourth begins at 60.
  EXPECT_FLOAT_EQ(cells[3]->ScreenRect().width, 20);
  EXPECT_FLOAT_EQ(BoxIn(other, cells[3]).x, 60);
  EXPECT_FLOAT_EQ(lastCell->ScreenRect().width, 300);  // the outer rebuild went on after it
  // The column shares its 300 between First and Last, and the cell fills the height of its row.
  EXPECT_FLOAT_EQ(lastCell->ScreenRect().height, 150);
}

// A subtree rebuilt at once is not rebuilt again by the run that follows, unless something was
// marked or changed after the immediate rebuild, or the run's root reaches above what was rebuilt.
struct SecondRebuildCase {
  const char* name;
  bool rebuildOuterAtOnce;  // else only the inner group
  // Runs between the immediate rebuild and the run. It may be null for a case that changes
  // nothing.
  void (*after)(RectTransform* outer, RectTransform* inner, RectTransform* cell);
  // Place calls and not rebuilds: 2 is one rebuild with both axes, 0 none.
  int placedByRun;
};

class SecondRebuildCases : public LayoutTest, public ::testing::WithParamInterface<SecondRebuildCase> {};

// Counts how often the inner group is placed by the run that follows an immediate rebuild, and
// checks that the cells end up right whether it is placed again or not.
TEST_P(SecondRebuildCases, RunRebuildsOnlyWhatChangedSinceTheImmediateRebuild) {
  const SecondRebuildCase& k = GetParam();
  RectTransform* outer = Rectangle("Outer", root_->transform(), {300, 300});
  outer->sceneObject()->AddComponent<VerticalLayout>();
  RectTransform* inner = Rectangle("Inner", outer->transform(), {1, 1});
  auto* row = inner->sceneObject()->AddComponent<HorizontalLayout>();
  // Sits beside the row on the same object and only counts; its target stays empty.
  auto* counter = inner->sceneObject()->AddComponent<MarkingController>();
  RectTransform* cell = Rectangle("Cell", inner->transform(), {5, 5});
  RectTransform* second = Rectangle("Second", inner->transform(), {5, 5});
  // Serves the marks that came from adding the components, so that the count below starts from a
  // settled tree.
  Engine::Get().StepFrame(1 / 60.0f);
  ASSERT_EQ(PendingLayoutRebuilds(), 0u);

  MarkLayoutForRebuild(cell);  // as a pooled cell's size hint does when it is activated
  ForceRebuildLayoutImmediate(k.rebuildOuterAtOnce ? outer : inner);
  // Taken after the immediate rebuild, whose own two calls must not be counted.
  const int before = counter->placed;
  if (k.after) k.after(outer, inner, cell);
  RunLayoutRebuilds();
  EXPECT_EQ(counter->placed - before, k.placedByRun);
  // Holds in all cases: two cells and the gap fill 300. With spacing 10 each cell is 145, and the
  // second begins at 155, which is 150 plus half the gap.
  EXPECT_FLOAT_EQ(cell->ScreenRect().width + second->ScreenRect().width + row->spacing(), 300);
  EXPECT_FLOAT_EQ(BoxIn(inner, second).x, 150 + row->spacing() / 2);
}

// Rebuilding only the inner group is not enough, because the mark on the cell leads up to Outer,
// which was not rebuilt. Two cases change a size or a spacing without a call to
// MarkLayoutForRebuild and must be served as well.
INSTANTIATE_TEST_SUITE_P(
    Registry, SecondRebuildCases,
    ::testing::Values(
        SecondRebuildCase{"NothingSince", true, nullptr, 0},
        SecondRebuildCase{"OnlyTheInnerGroupRebuilt", false, nullptr, 2},
        SecondRebuildCase{"SameRectMarkedAgain", true, [](RectTransform*, RectTransform*, RectTransform* cell) { MarkLayoutForRebuild(cell); }, 2},
        SecondRebuildCase{"GroupMarked", true, [](RectTransform*, RectTransform* inner, RectTransform*) { MarkLayoutForRebuild(inner); }, 2},
        SecondRebuildCase{"OuterResizedUntold", true, [](RectTransform* outer, RectTransform*, RectTransform*) { outer->SetSizeDelta({300, 200}); }, 2},
        SecondRebuildCase{"SpacingSet", true,
                          [](RectTransform*, RectTransform* inner, RectTransform*) { inner->sceneObject()->GetComponent<HorizontalLayout>()->SetSpacing(10); },
                          2}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing here calls MarkLayoutForRebuild: the registry has to compare the groups with their last
// state in each frame to find the changes.
TEST_F(LayoutTest, RegistryPollsChildrenAddedActivatedAndResized) {
  RectTransform* group = Rectangle("Group", root_->transform(), {300, 50});
  auto* row = group->sceneObject()->AddComponent<HorizontalLayout>();
  RectTransform* first = Rectangle("First", group->transform(), {5, 5});
  Engine::Get().StepFrame(1 / 60.0f);
  EXPECT_FLOAT_EQ(first->ScreenRect().width, 300);

  RectTransform* second = Rectangle("Second", group->transform(), {5, 5});  // nobody is told
  Engine::Get().StepFrame(1 / 60.0f);
  // The two children share 300, so the first one shrinks as well though it was not touched.
  EXPECT_FLOAT_EQ(first->ScreenRect().width, 150);
  EXPECT_FLOAT_EQ(BoxIn(group, second).x, 150);

  second->sceneObject()->SetActive(false);
  Engine::Get().StepFrame(1 / 60.0f);
  // An inactive child gives up its place, and the first one gets the full width back.
  EXPECT_FLOAT_EQ(first->ScreenRect().width, 300);

  group->SetSizeDelta({100, 50});
  Engine::Get().StepFrame(1 / 60.0f);
  EXPECT_FLOAT_EQ(first->ScreenRect().width, 100);

  row->set_enabled(false);  // a disabled group leaves its children where they are
  group->SetSizeDelta({400, 50});
  Engine::Get().StepFrame(1 / 60.0f);
  // Still the 100 of the last rebuild and not the new 400.
  EXPECT_FLOAT_EQ(first->ScreenRect().width, 100);
}

TEST_F(LayoutTest, MarksOfDestroyedObjectsAreDropped) {
  RectTransform* group = Rectangle("Group", root_->transform(), {300, 50});
  group->sceneObject()->AddComponent<VerticalLayout>();
  RectTransform* other = Rectangle("Other", root_->transform(), {300, 50});
  MarkLayoutForRebuild(other);
  // One mark came from adding the layout to the group. The other was set by hand on an object
  // without a layout and counts too.
  EXPECT_EQ(PendingLayoutRebuilds(), 2u);
  Object::DestroyImmediate(group->sceneObject());
  Object::DestroyImmediate(other->sceneObject());
  EXPECT_EQ(PendingLayoutRebuilds(), 0u);
  // The frame must get through without touching the two destroyed objects.
  Engine::Get().StepFrame(1 / 60.0f);
}

// Extreme numbers are held to a range in which sums of padding still fit an int and the count of
// columns stays usable.
TEST_F(LayoutTest, HugePaddingAndCountsStayInRange) {
  auto tree = nlohmann::json::parse(R"({"name":"G","components":[
    {"type":"vd.RectTransform","fields":{"sizeDelta":[200,100]}},
    {"type":"vd.UI.GridLayout","fields":{"padding":[2147483647,2147483647,-9000000000,2147483647],
      "constraint":1,"constraintCount":2147483647}}]})");
  SceneObject* go = SceneManager::Instantiate(tree, root_->transform());
  for (int i = 0; i < 3; ++i) Rectangle("Cell", go->transform(), {1, 1});
  auto* grid = go->GetComponent<GridLayout>();
  // Held to one million either way, also for -9000000000, which does not fit an int.
  EXPECT_EQ(grid->padding(), (LayoutPadding{1000000, 1000000, -1000000, 1000000}));
  ForceRebuildLayoutImmediate(RectTransform::Of(go));
  int columns = 0, rows = 0;
  grid->CellCounts(columns, rows);
  // The constraint asks for over two billion columns; no more are made than there are cells.
  EXPECT_EQ(columns, 3);
  EXPECT_EQ(rows, 1);
  EXPECT_FLOAT_EQ(MinSize(RectTransform::Of(go), 1), 100 + 0);  // one row of 100, padding -1e6 + 1e6
  auto* row = Rectangle("Row", root_->transform(), {10, 10})->sceneObject()->AddComponent<HorizontalLayout>();
  // The setter has the same limits as loading. Without them INT_MAX + INT_MAX in horizontal()
  // would overflow.
  row->SetPadding({INT_MAX, INT_MAX, INT_MIN, INT_MIN});
  EXPECT_EQ(row->padding().horizontal(), 2000000);
  EXPECT_EQ(row->padding().vertical(), -2000000);
}

// A number that is no int, because it is too large or has a fraction, is skipped with a message
// and the field keeps its default.
TEST_F(LayoutTest, NumbersBeyondIntKeepTheirDefaults) {
  ScopedLogCapture log;
  auto tree = nlohmann::json::parse(R"({"name":"G","components":[
    {"type":"vd.UI.GridLayout","fields":{"constraintCount":1.1e27,"childAlignment":-3e20,"startCorner":2.5,"startAxis":1.0}}]})");
  SceneObject* go = SceneManager::Instantiate(tree, root_->transform());
  auto* grid = go->GetComponent<GridLayout>();
  EXPECT_EQ(grid->constraintCount(), 2);
  EXPECT_EQ(grid->childAlignment(), TextAnchor::UpperLeft);
  EXPECT_EQ(grid->startCorner(), GridLayout::Corner::UpperLeft);
  EXPECT_EQ(grid->startAxis(), GridLayout::Axis::Vertical);  // a whole number written as 1.0
  // One message each for constraintCount, childAlignment and startCorner. startAxis is accepted
  // and logs nothing.
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "[Layout]"), 3u);
}

// Reads the fields of several layout components from one object, some of them outside the range of
// their enum.
TEST_F(LayoutTest, SceneFieldsAndOutOfRangeEnums) {
  ScopedLogCapture log;
  auto tree = nlohmann::json::parse(R"({"name":"G","components":[
    {"type":"vd.RectTransform","fields":{"sizeDelta":[200,100]}},
    {"type":"vd.UI.GridLayout","fields":{"padding":[1,2,3,4],"cellSize":[20,30],"spacing":[4,5],
      "startCorner":7,"startAxis":1,"constraint":1,"constraintCount":0,"childAlignment":4}},
    {"type":"vd.UI.SizeToContent","fields":{"horizontalFit":2,"verticalFit":-1}},
    {"type":"vd.UI.LayoutSizes","fields":{"minWidth":1e300,"preferredHeight":12}}]})");
  SceneObject* go = SceneManager::Instantiate(tree, root_->transform());
  auto* grid = go->GetComponent<GridLayout>();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->padding(), (LayoutPadding{1, 2, 3, 4}));
  EXPECT_EQ(grid->cellSize(), (Vector2{20, 30}));
  // 7 names no corner, so the default stays.
  EXPECT_EQ(grid->startCorner(), GridLayout::Corner::UpperLeft);
  EXPECT_EQ(grid->startAxis(), GridLayout::Axis::Vertical);
  // A count of 0 is raised to 1 without a message, unlike the enum values.
  EXPECT_EQ(grid->constraintCount(), 1);
  EXPECT_EQ(grid->childAlignment(), TextAnchor::MiddleCenter);
  auto* fit = go->GetComponent<SizeToContent>();
  EXPECT_EQ(fit->horizontalFit(), SizeToContent::Fit::PreferredSize);
  EXPECT_EQ(fit->verticalFit(), SizeToContent::Fit::Unconstrained);
  auto* hint = go->GetComponent<LayoutSizes>();
  EXPECT_EQ(hint->minWidth(), -1);  // too large for a float: kept unset
  EXPECT_EQ(hint->preferredHeight(), 12);
  // From startCorner, verticalFit and minWidth.
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "[Layout]"), 3u);
}

}  // namespace

namespace {

// ---------------------------------------------------------------- mirroring

struct MirrorCase {
  const char* name;
  // Set on the moved rectangle in this form, before it is mirrored on either axis.
  Vector2 anchorMin, anchorMax, pivot, sizeDelta, anchoredPosition;
};

// The last case, worked in the 400 x 200 parent: anchors 0.1 to 0.6 span 200, less 10 is a width
// of 190, and the left edge is at 40 + 3 = 43. The right edge is at 233, so after mirroring the
// left edge must be at 400 - 233 = 167.
const MirrorCase kMirror[] = {
    {"hanging below the bottom edge", {0, 0}, {1, 0}, {0.5f, 1}, {0, 80}, {10, -5}},
    {"centred and off-centre pivot", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.2f, 0.7f}, {60, 30}, {-40, 25}},
    {"stretched unevenly", {0.1f, 0.2f}, {0.6f, 0.9f}, {0, 0}, {-10, 4}, {3, 7}},
};

class MirrorCases : public LayoutTest, public ::testing::WithParamInterface<MirrorCase> {};

// Mirrors each rectangle within its parent, once per axis, and checks the rectangle, a child in
// its corner, the way back, and the mode that keeps positions.
TEST_P(MirrorCases, LandsAtTheMirroredPlaceOfTheParent) {
  const MirrorCase& c = GetParam();
  RectTransform* parent = Rectangle("Parent", root_->transform(), {400, 200});
  // Moves the parent away from the canvas corner, so that mirroring about the screen instead of
  // the parent would show.
  parent->SetAnchoredPosition({100, -50});
  const Rect p = parent->ScreenRect();
  for (int axis = 0; axis < 2; ++axis) {
    RectTransform* rt = Rectangle("Moved", parent->transform(), c.sizeDelta);
    rt->SetAnchorMin(c.anchorMin);
    rt->SetAnchorMax(c.anchorMax);
    rt->SetPivot(c.pivot);
    rt->SetAnchoredPosition(c.anchoredPosition);
    RectTransform* child = Rectangle("Corner", rt->transform(), {10, 10});  // the upper-left corner
    const Rect before = rt->ScreenRect();
    // With false the anchors and position are mirrored too, and with true the children are turned
    // along with the rectangle.
    MirrorLayout(rt, axis, false, true);
    const Rect after = rt->ScreenRect(), inside = child->ScreenRect();
    if (axis == 0) {
      // The gap on the left must now be the gap that was on the right.
      EXPECT_NEAR(after.xMin() - p.xMin(), p.xMax() - before.xMax(), 1e-3) << c.name;
      EXPECT_NEAR(after.y, before.y, 1e-3);
      EXPECT_NEAR(inside.xMax(), after.xMax(), 1e-3);  // the child turned over with it
      EXPECT_NEAR(inside.yMax(), after.yMax(), 1e-3);
    } else {
      EXPECT_NEAR(after.yMin() - p.yMin(), p.yMax() - before.yMax(), 1e-3) << c.name;
      EXPECT_NEAR(after.x, before.x, 1e-3);
      // Turned over vertically, the child goes from the upper-left corner to the lower-left one
      // and keeps its x.
      EXPECT_NEAR(inside.yMin(), after.yMin(), 1e-3);
      EXPECT_NEAR(inside.xMin(), after.xMin(), 1e-3);
    }
    EXPECT_NEAR(after.width, before.width, 1e-3);
    EXPECT_NEAR(after.height, before.height, 1e-3);
    // Twice is the identity; keeping positions turns only the pivot.
    MirrorLayout(rt, axis, false, true);
    EXPECT_NEAR(rt->ScreenRect().x, before.x, 1e-3);
    EXPECT_NEAR(rt->ScreenRect().y, before.y, 1e-3);
    const Vector2 anchoredBefore = rt->anchoredPosition(), minBefore = rt->anchorMin();
    MirrorLayout(rt, axis, true, false);
    EXPECT_EQ(rt->anchoredPosition(), anchoredBefore);
    EXPECT_EQ(rt->anchorMin(), minBefore);
    // The two mirrorings before cancelled out, so the pivot starts from the case's own value: 0.2
    // becomes 0.8.
    EXPECT_NEAR(axis == 0 ? rt->pivot().x : rt->pivot().y, 1 - (axis == 0 ? c.pivot.x : c.pivot.y), 1e-6);
    // The next axis begins with a new rectangle, as this one is left with a turned pivot.
    Object::DestroyImmediate(rt->sceneObject());
  }
}

INSTANTIATE_TEST_SUITE_P(Layout, MirrorCases, ::testing::ValuesIn(kMirror), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

}  // namespace
