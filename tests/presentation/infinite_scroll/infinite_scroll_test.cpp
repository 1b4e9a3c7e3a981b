/*
 * Drives infinite scroll lists through direct calls, pointer events and stepped frames, and
 * compares their children, index range, position and velocity with worked-out values. The shared
 * fixture resets the engine, the pools and the coroutine manager, and its Build makes a list from
 * a JSON tree with a recording data source over a parking template source. Those sources write the
 * fixture's bound map and counters, which ExpectChildrenMatch holds against the content's
 * children. A built list stays empty until a refill or a NewItemAtEnd, so tests set limits,
 * sources and flags in between.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "content/resource_manager.h"
#include "foundation/pool_manager.h"
#include "foundation/zv_coroutine_mgr.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/messages.h"
#include "platform/lua/convert.h"
#include "platform/ui/ui.h"
#include "presentation/infinite_scroll.h"
#include "presentation/infinite_scroll_controls.h"
#include "tests/support/log_count.h"

using namespace vd;
using namespace vd::ui;
using nlohmann::json;

namespace {

constexpr float kCell = 50;   // every cell is 50 x 50
constexpr float kView = 300;  // the view's length along the scroll axis
// Three cells of 50 side by side, so the grid shapes with 3 per line fill the view's width
// exactly.
constexpr float kAcross = 150;

// The 50s are spelled out in the text, so they must change together with kCell. The linear layouts
// measure the preferred sizes, while a grid imposes its own cellSize.
json CellTree() {
  return json::parse(R"({"name":"Cell","components":[
    {"type":"vd.RectTransform","fields":{"sizeDelta":[50,50]}},
    {"type":"vd.UI.LayoutSizes","fields":{"preferredWidth":50,"preferredHeight":50}}]})");
}

// Cells made from the cell tree and parked by deactivating; counts what it hands out.
struct ParkingSource : InfiniteScrollTemplateSource {
  // Parked cells are held by raw pointer and not owned: the engine can destroy them while they
  // wait here, which is why GetObject tests each one before reuse.
  std::vector<SceneObject*> parked;
  int made = 0, given = 0, returned = 0;
  bool answerNone = false;
  SceneObject* GetObject(int32_t) override {
    // Tested ahead of the counters, so given counts just the cells really handed out and can be
    // balanced against returned.
    if (answerNone) return nullptr;
    ++given;
    // Takes the cell parked last and drops dead entries on the way; a new cell is made only when
    // nothing living is left.
    while (!parked.empty()) {
      SceneObject* go = parked.back();
      parked.pop_back();
      if (IsNone(go)) continue;
      // Undoes the deactivation from ReturnObject; ExpectChildrenMatch demands that the list's
      // children are active.
      go->SetActive(true);
      return go;
    }
    ++made;
    // Made without a parent: putting the cell under the content is the list's job.
    return SceneManager::Instantiate(CellTree());
  }
  void ReturnObject(Transform* t) override {
    ++returned;
    t->sceneObject()->SetActive(false);  // stays wherever it is
    parked.push_back(t->sceneObject());
  }
};

// One list layout: the scroll axis, the end it starts from and the cells per line. A perLine of 1
// selects a linear layout, a larger one a grid with that constraint count.
struct Shape {
  bool vertical;
  bool reverse;
  int perLine;
};

// Builds the content so that an anchored position of 0 puts its starting edge on the view's
// starting edge. Anchors and pivot sit on that edge along the scroll axis, the anchors stretch
// across the other axis, and the fitter sizes the content along the scroll axis from its cells.
json ContentTree(const Shape& s) {
  json rt, layout, fitter;
  if (s.vertical) {
    // A vertical list hangs from the top (y = 1) and grows down; a reversed one stands on the
    // bottom (y = 0) and grows up.
    const float y = s.reverse ? 0.0f : 1.0f;
    rt = {{"anchorMin", {0, y}}, {"anchorMax", {1, y}}, {"pivot", {0.5, y}}, {"sizeDelta", {0, 0}}};
    fitter = {{"type", "vd.UI.SizeToContent"}, {"fields", {{"verticalFit", 2}}}};
    if (s.perLine == 1)
      layout = {{"type", "vd.UI.VerticalLayout"}, {"fields", {{"childForceExpandHeight", false}, {"childForceExpandWidth", false}}}};
    else
      layout = {{"type", "vd.UI.GridLayout"},
                {"fields", {{"cellSize", {kCell, kCell}}, {"constraint", 1}, {"constraintCount", s.perLine}}}};
  } else {
    // The same for a horizontal list: it starts at the left edge (x = 0), reversed at the right (x
    // = 1).
    const float x = s.reverse ? 1.0f : 0.0f;
    rt = {{"anchorMin", {x, 0}}, {"anchorMax", {x, 1}}, {"pivot", {x, 0.5}}, {"sizeDelta", {0, 0}}};
    fitter = {{"type", "vd.UI.SizeToContent"}, {"fields", {{"horizontalFit", 2}}}};
    if (s.perLine == 1)
      layout = {{"type", "vd.UI.HorizontalLayout"}, {"fields", {{"childForceExpandHeight", false}, {"childForceExpandWidth", false}}}};
    else
      layout = {{"type", "vd.UI.GridLayout"},
                {"fields", {{"cellSize", {kCell, kCell}}, {"startAxis", 1}, {"constraint", 2}, {"constraintCount", s.perLine}}}};
  }
  return {{"name", "Content"}, {"components", {{{"type", "vd.RectTransform"}, {"fields", rt}}, layout, fitter}}};
}

// Wraps a list of the given component type in a canvas root, with the content as the list's child.
// The list is therefore the root's first child, and the hand-over test takes it from there to use
// it without the canvas.
json ListTree(const Shape& s, const char* type, json extra = json::object()) {
  json fields = {{"m_Content", "Content"}, {"m_Horizontal", !s.vertical}, {"m_Vertical", s.vertical},
                 {"reverseDirection", s.reverse}};
  // Merged last, so extra replaces a default of the same name. The bad field cases need this to
  // put a wrong m_Content or reverseDirection in place of the good one.
  fields.update(extra);
  // The longer side always lies along the scroll axis, so kView / kCell gives 6 visible lines for
  // both orientations.
  const json size = s.vertical ? json{kAcross, kView} : json{kView, kAcross};
  json list = {{"name", "List"},
               {"components",
                {{{"type", "vd.RectTransform"}, {"fields", {{"sizeDelta", size}}}}, {{"type", type}, {"fields", fields}}}},
               {"children", {ContentTree(s)}}};
  return {{"name", "UI"}, {"components", {{{"type", "vd.Canvas"}}}}, {"children", {list}}};
}

class InfiniteScrollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    EventSystem::Reset();
    // Pools live in a singleton and are found by path, so one kept from an earlier test would be
    // reused here with its old size and cells.
    ZV::PoolManager::DestroyInstance();
    ZV::Yield::ZVCoroutineMgr::DestroyInstance();
    Screen::SetResolution(400, 600);
    // Registered once per test: tests that call Engine::Reset again in mid-body build further
    // lists without registering again.
    RegisterComponentTypes();
    RegisterLayoutTypes();
    RegisterInfiniteScrollTypes();
  }
  void TearDown() override {
    Engine::Reset();
    ZV::PoolManager::DestroyInstance();
    ZV::Yield::ZVCoroutineMgr::DestroyInstance();
  }

  // A list with a recording data source over a parking template source.
  InfiniteScroll* Build(const Shape& s, int totalCount, const char* type = nullptr, json extra = json::object()) {
    // Without an explicit type the axis decides. The controllable lists have to be asked for by
    // name, or the cast to their class gives null.
    if (!type) type = s.vertical ? "vd.UI.InfiniteVerticalScroll" : "vd.UI.InfiniteHorizontalScroll";
    SceneManager::Instantiate(ListTree(s, type, std::move(extra)));
    // The list goes through its first frame while its total is still the scene's, normally 0, so
    // no cell is made before the test sources below are in place.
    Frame();
    auto* list = SceneObject::Find("List")->GetComponent<InfiniteScroll>();
    source = std::make_shared<ParkingSource>();
    list->templateSource = source;
    // The callbacks capture the fixture, so the list must not call them after the fixture has
    // gone; TearDown resets the engine before that.
    list->dataSource = std::make_shared<InfiniteScrollDelegateExSource>(
        [this](Transform* t, int32_t i) {
          bound[t->sceneObject()] = i;
          ++provided;
        },
        [this](Transform* t) {
          EXPECT_TRUE(bound.count(t->sceneObject())) << "a cell unbound that was never bound";
          bound.erase(t->sceneObject());
          ++unbound;
        });
    // Setting the total fills nothing by itself. The caller still chooses how to fill: from the
    // start, from the end or one line at a time.
    list->totalCount = totalCount;
    return list;
  }
  static void Frame(float dt = 1 / 60.0f) { Engine::Get().StepFrame(dt); }

  // The children are the cells itemTypeStart .. itemTypeEnd - 1, in order, each bound to its index.
  void ExpectChildrenMatch(InfiniteScroll* list) {
    const auto& cells = list->m_Content->transform()->children();
    // A failed ASSERT leaves this helper only, not the test that called it. A loop that must stop
    // at the first mismatch has to ask HasFailure afterwards, as Fill does.
    ASSERT_EQ(static_cast<int>(cells.size()), list->itemTypeEnd - list->itemTypeStart);
    for (size_t k = 0; k < cells.size(); ++k) {
      SceneObject* go = cells[k]->sceneObject();
      // Comes before the lookup below because bound[go] would insert an entry for an unknown cell
      // and spoil the size comparison at the end.
      ASSERT_TRUE(bound.count(go)) << "child " << k << " is not bound";
      // Child 0 carries itemTypeStart: with a start of 30, child 2 must be bound to index 32.
      EXPECT_EQ(bound[go], list->itemTypeStart + static_cast<int>(k)) << "child " << k;
      EXPECT_TRUE(go->activeSelf());
    }
    // The loop proves that each child is bound; equal sizes then prove that nothing else is still
    // bound.
    EXPECT_EQ(bound.size(), cells.size()) << "a cell left the list without being unbound";
  }
  // Picks the component along the scroll axis, where axis 1 is y, so that one check serves both
  // orientations.
  static float Along(InfiniteScroll* list, Vector2 v) { return list->ScrollAxis() == 1 ? v.y : v.x; }

  std::shared_ptr<ParkingSource> source;
  // An entry exists just while its cell is bound: providing data sets the index, returning it
  // erases the entry.
  std::map<SceneObject*, int> bound;
  int provided = 0, unbound = 0;
};

// googletest accepts only letters, digits and underscores in the name of a parameterised case, so
// "finite vertical grid" becomes "finite_vertical_grid". Names must still differ after the
// replacement, since duplicates are rejected. The cast matters because isalnum is undefined for
// negative char values.
std::string CaseName(const std::string& raw) {
  std::string n = raw;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

// ---------------------------------------------------------------- fill and recycle

struct FillCase {
  const char* name;
  Shape shape;
  int totalCount;  // < 0 endless
};

// Only the sign of the last number is used: Fill turns the 1 into 60 lines, which is 60 cells or,
// with 3 per line, 180.
const FillCase kFills[] = {
    {"finite vertical", {true, false, 1}, 1},
    {"finite vertical reverse", {true, true, 1}, 1},
    {"finite vertical grid", {true, false, 3}, 1},
    {"finite vertical grid reverse", {true, true, 3}, 1},
    {"finite horizontal", {false, false, 1}, 1},
    {"finite horizontal reverse", {false, true, 1}, 1},
    {"finite horizontal grid", {false, false, 3}, 1},
    {"finite horizontal grid reverse", {false, true, 3}, 1},
    {"endless vertical", {true, false, 1}, -1},
    {"endless vertical reverse", {true, true, 1}, -1},
    {"endless vertical grid", {true, false, 3}, -1},
    {"endless vertical grid reverse", {true, true, 3}, -1},
    {"endless horizontal", {false, false, 1}, -1},
    {"endless horizontal reverse", {false, true, 1}, -1},
    {"endless horizontal grid", {false, false, 3}, -1},
    {"endless horizontal grid reverse", {false, true, 3}, -1},
};

class Fill : public InfiniteScrollTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(Fill, CoversTheViewAndRecyclesWithinTheSlack) {
  const FillCase& c = GetParam();
  // 60 lines, from line 30: 20 lines towards the end stay inside a finite list.
  const int totalCount = c.totalCount < 0 ? -1 : 60 * c.shape.perLine;
  // The total is a whole number of lines, so no short last line disturbs the counts below.
  InfiniteScroll* list = Build(c.shape, totalCount);
  const int offset = 30 * c.shape.perLine;
  // A reversed endless list starts from offset 0, the other shapes 30 lines in. For endless lists
  // the start index itself is not checked.
  if (c.shape.reverse && c.totalCount < 0) {
    list->RefillCells(0);
  } else {
    list->RefillCells(offset);
  }
  ExpectChildrenMatch(list);
  // 300 / 50 = 6 lines, so a refill must show exactly 6 cells, or 18 in the grids, with no spare
  // line.
  const int lines = static_cast<int>(kView / kCell);
  EXPECT_EQ(list->itemTypeEnd - list->itemTypeStart, lines * c.shape.perLine);
  const int start = list->itemTypeStart;
  if (totalCount >= 0) {
    // A reversed list counts the offset back from the end. With one cell per line that is 60 - 30
    // - 6 = 24, in a grid 180 - 90 - 18 = 72.
    EXPECT_EQ(start, c.shape.reverse ? totalCount - offset - lines * c.shape.perLine : offset);
  }
  EXPECT_EQ(Along(list, list->m_Content->anchoredPosition()), 0);

  // Through the list's own setter, as a drag would move it: 20 lines towards the end, then back.
  const int maxCells = (static_cast<int>((kView + 2 * list->threshold) / kCell) + 2) * c.shape.perLine;
  for (float dir : {1.0f, -1.0f}) {
    for (int step = 0; step < 50; ++step) {
      // The position is read afresh for every step, so any shift the list itself applied while
      // recycling is kept rather than overwritten. GetVector turns the distance along the axis
      // into a vector of the right direction.
      list->SetContentAnchoredPosition(list->m_Content->anchoredPosition() + list->GetVector(dir * 20));
      ExpectChildrenMatch(list);
      // The helper's ASSERT cannot end this test, and without the return one broken step would be
      // reported again by the steps that follow.
      if (HasFailure()) return;
      // Read straight after the setter with no frame between, so the setter itself has to leave
      // both bounds up to date.
      const auto view = list->m_ViewBounds, content = list->m_ContentBounds;
      const int axis = list->ScrollAxis();
      const float vmin = axis ? view.min().y : view.min().x, vmax = axis ? view.max().y : view.max().x;
      const float cmin = axis ? content.min().y : content.min().x, cmax = axis ? content.max().y : content.max().x;
      // Together the two checks say that the content covers the whole view after each step: it
      // begins at or before the view and ends at or after it. The 0.01 takes up float rounding.
      EXPECT_LE(cmin, vmin + 0.01f) << "step " << step;
      EXPECT_GE(cmax, vmax - 0.01f) << "step " << step;
      EXPECT_LE(list->itemTypeEnd - list->itemTypeStart, maxCells) << "step " << step;
    }
  }
  EXPECT_GT(provided, lines * c.shape.perLine);  // cells were bound again as they came in
  // Handed out less handed back must equal the cells still bound; a difference would mean a cell
  // was lost or returned twice.
  EXPECT_EQ(source->given - source->returned, static_cast<int>(bound.size()));
}

INSTANTIATE_TEST_SUITE_P(InfiniteScroll, Fill, ::testing::ValuesIn(kFills),
                         [](const auto& info) { return CaseName(info.param.name); });

// ---------------------------------------------------------------- edges of filling

TEST_F(InfiniteScrollTest, EmptyListAddsNothingAndStaysAtZero) {
  InfiniteScroll* list = Build({true, false, 1}, 0);
  // Displaced first, so that the 0 checked below can come only from the refill putting the content
  // back.
  list->m_Content->SetAnchoredPosition({0, 40});
  list->RefillCells();
  EXPECT_EQ(list->m_Content->transform()->childCount(), 0);
  EXPECT_EQ(list->m_Content->anchoredPosition().y, 0);
  EXPECT_EQ(source->given, 0);
}

TEST_F(InfiniteScrollTest, ShortLastLineIsCompletedOnlyWithinTheTotal) {
  InfiniteScroll* list = Build({true, false, 3}, 7);
  list->RefillCells();
  ASSERT_EQ(list->itemTypeEnd, 7);  // lines of 3, 3 and 1
  // The total of 7 is reached, so nothing is added and the returned length is 0 although the last
  // line has two free places.
  EXPECT_EQ(list->NewItemAtEnd(), 0);
  EXPECT_EQ(list->itemTypeEnd, 7);
  // Two more cells fit into the line of one. The step stops at the line's end and answers the
  // line's full height of 50, though the line was already there.
  list->totalCount = 9;
  EXPECT_EQ(list->NewItemAtEnd(), kCell);  // completes the short line: 2 cells
  EXPECT_EQ(list->itemTypeEnd, 9);
  ExpectChildrenMatch(list);
}

TEST_F(InfiniteScrollTest, NewObjectsPerFrameLimitsEachStep) {
  InfiniteScroll* list = Build({true, false, 4}, 40);
  // With a limit of 1 a step adds a single cell and not a line of 4. Five steps complete the first
  // line and begin the second, so a step has to go on with a partly filled line.
  list->newObjectsPerFrame = 1;
  list->itemTypeStart = list->itemTypeEnd = 0;
  for (int step = 1; step <= 5; ++step) {
    list->NewItemAtEnd();
    EXPECT_EQ(list->m_Content->transform()->childCount(), step);
  }
  ExpectChildrenMatch(list);
}

TEST_F(InfiniteScrollTest, ThresholdGrowsWithTheTallestLineAndNeverShrinks) {
  InfiniteScroll* list = Build({true, false, 1}, 10);
  EXPECT_EQ(list->threshold, 100);
  list->NewItemAtEnd();  // 50 high: 75 < 100
  EXPECT_EQ(list->threshold, 100);
  // Sets the preferred height while the cell is being bound, so the list has to measure a new line
  // after providing its data, not before.
  auto height = [](float h) {
    return std::make_shared<InfiniteScrollDelegateSource>(
        [h](Transform* t, int32_t) { t->sceneObject()->GetComponent<LayoutSizes>()->SetPreferredHeight(h); });
  };
  list->dataSource = height(80);
  list->NewItemAtEnd();
  // The threshold follows 1.5 times the line's height when that is larger: 80 gives 120. The later
  // line of 30 would give 45, so 120 stays.
  EXPECT_FLOAT_EQ(list->threshold, 120);
  list->dataSource = height(30);
  list->NewItemAtEnd();
  EXPECT_FLOAT_EQ(list->threshold, 120);
}

TEST_F(InfiniteScrollTest, FlexibleGridWarnsAndUsesOneCellPerLine) {
  InfiniteScroll* list = Build({true, false, 3}, 10);
  list->m_Content->sceneObject()->GetComponent<GridLayout>()->SetConstraint(GridLayout::Constraint::Flexible);
  // Opened after Build, so lines logged while the list was made do not enter the count.
  ScopedLogCapture log;
  // Asked twice on purpose: the answer stays 1 both times, but the warning may appear just once.
  EXPECT_EQ(list->contentConstraintCount(), 1);
  EXPECT_EQ(list->contentConstraintCount(), 1);
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "[InfiniteScroll] Flexible not supported yet"), 1u);
}

struct WarnCase {
  const char* name;
  bool fromEnd;
  int offset;
  const char* warning;  // null: none
};
// Used with 30 cells in lines of 3. From the start, offset 3 begins a line and 4 lands on its
// second cell. From the end, offset 6 leaves 24 cells, which are whole lines, and 5 leaves 25,
// which cuts a line.
const WarnCase kWarns[] = {
    {"first line aligned", false, 3, nullptr},
    {"first line split", false, 4, "Grid will become strange since we can't fill items in the first line"},
    {"last line aligned", true, 6, nullptr},
    {"last line split", true, 5, "Grid will become strange since we can't fill items in the last line"},
};
class RefillWarnings : public InfiniteScrollTest, public ::testing::WithParamInterface<WarnCase> {};

TEST_P(RefillWarnings, SplitLinesWarnAndTheRefillGoesOn) {
  const WarnCase& c = GetParam();
  InfiniteScroll* list = Build({true, false, 3}, 30);
  ScopedLogCapture log;
  if (c.fromEnd)
    list->RefillCellsFromEnd(c.offset);
  else
    list->RefillCells(c.offset);
  // Both warnings are counted in every case, so the wrong one appearing fails as well. The loop
  // takes them from entries 1 and 3 of the table, whose order therefore matters. Testing c.warning
  // first keeps a null pointer out of std::string.
  for (const char* w : {kWarns[1].warning, kWarns[3].warning})
    EXPECT_EQ(vd::testing::LoggedTimes(*log, w), c.warning && std::string(w) == c.warning ? 1u : 0u) << w;
  EXPECT_GT(list->m_Content->transform()->childCount(), 0);
  ExpectChildrenMatch(list);
}

INSTANTIATE_TEST_SUITE_P(InfiniteScroll, RefillWarnings, ::testing::ValuesIn(kWarns),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST_F(InfiniteScrollTest, RefillFromTheEndShowsTheLastCells) {
  for (bool vertical : {true, false}) {
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    // The second round needs a clean scene because Build looks the list up by name, and a clean
    // map because the old keys point at cells of the first round.
    Engine::Reset();
    bound.clear();
    provided = unbound = 0;
    InfiniteScroll* list = Build({vertical, false, 1}, 50);
    list->RefillCellsFromEnd(0);
    EXPECT_EQ(list->itemTypeEnd, 50);
    ExpectChildrenMatch(list);
    const float filled = (list->itemTypeEnd - list->itemTypeStart) * kCell;
    // Moved towards the end by what the lines overflow the view by.
    const Vector2 p = list->m_Content->anchoredPosition();
    // Towards the end means up for a vertical list and left for a horizontal one, hence the minus
    // on x. Six lines fill 300 exactly and need no move; seven would need 50.
    EXPECT_FLOAT_EQ(vertical ? p.y : -p.x, std::max(0.0f, filled - kView));
    const auto& cells = list->m_Content->transform()->children();
    // Measured in the list's own view space: the last cell's far edge must meet the view's, which
    // is the bottom for vertical and the right for horizontal lists.
    auto last = list->BoundsInView(RectTransform::Of(cells.back()->sceneObject()));
    auto view = list->GetViewBounds();
    if (vertical)
      EXPECT_NEAR(last.min().y, view.min().y, 0.01f);
    else
      EXPECT_NEAR(last.max().x, view.max().x, 0.01f);
  }
}

TEST_F(InfiniteScrollTest, RefreshRebindsFromTheStartAndFillsTheGap) {
  InfiniteScroll* list = Build({true, false, 1}, 3);
  list->RefillCells();
  ASSERT_EQ(list->itemTypeEnd, 3);
  list->totalCount = 20;  // more data: the gap below the three cells is filled
  // Three cells cover 150 of 300, so the refresh has to bind them again and add three more, up to
  // index 6.
  list->RefreshCells();
  EXPECT_EQ(list->itemTypeStart, 0);
  EXPECT_EQ(list->itemTypeEnd, 6);
  ExpectChildrenMatch(list);
  list->totalCount = 2;  // less data: the rest is handed back
  // With a total of 2, four of the six shown cells go back to the source and must be unbound on
  // the way.
  list->RefreshCells();
  EXPECT_EQ(list->itemTypeEnd, 2);
  ExpectChildrenMatch(list);
  // Clearing also sets totalCount to 0, so a list that is to be used again needs its total set
  // before the next refill.
  list->ClearCells();
  EXPECT_EQ(list->m_Content->transform()->childCount(), 0);
  EXPECT_EQ(list->itemTypeStart, 0);
  EXPECT_EQ(list->itemTypeEnd, 0);
  EXPECT_EQ(list->totalCount, 0);
  EXPECT_TRUE(bound.empty());
}

// ---------------------------------------------------------------- decided faults

// A source that only deactivates what it gets back: the cells still leave the content, and the
// removal loops end.
TEST_F(InfiniteScrollTest, CellsLeaveTheContentBeforeTheSourceGetsThem) {
  InfiniteScroll* list = Build({true, false, 3}, 300);
  list->RefillCells(30);
  // 40 moves of 37 make 1480, close to 30 lines. As 37 does not divide 50, lines cross the view's
  // edges at changing offsets.
  for (int i = 0; i < 40; ++i) list->SetContentAnchoredPosition(list->m_Content->anchoredPosition() + Vector2{0, 37});
  ExpectChildrenMatch(list);
  // The source does not move what it gets back, so a parked cell outside the content shows that
  // the list detached it.
  for (SceneObject* go : source->parked) EXPECT_NE(go->transform()->parent(), list->m_Content->transform());
  EXPECT_GT(source->returned, 0);
  const int children = list->m_Content->transform()->childCount();
  // Removal works by whole lines: one call takes 3 cells and answers the height of the one line,
  // 50.
  EXPECT_EQ(list->DeleteItemAtEnd(), kCell);
  EXPECT_EQ(list->m_Content->transform()->childCount(), children - 3);
  ExpectChildrenMatch(list);
}

TEST_F(InfiniteScrollTest, SourceAnsweringNoneEndsTheStepAndTheIndicesStayTrue) {
  InfiniteScroll* list = Build({true, false, 3}, 30);
  list->RefillCells();
  const int end = list->itemTypeEnd;
  // Switched on after a normal refill, so the failing step meets a list that already has cells and
  // an end index to preserve.
  source->answerNone = true;
  ScopedLogCapture log;
  EXPECT_EQ(list->NewItemAtEnd(), 0);
  EXPECT_EQ(list->itemTypeEnd, end);
  // The refill gives the old cells back before asking for new ones. As none come, the content ends
  // up empty and the range has to be empty too.
  list->RefillCells(3);
  EXPECT_EQ(list->m_Content->transform()->childCount(), 0);
  EXPECT_EQ(list->itemTypeStart, list->itemTypeEnd);
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "[InfiniteScroll]"), 2u);  // one line per failed step
  ExpectChildrenMatch(list);
}

// ---------------------------------------------------------------- physics

struct RubberCase {
  float over, view, want;
};
TEST(InfiniteScrollPhysics, RubberBandOfAnOvershoot) {
  // The expected value is (1 - 1 / (|over| * 0.55 / view + 1)) * view with the sign of the
  // overshoot. For 100 in 300 that is (1 - 1 / 1.1833) * 300, about 46.5.
  const RubberCase cases[] = {
      {0, 300, 0},
      {100, 300, (1 - 1 / (100 * 0.55f / 300 + 1)) * 300},
      {-100, 300, -(1 - 1 / (100 * 0.55f / 300 + 1)) * 300},
      {1e6f, 300, 300 * (1 - 1 / (1e6f * 0.55f / 300 + 1))},  // never beyond the view
      {50, 0, 0},                                              // no view: nothing, never NaN
  };
  for (const auto& c : cases) {
    const float got = InfiniteScroll::RubberDelta(c.over, c.view);
    EXPECT_FLOAT_EQ(got, c.want) << c.over << " in " << c.view;
    // Comparisons with NaN are false, so this check catches a NaN as well as a result larger than
    // the view.
    EXPECT_LE(std::fabs(got), c.view);
  }
}

TEST(InfiniteScrollPhysics, SmoothDampIsCriticallyDampedAndFrameRateFree) {
  struct Case {
    float dt;
    int steps;
  };
  // One second cut three ways ends at the same place; a critically damped spring never overshoots
  // from rest.
  float ends[3];
  const Case cuts[] = {{1.0f / 30, 30}, {1.0f / 60, 60}, {1.0f / 240, 240}};
  for (int k = 0; k < 3; ++k) {
    // v is passed by reference and carries the velocity from step to step; starting it anew in
    // each step would change the curve.
    float x = 100, v = 0;
    for (int i = 0; i < cuts[k].steps; ++i) {
      // The infinite maximum speed switches the speed limit off, leaving just the spring under
      // test.
      x = SmoothDamp(x, 0, v, 0.5f, INFINITY, cuts[k].dt);
      EXPECT_GE(x, 0) << "overshoot";
    }
    ends[k] = x;
  }
  EXPECT_NEAR(ends[0], ends[1], 1e-3f);
  // With a smooth time of 0.5, w is 4, so after one second 100 * 5 * e^-4, about 9.16, is left.
  EXPECT_NEAR(ends[1], ends[2], 1e-3f);
  // x(t) = x0 (1 + wt) e^(-wt) with w = 2 / smoothTime.
  EXPECT_NEAR(ends[1], 100 * (1 + 4) * std::exp(-4.0f), 1e-3f);
  float v = 7;
  EXPECT_EQ(SmoothDamp(5, 0, v, 0.1f, INFINITY, 0), 5);  // no time: no move, velocity kept
  EXPECT_EQ(v, 7);
  float w = 0;
  // 10 units per second for 0.1 seconds allow a move of 1, from 100 to 99, although the spring
  // alone would go much further.
  EXPECT_NEAR(SmoothDamp(100, 0, w, 0.1f, 10, 0.1f), 99, 1e-4f);  // held to 10 units/s
  EXPECT_GE(w, -10);
}

TEST_F(InfiniteScrollTest, InertiaDecaysByTheRatePerSecondAndStopsBelowOne) {
  InfiniteScroll* list = Build({true, false, 1}, -1);
  list->RefillCells();
  list->SetVelocity({0, 1000});
  const float y0 = list->m_Content->anchoredPosition().y;
  Frame(0.1f);
  // Velocity keeps the share 0.135 per second, so 0.1 seconds leave 0.135^0.1, about 0.819, or
  // 818.5 of 1000. The move of about 81.9 uses the velocity after the decay, so decay has to come
  // first in the frame.
  const float v1 = 1000 * std::pow(0.135f, 0.1f);
  EXPECT_NEAR(list->velocity().y, v1, 0.01f);
  EXPECT_NEAR(list->m_Content->anchoredPosition().y - y0, v1 * 0.1f, 0.01f);
  // 1.2 decays to about 0.98. Below 1 the velocity is set to exactly 0 instead of fading out
  // endlessly.
  list->SetVelocity({0, 1.2f});
  Frame(0.1f);  // 1.2 x 0.135^0.1 < 1
  EXPECT_EQ(list->velocity().y, 0);
}

TEST_F(InfiniteScrollTest, FrameWithoutTimeLeavesVelocityAndPositionFinite) {
  InfiniteScroll* list = Build({true, false, 1}, -1);
  list->RefillCells();
  PointerEventData data;
  data.position = {200, 300};
  // A drag is under way so that the frame has a pointer movement to turn into speed, which is a
  // division by the frame's time.
  list->OnBeginDrag(data);
  data.position = {200, 330};
  list->OnDrag(data);
  list->SetVelocity({0, 250});
  // With no time passed the velocity must keep its 250 and the position stay finite.
  Frame(0);
  EXPECT_EQ(list->velocity().y, 250);
  EXPECT_TRUE(std::isfinite(list->m_Content->anchoredPosition().y));
  Frame(0.02f);  // with time again the drag's speed blends in: (30 / 0.02) at a weight of 0.2
  EXPECT_TRUE(std::isfinite(list->velocity().y));
}

TEST_F(InfiniteScrollTest, ElasticReturnBringsAnOvershootBack) {
  // Six cells fill the view exactly, so there is no room to scroll and the resting position is 0.
  InfiniteScroll* list = Build({true, false, 1}, 6);
  list->RefillCells();
  list->m_Content->SetAnchoredPosition({0, -80});  // pulled down past the start
  // Two seconds of frames. The velocity has to end at exactly 0, so the return must settle and not
  // creep on.
  for (int i = 0; i < 120; ++i) Frame();
  EXPECT_NEAR(list->m_Content->anchoredPosition().y, 0, 0.5f);
  EXPECT_EQ(list->velocity().y, 0);
}

TEST_F(InfiniteScrollTest, DragRubberBandsPastTheEdgeAndClampedHolds) {
  for (auto type : {InfiniteScroll::MovementType::Elastic, InfiniteScroll::MovementType::Clamped,
                    InfiniteScroll::MovementType::Unrestricted}) {
    SCOPED_TRACE(static_cast<int>(type));
    Engine::Reset();
    InfiniteScroll* list = Build({true, false, 1}, 6);
    list->m_MovementType = type;
    list->RefillCells();
    PointerEventData data;
    data.position = {200, 300};
    list->OnBeginDrag(data);
    data.position = {200, 200};  // 100 down: past the start
    list->OnDrag(data);
    const float y = list->m_Content->anchoredPosition().y;
    // The pointer asks for -100. Elastic lets through the damped 46.5 or so, Clamped nothing and
    // Unrestricted the full distance.
    const float want = type == InfiniteScroll::MovementType::Elastic   ? -InfiniteScroll::RubberDelta(100, kView)
                       : type == InfiniteScroll::MovementType::Clamped ? 0.0f
                                                                       : -100.0f;
    EXPECT_FLOAT_EQ(y, want);
    list->OnEndDrag(data);
    EXPECT_FALSE(list->m_Dragging);
  }
}

TEST_F(InfiniteScrollTest, DraggedListNearItsStartKeepsItsEndLines) {
  InfiniteScroll* list = Build({true, false, 1}, 40);
  list->RefillCells();
  // Filled and then moved down a little at the start: slack at the end beyond the threshold.
  for (int i = 0; i < 8; ++i) list->NewItemAtEnd();
  const int end = list->itemTypeEnd;
  list->m_Dragging = true;
  // Both a drag and a velocity other than 0 keep the end lines while the list is near its start; a
  // refused removal answers 0. Only once both have gone does the same call take a line away.
  EXPECT_EQ(list->DeleteItemAtEnd(), 0);
  EXPECT_EQ(list->itemTypeEnd, end);
  list->m_Dragging = false;
  list->SetVelocity({0, 5});
  EXPECT_EQ(list->DeleteItemAtEnd(), 0);
  list->SetVelocity({});
  EXPECT_EQ(list->DeleteItemAtEnd(), kCell);
  EXPECT_EQ(list->itemTypeEnd, end - 1);
}

TEST_F(InfiniteScrollTest, WheelMovesBySensitivityAndValueChangedReportsTheNormalisedPosition) {
  InfiniteScroll* list = Build({true, false, 1}, -1);
  list->RefillCells(10);
  list->m_ScrollSensitivity = 20;
  std::vector<Vector2> seen;
  list->m_OnValueChanged->AddListener([&](Vector2 v) { seen.push_back(v); });
  // Lets the frame report what the refill changed, so that the list cleared next starts out with
  // the wheel's report alone.
  Frame();
  seen.clear();
  PointerEventData data;
  data.scrollDelta = {0, -2};  // the wheel turned down: the content goes up
  list->OnScroll(data);
  // The wheel delta is turned round and scaled: -2 at a sensitivity of 20 moves the content by
  // +40.
  EXPECT_FLOAT_EQ(list->m_Content->anchoredPosition().y, 40);
  Frame();
  // The change is reported during the frame after the move, once, with the same value that
  // normalizedPosition gives.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], list->normalizedPosition());
  Frame();
  EXPECT_EQ(seen.size(), 1u);  // at rest: nothing more
}

// ---------------------------------------------------------------- scroll to a cell

struct ScrollCase {
  const char* name;
  bool vertical;
  InfiniteScroll::MovePosType pos;
  int cell;  // among the shown cells, after the content moved 20 towards the end
  bool farEdge;  // the cell's bottom / right meets the view's
};
// With the content moved by 20, the near edge of cell 1 is 30 inside the view (50 - 20) and the
// far edge of cell 6 is 30 beyond it (350 - 20 - 300). Either way the list has 30 to travel.
const ScrollCase kScrolls[] = {
    {"vertical none", true, InfiniteScroll::MovePosType::None, 1, false},
    {"vertical top", true, InfiniteScroll::MovePosType::Top, 1, false},
    {"vertical down", true, InfiniteScroll::MovePosType::Down, 6, true},
    {"horizontal none", false, InfiniteScroll::MovePosType::None, 1, false},
    {"horizontal left", false, InfiniteScroll::MovePosType::Left, 1, false},
    {"horizontal right", false, InfiniteScroll::MovePosType::Right, 6, true},
};
class ScrollToCell : public InfiniteScrollTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(ScrollToCell, BringsTheCellToTheViewsEdge) {
  const ScrollCase& c = GetParam();
  InfiniteScroll* list = Build({c.vertical, false, 1}, 100);
  list->RefillCells();
  // Moving by 20 also uncovers the far edge, which makes the list add cell 6; the far edge cases
  // need it to be shown.
  list->SetContentAnchoredPosition(list->m_Content->anchoredPosition() + list->GetVector(20));
  ASSERT_GT(list->itemTypeEnd, c.cell);
  // At 600 units per second a frame moves 10, so the distance of 30 is covered early in the 30
  // frames, and the rest show that the list stays there.
  list->SrollToCell(c.cell, 600, c.pos);
  for (int i = 0; i < 30; ++i) Frame();
  const auto& cells = list->m_Content->transform()->children();
  // Children start at itemTypeStart, so that has to be taken off the cell's index in case lines
  // were recycled during the scroll.
  const auto cell = list->BoundsInView(RectTransform::Of(cells[static_cast<size_t>(c.cell - list->itemTypeStart)]->sceneObject()));
  const auto view = list->GetViewBounds();
  if (c.vertical)
    EXPECT_NEAR(c.farEdge ? cell.min().y - view.min().y : cell.max().y - view.max().y, 0, 0.01f);
  else
    EXPECT_NEAR(c.farEdge ? cell.max().x - view.max().x : cell.min().x - view.min().x, 0, 0.01f);
}

INSTANTIATE_TEST_SUITE_P(InfiniteScroll, ScrollToCell, ::testing::ValuesIn(kScrolls),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST_F(InfiniteScrollTest, ScrollToCellStopsAtTheEndOfAFiniteList) {
  InfiniteScroll* list = Build({true, false, 1}, 6);
  list->RefillCells();
  // Six cells fill the view exactly, so any move towards the end leaves a gap and the scroll has
  // to give up.
  list->SrollToCell(5, 600, InfiniteScroll::MovePosType::None);  // its top cannot reach the view's top
  float highest = 0;
  for (int i = 0; i < 60; ++i) {
    Frame();
    highest = std::max(highest, list->m_Content->anchoredPosition().y);
  }
  // One frame at 600 units per second is 10. Going higher would mean the scroll went on after the
  // end was reached.
  EXPECT_LE(highest, 600 / 60.0f + 0.01f);  // one step, then the list stopped
  // After the scroll has stopped, the elastic return brings the content back to its start.
  EXPECT_NEAR(list->m_Content->anchoredPosition().y, 0, 0.5f);
}

TEST_F(InfiniteScrollTest, ScrollToCellRefusesBadArguments) {
  InfiniteScroll* list = Build({true, false, 1}, 6);
  list->RefillCells();
  list->SetContentAnchoredPosition({0, 0});
  // One past the last cell, a negative cell, no speed and a negative speed: each must leave the
  // content where it is.
  for (auto [index, speed] : {std::pair{6, 100.0f}, std::pair{-1, 100.0f}, std::pair{2, 0.0f}, std::pair{2, -5.0f}}) {
    list->SrollToCell(index, speed);
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(list->m_Content->anchoredPosition().y, 0) << index << " at " << speed;
  }
}

// ---------------------------------------------------------------- data sources

// Takes the three cell messages, as a script bridge does.
struct CellReceiver : Component {
  std::string TypeName() const override { return "test.CellReceiver"; }
  std::vector<std::string> got;
  // Notes each message in the form the steps below compare with, and answers false to other names
  // so that they count as not taken.
  bool OnMessage(std::string_view name, const MessageArg& arg) override {
    if (name == "ScrollCellIndex") {
      got.push_back("index " + std::to_string(arg.AsInt()));
    } else if (name == "ScrollCellContent") {
      // A missing value and a nil one read the same here, since both mean that there is no content
      // for the cell.
      const auto* v = arg.Get<lua::Value>();
      got.push_back(v && !v->IsNil() ? "content " + v->As<std::string>() : "content nil");
    } else if (name == "ScrollCellReturn") {
      // The return message must carry no argument; one that does gets a different text and fails
      // the comparison.
      got.push_back(arg.IsNone() ? "return" : "return with an argument");
    } else {
      return false;
    }
    return true;
  }
};

TEST_F(InfiniteScrollTest, MessageSourcesSendTheirNamesAndUnbindingNeedsNoReceiver) {
  SceneObject* cell = SceneObject::Create("cell");
  auto* receiver = cell->AddComponent<CellReceiver>();
  SceneObject* deaf = SceneObject::Create("deaf");
  ScopedLogCapture log;
  struct Step {
    std::shared_ptr<InfiniteScrollDataSource> source;
    int index;
    std::vector<std::string> want;
  };
  auto array = std::make_shared<InfiniteScrollArraySource>(std::vector<lua::Value>{lua::Value("a"), lua::Value("b")});
  // The array holds two values, so indices 2 and -1 lie outside it: the cell still gets its
  // message, with nil. An empty delegate sends nothing on providing, yet returning data still
  // sends ScrollCellReturn.
  const Step steps[] = {
      {InfiniteScrollSendIndexSource::Instance(), 7, {"index 7", "return"}},
      {array, 1, {"content b", "return"}},
      {array, 2, {"content nil", "return"}},  // beyond the array
      {array, -1, {"content nil", "return"}},
      {std::make_shared<InfiniteScrollDelegateSource>(nullptr), 0, {"return"}},  // empty delegate
  };
  for (const Step& s : steps) {
    receiver->got.clear();
    s.source->ProvideData(cell->transform(), s.index);
    s.source->ReturnData(cell->transform());
    EXPECT_EQ(receiver->got, s.want) << s.index;
  }
  // One line for each of the two indices outside the array, none for the other steps.
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "[InfiniteScroll] cell"), 2u);
  log->Clear();
  InfiniteScrollSendIndexSource::Instance()->ProvideData(deaf->transform(), 0);
  array->ProvideData(deaf->transform(), 0);
  // Returning to a cell without a receiver logs nothing, whereas providing data to it warns. Cells
  // need not react to being unbound.
  array->ReturnData(deaf->transform());
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "SendMessage ScrollCellIndex has no receiver"), 1u);
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "SendMessage ScrollCellContent has no receiver"), 1u);
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "ScrollCellReturn"), 0u);
}

TEST_F(InfiniteScrollTest, ExSourcePairsEveryUnbindWithItsBind) {
  InfiniteScroll* list = Build({true, false, 1}, -1);
  std::vector<std::pair<char, SceneObject*>> calls;
  list->dataSource = std::make_shared<InfiniteScrollDelegateExSource>(
      [&](Transform* t, int32_t) { calls.push_back({'+', t->sceneObject()}); },
      [&](Transform* t) { calls.push_back({'-', t->sceneObject()}); });
  list->RefillCells();
  // 30 moves of 25 are 750 units or 15 lines, enough for the first cells to be returned and bound
  // again.
  for (int i = 0; i < 30; ++i) list->SetContentAnchoredPosition(list->m_Content->anchoredPosition() + Vector2{0, 25});
  // Gives back the cells still shown, so that every count below can return to 0.
  list->ClearCells();
  std::map<SceneObject*, int> open;
  for (auto [kind, go] : calls) {
    if (kind == '+') {
      // The postfix operators compare the count before it changes: a bind must find 0, an unbind
      // 1.
      EXPECT_EQ(open[go]++, 0) << "bound twice without an unbind";
    } else {
      EXPECT_EQ(open[go]--, 1) << "unbound without a bind";
    }
  }
  for (auto [go, n] : open) EXPECT_EQ(n, 0);
  // Six cells bound and unbound once make 12 calls, so more than that shows that recycling took
  // place.
  EXPECT_GT(calls.size(), 12u);
}

TEST_F(InfiniteScrollTest, ObjectsToFillSwitchesBetweenArrayAndIndexSources) {
  InfiniteScroll* list = Build({true, false, 1}, 2);
  std::vector<lua::Value> objects{lua::Value(1), lua::Value(2)};
  list->SetObjectsToFill(&objects);
  auto* array = dynamic_cast<InfiniteScrollArraySource*>(list->dataSource.get());
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(array->objectsToFill.size(), 2u);
  // Null does not give an empty array source but the shared index source, which is why the two
  // pointers can be compared.
  list->SetObjectsToFill(nullptr);
  EXPECT_EQ(list->dataSource, std::static_pointer_cast<InfiniteScrollDataSource>(InfiniteScrollSendIndexSource::Instance()));
}

// ---------------------------------------------------------------- template sources over the pools

class TemplateSources : public InfiniteScrollTest {
 protected:
  // Puts a renamed cell tree into the resource cache, so the pools can load it without a file. The
  // path must be the source's folder, a slash and the template name, as in "UI/Cells/Row".
  void Offer(const std::string& path, const std::string& name) {
    json tree = CellTree();
    tree["name"] = name;
    ZV::ResourceManager::Instance()->GetResourceCache().AddResource(path, std::make_shared<Template>(name, tree), true);
  }
  static ZV::Pool::SceneObjectPool* Pool(const std::string& path) { return ZV::PoolManager::Instance()->FindPool(path); }
};

TEST_F(TemplateSources, SourcesOfOnePathShareOnePool) {
  Offer("UI/Cells/Row", "Row");
  // Same path, different sizes: the pool belongs to the path, and the source that asks first
  // settles its size.
  InfiniteScrollTemplateSource first("UI/Cells", "Row", 3), second("UI/Cells", "Row", 9);
  SceneObject* a = first.GetObject(0);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(first.inited);
  ZV::Pool::SceneObjectPool* pool = Pool("UI/Cells/Row");
  ASSERT_NE(pool, nullptr);
  // Active and inactive together are the cells the pool has made, whoever holds them.
  const int held = pool->GetDetail(ZV::Pool::PoolDetailType::Active) + pool->GetDetail(ZV::Pool::PoolDetailType::Inactive);
  SceneObject* b = second.GetObject(5);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(Pool("UI/Cells/Row"), pool);
  // The second request grows the pool only if the first left it with a single cell. Applying the
  // second size of 9 would show up here as a larger count.
  EXPECT_EQ(pool->GetDetail(ZV::Pool::PoolDetailType::Active) + pool->GetDetail(ZV::Pool::PoolDetailType::Inactive),
            std::max(held, 2));  // the second size was not applied
  second.ReturnObject(b->transform());
  EXPECT_EQ(first.GetObject(1), b);  // one pool: what one source gave back the other hands out
}

TEST_F(TemplateSources, DelegateSourceChoosesTheTemplateByIndex) {
  Offer("UI/Cells/Even", "Even");
  Offer("UI/Cells/Odd", "Odd");
  InfiniteScrollTemplateDelegateSource source({"UI/Cells", "UI/Cells"}, {"Even", "Odd"}, [](int32_t i) { return i % 2; });
  for (int i = 0; i < 6; ++i) {
    SceneObject* go = source.GetObject(i);
    ASSERT_NE(go, nullptr);
    // rfind at position 0 tests for a prefix, so an instance name that goes on after the
    // template's name is accepted.
    EXPECT_EQ(go->name().rfind(i % 2 ? "Odd" : "Even", 0), 0u) << i << ": " << go->name();
  }
  EXPECT_NE(Pool("UI/Cells/Even"), nullptr);
  EXPECT_NE(Pool("UI/Cells/Odd"), nullptr);
}

TEST_F(TemplateSources, BadTemplatesGiveNoCellWithOneLine) {
  // Even is on offer, so the cases naming it can fail through their index, array lengths or
  // chooser, not through a template that cannot be loaded.
  Offer("UI/Cells/Even", "Even");
  struct Case {
    const char* name;
    std::shared_ptr<InfiniteScrollTemplateSource> source;
  };
  // The unequal arrays come with index 0, which is valid in both, so their lengths have to be
  // compared whatever the index is.
  const Case cases[] = {
      {"missing template", std::make_shared<InfiniteScrollTemplateSource>("UI/Cells", "Nothing")},
      {"index outside", std::make_shared<InfiniteScrollTemplateDelegateSource>(
                            std::vector<std::string>{"UI/Cells"}, std::vector<std::string>{"Even"}, [](int32_t) { return 1; })},
      {"negative index", std::make_shared<InfiniteScrollTemplateDelegateSource>(
                             std::vector<std::string>{"UI/Cells"}, std::vector<std::string>{"Even"}, [](int32_t) { return -1; })},
      {"unequal arrays", std::make_shared<InfiniteScrollTemplateDelegateSource>(
                             std::vector<std::string>{"UI/Cells", "UI/Cells"}, std::vector<std::string>{"Even"},
                             [](int32_t) { return 0; })},
      {"no chooser", std::make_shared<InfiniteScrollTemplateDelegateSource>(
                         std::vector<std::string>{"UI/Cells"}, std::vector<std::string>{"Even"}, nullptr)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each case, so one case's line cannot stand in for another's.
    ScopedLogCapture log;
    EXPECT_EQ(c.source->GetObject(0), nullptr);
    EXPECT_EQ(vd::testing::LoggedTimes(*log, "[InfiniteScroll]"), 1u);
  }
  // A list with such a source adds nothing and its indices stay with its (no) children.
  InfiniteScroll* list = Build({true, false, 1}, 10);
  list->templateSource = cases[0].source;
  ScopedLogCapture log;
  list->RefillCells();
  EXPECT_EQ(list->itemTypeStart, 0);
  EXPECT_EQ(list->itemTypeEnd, 0);
  EXPECT_EQ(list->m_Content->transform()->childCount(), 0);
}

TEST_F(TemplateSources, PooledListRecyclesThroughThePool) {
  Offer("UI/Cells/Row", "Row");
  InfiniteScroll* list = Build({true, false, 1}, -1);
  // Replaced before the first refill, so no parked cell gets into the list; Build's recording data
  // source stays and keeps bound up to date.
  list->templateSource = std::make_shared<InfiniteScrollTemplateSource>("UI/Cells", "Row", 4);
  list->RefillCells();
  for (int i = 0; i < 40; ++i) list->SetContentAnchoredPosition(list->m_Content->anchoredPosition() + Vector2{0, 25});
  ZV::Pool::SceneObjectPool* pool = Pool("UI/Cells/Row");
  ASSERT_NE(pool, nullptr);
  // Active pool cells and children agree only if each cell that left the content went back to the
  // pool.
  EXPECT_EQ(pool->GetDetail(ZV::Pool::PoolDetailType::Active), list->m_Content->transform()->childCount());
  ExpectChildrenMatch(list);
}

// ---------------------------------------------------------------- hand-over and controllable lists

struct HandOverCase {
  const char* name;
  bool horizontal, vertical;  // the nested list's axes
  Vector2 delta;
  bool passes;
};
// The threshold is {10, 20}. A horizontal nested list compares the y part with 20, so 19 stays and
// -20 passes; a vertical one compares the x part with 10, so -9 stays and 10 passes. With both
// axes or none there is no cross direction and nothing passes.
const HandOverCase kHandOvers[] = {
    {"horizontal below threshold", true, false, {30, 19}, false},
    {"horizontal at threshold", true, false, {0, -20}, true},
    {"horizontal above threshold", true, false, {5, 40}, true},
    {"vertical below threshold", false, true, {-9, 50}, false},
    {"vertical at threshold", false, true, {10, 0}, true},
    {"both axes", true, true, {100, 100}, false},
    {"no axis", false, false, {100, 100}, false},
};
class HandOver : public InfiniteScrollTest, public ::testing::WithParamInterface<HandOverCase> {};

TEST_P(HandOver, DragsAcrossTheNestedAxisGoToTheOuterList) {
  const HandOverCase& c = GetParam();
  InfiniteScroll* outer = Build({true, false, 1}, -1);
  outer->RefillCells();
  // The nested list goes under the outer list's first cell, so the component finds its target by
  // looking up the parents. It is called "List" too, which does no harm because outer is already
  // held by pointer.
  SceneObject* nestedGo = SceneManager::Instantiate(ListTree({false, false, 1}, "vd.UI.InfiniteHorizontalScroll")["children"][0],
                                                    outer->m_Content->transform()->GetChild(0));
  auto* pass = nestedGo->AddComponent<PassDragToInfiniteScroll>();
  pass->Threshold = {10, 20};
  ASSERT_EQ(pass->targetScroll.get(), outer);
  ASSERT_EQ(pass->sourceScroll.get(), nestedGo->GetComponent<InfiniteScroll>());
  pass->sourceScroll->m_Horizontal = c.horizontal;
  pass->sourceScroll->m_Vertical = c.vertical;
  PointerEventData data;
  data.position = {200, 300};
  pass->OnInitializePotentialDrag(data);
  pass->OnBeginDrag(data);
  EXPECT_TRUE(outer->m_Dragging);  // begin always passes
  const Vector2 before = outer->m_Content->anchoredPosition();
  // Both are set because a list follows the pointer's position while Passes judges the delta.
  data.position = data.position + c.delta;
  data.delta = c.delta;
  pass->OnDrag(data);
  // The outer list is vertical and moves by y alone. A delta of {10, 0} passes and still moves
  // nothing, hence the second condition.
  EXPECT_EQ(!(outer->m_Content->anchoredPosition() == before), c.passes && c.delta.y != 0);
  EXPECT_EQ(pass->Passes(c.delta), c.passes);
  pass->OnEndDrag(data);
  EXPECT_FALSE(outer->m_Dragging);  // end always passes
}

INSTANTIATE_TEST_SUITE_P(InfiniteScroll, HandOver, ::testing::ValuesIn(kHandOvers),
                         [](const auto& info) { return CaseName(info.param.name); });

TEST_F(InfiniteScrollTest, HandOverFindsItsTargetAgainUnderANewParent) {
  InfiniteScroll* outer = Build({true, false, 1}, -1);
  SceneObject* nested = SceneObject::Create("Nested");
  auto* pass = nested->AddComponent<PassDragToInfiniteScroll>();
  // Without a parent there is no list to find; the empty target is allowed and is looked for again
  // when the parent changes.
  EXPECT_FALSE(pass->targetScroll);
  nested->transform()->SetParent(outer->m_Content->transform(), false);
  // Setting the parent is enough: the target is there without a frame or any further call.
  EXPECT_EQ(pass->targetScroll.get(), outer);
  PointerEventData data;
  pass->OnDrag(data);  // no source list here: nothing passes
  EXPECT_FALSE(outer->m_Dragging);
}

TEST_F(InfiniteScrollTest, BlockDragDuringADragStillEndsItWithoutTheCallback) {
  InfiniteScroll* list = Build({true, false, 1}, -1, "vd.UI.ControllableInfiniteVerticalScroll");
  auto* ctl = dynamic_cast<ControllableInfiniteVerticalScroll*>(list);
  ASSERT_NE(ctl, nullptr);
  list->RefillCells();
  int called = 0;
  ctl->SetEndDragCallback([&] { ++called; });
  PointerEventData data;
  data.position = {200, 300};
  ctl->OnBeginDrag(data);
  ctl->OnEndDrag(data);
  EXPECT_EQ(called, 1);
  ctl->OnBeginDrag(data);
  ASSERT_TRUE(ctl->m_Dragging);
  ctl->blockDrag = true;
  // Would move the content by 50 if the block did not hold.
  data.position = {200, 350};
  ctl->OnDrag(data);
  EXPECT_EQ(ctl->m_Content->anchoredPosition().y, 0);
  // The end of a drag has to get through the block, or the list would go on believing it is being
  // dragged. The callback is held back all the same.
  ctl->OnEndDrag(data);
  EXPECT_FALSE(ctl->m_Dragging);
  EXPECT_EQ(called, 1);
  // While blocked, a new drag does not even begin.
  ctl->OnBeginDrag(data);
  EXPECT_FALSE(ctl->m_Dragging);
}

TEST_F(InfiniteScrollTest, StopUpdateHoldsInertiaElasticAndRecycling) {
  InfiniteScroll* list = Build({true, false, 1}, -1, "vd.UI.ControllableInfiniteVerticalScroll");
  auto* ctl = dynamic_cast<ControllableInfiniteVerticalScroll*>(list);
  list->RefillCells();
  ctl->stopUpdate = true;
  list->SetVelocity({0, 2000});
  const int end = list->itemTypeEnd;
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(list->m_Content->anchoredPosition().y, 0);
  // Still the full 2000: holding the update also holds the decay, so the motion goes on later at
  // its old speed.
  EXPECT_EQ(list->velocity().y, 2000);
  EXPECT_EQ(list->itemTypeEnd, end);
  ctl->stopUpdate = false;
  // One frame at this speed moves the content by about 32, which uncovers the view's far edge, so
  // a line has to be added at once.
  Frame();
  EXPECT_GT(list->m_Content->anchoredPosition().y, 0);
  EXPECT_GT(list->itemTypeEnd, end);
}

// ---------------------------------------------------------------- scene fields

TEST_F(InfiniteScrollTest, SceneFieldsReadWithTheirDefaults) {
  // Instantiated directly because Build would replace the data source and set the total, and
  // without a frame so that values worked out later still have their initial state.
  SceneManager::Instantiate(ListTree({true, false, 1}, "vd.UI.InfiniteVerticalScroll"));
  auto* d = SceneObject::Find("List")->GetComponent<InfiniteScroll>();
  EXPECT_EQ(d->directionSign, -1);
  EXPECT_EQ(d->totalCount, 0);
  EXPECT_EQ(d->newObjectsPerFrame, -1);
  EXPECT_EQ(d->threshold, 100);
  EXPECT_EQ(d->m_MovementType, InfiniteScroll::MovementType::Elastic);
  EXPECT_FLOAT_EQ(d->m_Elasticity, 0.1f);
  EXPECT_TRUE(d->m_Inertia);
  EXPECT_FLOAT_EQ(d->m_DecelerationRate, 0.135f);
  EXPECT_EQ(d->m_ScrollSensitivity, 1);
  EXPECT_EQ(d->dataSource, std::static_pointer_cast<InfiniteScrollDataSource>(InfiniteScrollSendIndexSource::Instance()));
  EXPECT_EQ(d->m_Content->objectName(), "Content");
  EXPECT_EQ(d->m_ContentSpacing, -1);
  EXPECT_EQ(d->m_ContentConstraintCount, 0);
  EXPECT_EQ(d->flexibleWidth, -1);
  SceneObject* h = SceneManager::Instantiate(ListTree({false, false, 1}, "vd.UI.InfiniteHorizontalScroll"));
  // Reached from its own root, since the first list is also called "List" and a search by name
  // could find that one.
  EXPECT_EQ(h->transform()->GetChild(0)->sceneObject()->GetComponent<InfiniteScroll>()->directionSign, 1);
}

TEST_F(InfiniteScrollTest, BadSceneFieldsKeepTheirDefaultsWithOneLineEach) {
  struct Case {
    const char* field;
    json value;
  };
  // The reasons differ: numbers outside the enums, a wrong JSON type, 1e39 beyond the range of
  // float, 1.5 for an integer, 5000000000 beyond 32 bits, and 1 where a bool is needed.
  const Case cases[] = {
      {"m_MovementType", 3},        {"m_MovementType", -1},       {"m_VerticalScrollbarVisibility", 7},
      {"m_Elasticity", "fast"},     {"m_DecelerationRate", 1e39}, {"threshold", json::array()},
      {"totalCount", 1.5},          {"totalCount", 5000000000LL}, {"reverseDirection", 1},
      {"m_Content", 4},             {"m_OnValueChanged", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.value.dump());
    // Clears the previous case's list, so that the lookup by name finds the new one.
    Engine::Reset();
    ScopedLogCapture log;
    SceneManager::Instantiate(ListTree({true, false, 1}, "vd.UI.InfiniteVerticalScroll", {{c.field, c.value}}));
    auto* d = SceneObject::Find("List")->GetComponent<InfiniteScroll>();
    EXPECT_EQ(vd::testing::LoggedTimes(*log, std::string("[InfiniteScroll] 'List': ") + c.field), 1u);
    // Every case checks all these fields, so a bad value must neither be taken nor disturb the
    // fields beside it.
    EXPECT_EQ(d->m_MovementType, InfiniteScroll::MovementType::Elastic);
    EXPECT_EQ(d->m_VerticalScrollbarVisibility, InfiniteScroll::ScrollbarVisibility::Permanent);
    EXPECT_FLOAT_EQ(d->m_Elasticity, 0.1f);
    EXPECT_FLOAT_EQ(d->m_DecelerationRate, 0.135f);
    EXPECT_EQ(d->threshold, 100);
    EXPECT_EQ(d->totalCount, 0);
    EXPECT_FALSE(d->reverseDirection);
  }
}

TEST_F(InfiniteScrollTest, ContentMadeAfterTheListIsFoundOnItsFirstUse) {
  SceneObject* go = SceneObject::Create("Late");
  RectTransform::Of(go)->SetSizeDelta({kAcross, kView});
  ScopedLogCapture log;
  // Created on an object without children, so the path "Content" leads nowhere yet.
  auto* list = dynamic_cast<InfiniteScroll*>(
      ComponentTypes::Create("vd.UI.InfiniteVerticalScroll", *go, {{"m_Content", "Content"}, {"m_Horizontal", false}}));
  ASSERT_NE(list, nullptr);
  Frame();
  // A second frame shows that the missing content is reported once and not in every frame.
  Frame();
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "[InfiniteScroll] 'Late': nothing at 'Content'"), 1u);
  SceneManager::Instantiate(ContentTree({true, false, 1}), go->transform());
  list->templateSource = std::make_shared<ParkingSource>();
  list->totalCount = 10;
  // The refill looks for the content again and finds the child made in the meantime, then fills it
  // with 300 / 50 = 6 cells.
  list->RefillCells();
  ASSERT_NE(list->m_Content.get(), nullptr);
  EXPECT_EQ(list->m_Content->transform()->childCount(), 6);
}

// ---------------------------------------------------------------- scroll bars

TEST_F(InfiniteScrollTest, AutoHideBarShowsOnlyWhileTheContentOverflows) {
  InfiniteScroll* list = Build({true, false, 1}, 3);
  SceneObject* barGo = SceneManager::Instantiate(json::parse(R"({"name":"Bar","components":[
    {"type":"vd.RectTransform","fields":{"sizeDelta":[20,300]}},{"type":"vd.UI.Scrollbar","fields":{"direction":2}}]})"),
                                                 list->transform());
  list->m_VerticalScrollbar = barGo->GetComponent<Scrollbar>();
  list->m_VerticalScrollbarVisibility = InfiniteScroll::ScrollbarVisibility::AutoHide;
  list->RefillCells();
  Frame();
  EXPECT_FALSE(barGo->activeSelf());  // three cells fit
  list->totalCount = 50;
  list->RefreshCells();
  // The refresh stops at six cells, which fit exactly and would leave the bar hidden, so a seventh
  // is added by hand to overflow the view by 50.
  list->NewItemAtEnd();  // seven cells: more than the view, once the frame's layout ran
  Frame();
  Frame();
  EXPECT_TRUE(barGo->activeSelf());
  list->m_VerticalScrollbarVisibility = InfiniteScroll::ScrollbarVisibility::Permanent;
  list->totalCount = 2;
  list->RefreshCells();
  Frame();
  // Two cells would hide an auto-hiding bar; a permanent one stays regardless of the content's
  // size.
  EXPECT_TRUE(barGo->activeSelf());
}

TEST_F(InfiniteScrollTest, ExpandingBarTakesItsRoomFromTheViewportOnlyWhileShown) {
  // Built by hand because ListTree puts the content directly under the list. Here it lies in a
  // viewport stretched over the list, with the bar beside the viewport, so the viewport can shrink
  // without moving the bar.
  json content = ContentTree({true, false, 1});
  json viewport = {{"name", "Viewport"},
                   {"components", {{{"type", "vd.RectTransform"}, {"fields", {{"anchorMin", {0, 0}}, {"anchorMax", {1, 1}}, {"sizeDelta", {0, 0}}}}}}},
                   {"children", {content}}};
  json bar = json::parse(R"({"name":"Bar","components":[
    {"type":"vd.RectTransform","fields":{"anchorMin":[1,0],"anchorMax":[1,1],"pivot":[1,0.5],"sizeDelta":[20,0]}},
    {"type":"vd.UI.Scrollbar","fields":{"direction":2}}]})");
  // The paths are relative to the list, so the content is reached through the viewport.
  json fields = {{"m_Content", "Viewport/Content"}, {"m_Viewport", "Viewport"}, {"m_VerticalScrollbar", "Bar"},
                 {"m_VerticalScrollbarVisibility", 2}, {"m_VerticalScrollbarSpacing", 5}, {"m_Horizontal", false}};
  json list = {{"name", "List"},
               {"components", {{{"type", "vd.RectTransform"}, {"fields", {{"sizeDelta", {kAcross, kView}}}}},
                               {{"type", "vd.UI.InfiniteVerticalScroll"}, {"fields", fields}}}},
               {"children", {viewport, bar}}};
  SceneManager::Instantiate({{"name", "UI"}, {"components", {{{"type", "vd.Canvas"}}}}, {"children", {list}}});
  Frame();
  auto* l = SceneObject::Find("List")->GetComponent<InfiniteScroll>();
  l->templateSource = std::make_shared<ParkingSource>();
  l->totalCount = 3;
  l->RefillCells();
  // Several frames let the layout, the bar's visibility and the viewport's size settle on each
  // other.
  for (int i = 0; i < 3; ++i) Frame();
  SceneObject* barGo = l->m_VerticalScrollbar->sceneObject();
  EXPECT_FALSE(barGo->activeSelf());
  // While the bar is hidden, the stretched viewport keeps the list's full width.
  EXPECT_EQ(l->m_Viewport->sizeDelta().x, 0);
  l->totalCount = 50;
  l->RefreshCells();
  l->NewItemAtEnd();
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_TRUE(barGo->activeSelf());
  // A stretched rect's sizeDelta is its difference from the parent: a bar of 20 and a spacing of 5
  // make -25, which leaves a view 125 wide.
  EXPECT_EQ(l->m_Viewport->sizeDelta().x, -25);  // the bar's width and the spacing
  EXPECT_FLOAT_EQ(l->GetViewBounds().size.x, kAcross - 25);
}

}  // namespace
