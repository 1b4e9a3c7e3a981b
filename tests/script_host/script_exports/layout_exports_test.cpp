// Scripts set the layout components' fields, rebuild a layout at once and read its sizes.
#include "exports_fixture.h"
#include "platform/ui/layout.h"
#include "platform/ui/rect_transform.h"

namespace ZV::Script::test {
namespace {

using vd::ui::GridLayout;
using vd::ui::LayoutSizes;
using vd::ui::RectTransform;
using vd::ui::SizeToContent;
using vd::ui::VerticalLayout;

// Adds nothing to the fixture; it only gives these tests a suite name of their own.
class LayoutExports : public ExportsTest {};

// Builds a list 200 by 300 with three rows that each prefer a height of 50, lets a script
// configure and rebuild it, then checks the result twice: through globals the script left behind
// and through the C++ components themselves.
TEST_F(LayoutExports, AScriptLaysOutAListAndReadsItsSizes) {
  vd::SceneObject* list = vd::SceneObject::Create("List");
  auto* rect = list->AddComponent<RectTransform>();
  rect->SetSizeDelta({200, 300});
  auto* group = list->AddComponent<VerticalLayout>();
  auto* fitter = list->AddComponent<SizeToContent>();
  std::vector<RectTransform*> rows;
  for (int i = 0; i < 3; ++i) {
    vd::SceneObject* row = vd::SceneObject::Create("Row" + std::to_string(i));
    row->transform()->SetParent(list->transform(), false);
    rows.push_back(row->AddComponent<RectTransform>());
    row->AddComponent<LayoutSizes>()->SetPreferredHeight(50);
  }
  auto* grid = vd::SceneObject::Create("Grid")->AddComponent<GridLayout>();
  SetGlobal("group", group);
  SetGlobal("fitter", fitter);
  SetGlobal("rect", rect);
  SetGlobal("grid", grid);
  // Only the first row is handed to the script, so the minimum width set there must reach the list
  // through a single child.
  SetGlobal("sizes", rows[0]->sceneObject()->GetComponent<LayoutSizes>());
  // Names assigned without "local" become globals, which is how the Eval calls below can still
  // read them after the chunk has ended.
  Run(R"(
    group.padding = vd.UI.LayoutPadding(0, 0, 10, 10)
    local copy = group.padding
    copy.top = 99
    group.spacing = 5
    group.childForceExpandHeight = false
    group.childAlignment = vd.UI.TextAnchor.UpperCenter
    fitter.verticalFit = vd.UI.SizeToContent.Fit.PreferredSize
    sizes.minWidth = 20
    vd.UI.LayoutRebuilder.ForceRebuildLayoutImmediate(rect)
    top = group.padding.top
    preferred = group.preferredHeight
    asked = vd.UI.LayoutRebuilder.GetPreferredSize(rect, 1)
    minWidth = vd.UI.LayoutRebuilder.GetMinSize(rect, 0)
    badAxis = vd.UI.LayoutRebuilder.GetMinSize(rect, 2)
    grid.constraint = vd.UI.GridLayout.Constraint.FixedColumnCount
    grid.constraintCount = 3
    grid.startCorner = vd.UI.GridLayout.Corner.LowerRight
  )");
  EXPECT_EQ(Eval("top").As<int64_t>(), 10) << "a padding read is a copy";
  // Top padding 10, three rows of 50, two gaps of 5 and bottom padding 10 make 180.
  EXPECT_FLOAT_EQ(Eval("preferred").As<float>(), 10 + 3 * 50 + 2 * 5 + 10);
  EXPECT_FLOAT_EQ(Eval("asked").As<float>(), 180);
  EXPECT_FLOAT_EQ(Eval("minWidth").As<float>(), 20);
  // Axis 0 is the width and 1 the height; any other axis here gives 0 instead of an error.
  EXPECT_FLOAT_EQ(Eval("badAxis").As<float>(), 0);
  EXPECT_FLOAT_EQ(rect->sizeDelta().y, 180) << "the fitter took the preferred height";
  // Positions fall going down the list: a row's 50 plus the gap of 5 puts the next one 55 lower.
  EXPECT_FLOAT_EQ(rows[1]->anchoredPosition().y - rows[0]->anchoredPosition().y, -55);
  EXPECT_FLOAT_EQ(rows[2]->anchoredPosition().y - rows[1]->anchoredPosition().y, -55);
  EXPECT_FLOAT_EQ(rows[0]->sizeDelta().y, 50);
  EXPECT_EQ(group->childAlignment(), vd::ui::TextAnchor::UpperCenter);
  EXPECT_EQ(grid->constraint(), GridLayout::Constraint::FixedColumnCount);
  EXPECT_EQ(grid->constraintCount(), 3);
  EXPECT_EQ(grid->startCorner(), GridLayout::Corner::LowerRight);
  EXPECT_FALSE(LogHas("[Lua]")) << LogText();
}

}  // namespace
}  // namespace ZV::Script::test
