/*
 * Builds a canvas with a drop-down, its header row and a hanging list from JSON trees, steps the
 * engine frame by frame and checks the value, rows, pool, blocker and callbacks that result.
 * RecordingItem appends each binding to one shared list, which tests read back as an ordered
 * record. The engine, event system, pool manager and coroutine manager are process-wide, so the
 * fixture resets them before each test. Component types must be registered before a tree is
 * instantiated, and the list's pool can be looked up only after the list has been shown.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/pool_manager.h"
#include "foundation/zv_coroutine_mgr.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/ui/ui.h"
#include "presentation/zv_dropdown.h"
#include "tests/support/log_count.h"

using namespace vd;
using namespace vd::ui;
using nlohmann::json;

namespace {

// One recorded SetData call: the row object's instance id, the index and header flag it was given,
// and whether an owner was passed. The defaulted equality lets whole sequences be compared in one
// EXPECT_EQ.
struct Binding {
  int object, idx;
  bool isHeader, owned;
  bool operator==(const Binding&) const = default;
};

// One list shared by all RecordingItems. It outlives a test, so SetUp has to clear it or bindings
// from an earlier test would be counted.
std::vector<Binding>& Bindings() {
  static std::vector<Binding> b;
  return b;
}

// A row that records what it is bound to, as a script bridge would see it.
struct RecordingItem : ZVDropdownItem {
  std::string TypeName() const override { return "test.RecordingItem"; }
  // The base binding runs first, so idx, isHeader and dropdown are set as for a plain row before
  // the call is recorded. A null owner is recorded as owned = false, which is how a row given back
  // to the pool shows up.
  void SetData(int i, bool header, ZVDropdown* owner) override {
    ZVDropdownItem::SetData(i, header, owner);
    Bindings().push_back({sceneObject()->GetInstanceID(), i, header, owner != nullptr});
  }
};

// Serves both as the header and as the itemTemplate for list rows. The preferred height of 30 is
// what the layout stacks by: rows sit 30 apart, and five of them make a list 150 high.
json RowTree() {
  return json::parse(R"({"name":"Item","components":[
    {"type":"vd.RectTransform","fields":{"anchorMin":[0,0],"anchorMax":[1,1],"sizeDelta":[0,0]}},
    {"type":"vd.UI.Image"},
    {"type":"test.RecordingItem"},
    {"type":"vd.UI.LayoutSizes","fields":{"preferredHeight":30}}]})");
}

// The drop-down at a height of the screen (its centre's y), 200 x 40; the list hangs below it.
json DropdownTree(float y, int totalCount) {
  // The list starts inactive. It is anchored to its parent's bottom edge with its pivot at its own
  // top, so it grows downwards as the fitter makes its height follow the rows. Without forced
  // expansion the rows keep their preferred height.
  json list = json::parse(R"({"name":"List","active":false,"components":[
    {"type":"vd.RectTransform","fields":{"anchorMin":[0,0],"anchorMax":[1,0],"pivot":[0.5,1],"sizeDelta":[0,0]}},
    {"type":"vd.UI.VerticalLayout","fields":{"childForceExpandHeight":false}},
    {"type":"vd.UI.SizeToContent","fields":{"verticalFit":2}}]})");
  json header = RowTree();
  header["components"][0]["fields"] = {{"anchorMin", {0, 0}}, {"anchorMax", {1, 1}}, {"sizeDelta", {0, 0}}};
  // Anchored to the canvas's lower left corner: with y = 500 and a height of 40 the drop-down
  // spans 480 to 520, and a list below it starts at 480. content and dropdownItem are given by
  // object name and refer to the children List and Item.
  json dropdown = {{"name", "Dropdown"},
                   {"components",
                    {{{"type", "vd.RectTransform"}, {"fields", {{"anchorMin", {0, 0}}, {"anchorMax", {0, 0}}, {"sizeDelta", {200, 40}}, {"anchoredPosition", {200, y}}}}},
                     {{"type", "vd.UI.ZVDropdown"},
                      {"fields", {{"totalCount", totalCount}, {"content", "List"}, {"dropdownItem", "Item"}, {"itemTemplate", RowTree()}}}}}},
                   {"children", {header, list}}};
  return {{"name", "UI"}, {"components", {{{"type", "vd.Canvas"}}}}, {"children", {dropdown}}};
}

class DropdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    EventSystem::Reset();
    ZV::PoolManager::DestroyInstance();
    ZV::Yield::ZVCoroutineMgr::DestroyInstance();
    // The blocker test expects exactly this size for the full-screen rectangle, and the
    // upward-opening test needs the bottom edge at 0.
    Screen::SetResolution(400, 600);
    // The trees name their components by string, so the types have to be registered before Build
    // instantiates one.
    RegisterComponentTypes();
    RegisterLayoutTypes();
    RegisterRaycasterTypes();
    ComponentTypes::Register<ZVDropdown>("vd.UI.ZVDropdown");
    ComponentTypes::Register<ZVDropdownItem>("vd.UI.ZVDropdownItem");
    ComponentTypes::Register<RecordingItem>("test.RecordingItem");
    Bindings().clear();
  }
  void TearDown() override {
    Engine::Reset();
    ZV::PoolManager::DestroyInstance();
    ZV::Yield::ZVCoroutineMgr::DestroyInstance();
  }

  // Keeps the root in ui_ so that tests looping over cases can destroy the tree before the next
  // Build; otherwise the lookup by the name Dropdown could find the old one.
  ZVDropdown* Build(float y, int totalCount) {
    ui_ = SceneManager::Instantiate(DropdownTree(y, totalCount));
    Frame();  // starts: the header is bound
    return SceneObject::Find("Dropdown")->GetComponent<ZVDropdown>();
  }
  static void Frame(float dt = 1 / 60.0f) { Engine::Get().StepFrame(dt); }
  // The click is only queued here; the frame that follows delivers it. That frame also moves any
  // running fade on by 1/60 s, which the frame counts in the tests include.
  static void ClickAt(Vector2 p) {
    EventSystem::QueueClick(p);
    Frame();
  }
  static Vector2 Centre(SceneObject* go) { return RectTransform::Of(go)->ScreenRect().center(); }
  // Rows come in sibling order, which the tests take as the row index. The pointers stay usable
  // after closing because the list keeps its rows while hidden.
  static std::vector<SceneObject*> Rows(ZVDropdown* d) {
    std::vector<SceneObject*> rows;
    for (Transform* t : d->content->transform()->children()) rows.push_back(t->sceneObject());
    return rows;
  }
  // Dereferences the pool without a check, so the list must have been shown first.
  static int Idle(ZVDropdown* d) { return ZV::PoolManager::Instance()->FindPool(d->poolName)->GetDetail(ZV::Pool::PoolDetailType::Inactive); }
  // Searches under the canvas root instead of reading m_Blocker, so a test can hold the scene and
  // the field against each other. Gives null when there is no such child.
  static SceneObject* Blocker() {
    Transform* found = SceneObject::Find("UI")->transform()->Find("Blocker");
    return found ? found->sceneObject() : nullptr;
  }

  SceneObject* ui_ = nullptr;
};

// ---------------------------------------------------------------- the value

struct ValueCase {
  const char* name;
  int totalCount, start;
  std::vector<int> sets;
  int final;
  std::vector<int> notified;
};

// The setter compares the raw argument with the stored value and only then clamps it to
// 0..totalCount - 1. With five entries 12 stores 4; a second 12 differs from 4, so it is clamped
// and notified again, while a plain 4 is dropped. With no entries nothing is stored and nobody is
// notified.
const ValueCase kValues[] = {
    {"nothing to choose from", 0, 0, {3, -1}, 0, {}},
    {"clamped to the last", 5, 0, {12}, 4, {4}},
    {"the same value notifies nobody", 5, 0, {12, 4}, 4, {4}},
    {"compared before clamping", 5, 0, {12, 12, 9}, 4, {4, 4, 4}},
    {"below zero", 5, 2, {-3, 0}, 0, {0}},
    {"in range", 5, 1, {3, 1}, 1, {3, 1}},
};

class DropdownValues : public DropdownTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(DropdownValues, SetterComparesClampsAndNotifies) {
  const ValueCase& c = GetParam();
  ZVDropdown* d = Build(300, c.totalCount);
  // Written to the field directly, so the starting value skips the setter's comparison, clamping
  // and notification.
  d->m_Value = c.start;
  std::vector<int> notified;
  d->onValueChanged()->AddListener([&](int v) { notified.push_back(v); });
  for (int v : c.sets) d->SetValue(v);
  EXPECT_EQ(d->value(), c.final);
  EXPECT_EQ(notified, c.notified);
  if (!c.notified.empty()) {  // the header is bound again with the stored value
    const Binding last = Bindings().back();
    EXPECT_EQ(last, (Binding{d->dropdownItem->sceneObject()->GetInstanceID(), c.final, true, true}));
  }
}

// Test names may hold only letters, digits and underscores, so "below zero" becomes below_zero.
// The cast matters because isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Dropdown, DropdownValues, ::testing::ValuesIn(kValues), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// ---------------------------------------------------------------- opening and closing

TEST_F(DropdownTest, EightRowsThenThreeReusesRowsAndGivesTheRestBack) {
  ZVDropdown* d = Build(500, 8);
  SceneObject* header = d->dropdownItem->sceneObject();
  EXPECT_EQ(Bindings().back(), (Binding{header->GetInstanceID(), 0, true, true}));
  ClickAt(Centre(header));
  ASSERT_TRUE(d->validTemplate);
  EXPECT_EQ(d->poolName, "ZVDropdown_" + std::to_string(d->dropdownItem->GetInstanceID()));
  ASSERT_TRUE(d->content->sceneObject()->activeSelf());
  std::vector<SceneObject*> rows = Rows(d);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(Idle(d), 2);  // 10 made at once, 8 taken
  for (int i = 0; i < 8; ++i) {
    auto* item = rows[static_cast<size_t>(i)]->GetComponent<RecordingItem>();
    EXPECT_EQ(item->idx, i);
    EXPECT_FALSE(item->isHeader);
    EXPECT_EQ(item->dropdown.get(), d);
  }
  // The layout was rebuilt at once: the rows are stacked 30 apart below the header.
  EXPECT_FLOAT_EQ(Centre(rows[0]).y - Centre(rows[1]).y, 30);
  EXPECT_FLOAT_EQ(RectTransform::Of(rows[0])->ScreenRect().yMax(), RectTransform::Of(d->sceneObject())->ScreenRect().yMin());

  ClickAt(Centre(rows[5]));  // a row: the value, then the list closes
  EXPECT_EQ(d->value(), 5);
  // Twelve frames are 0.2 s, past the 0.15 s fade at whose end the list is switched off.
  for (int i = 0; i < 12; ++i) Frame();
  EXPECT_FALSE(d->content->sceneObject()->activeSelf());

  d->totalCount = 3;
  // Cleared after the first opening and choice, so that the comparison below sees the second
  // opening alone.
  Bindings().clear();
  ClickAt(Centre(header));
  std::vector<SceneObject*> kept = Rows(d);
  ASSERT_EQ(kept.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kept[static_cast<size_t>(i)], rows[static_cast<size_t>(i)]);
  // The pool still owns ten rows: three in use leave seven idle, and none was made anew.
  EXPECT_EQ(Idle(d), 7);
  // Bound 0..2 first, then the surplus blank, from the last one.
  std::vector<Binding> want;
  for (int i = 0; i < 3; ++i) want.push_back({rows[static_cast<size_t>(i)]->GetInstanceID(), i, false, true});
  for (int i = 7; i >= 3; --i) want.push_back({rows[static_cast<size_t>(i)]->GetInstanceID(), -1, false, false});
  // Compares the whole sequence, so an extra binding, of the header for instance, would fail here
  // too.
  EXPECT_EQ(Bindings(), want);
  for (int i = 3; i < 8; ++i) EXPECT_FALSE(rows[static_cast<size_t>(i)]->activeSelf());
}

TEST_F(DropdownTest, ListNearTheBottomOpensUpward) {
  // At y = 500 the drop-down spans 480 to 520 and 150 of list fits below it. At y = 60 it spans 40
  // to 80, and a list below would reach down to -110, so it has to run from 80 up to 230.
  for (float y : {500.0f, 60.0f}) {
    ZVDropdown* d = Build(y, 5);
    d->Show();
    const Rect list = d->content->ScreenRect(), own = RectTransform::Of(d->sceneObject())->ScreenRect();
    const Rect screen{0, 0, 400, 600};
    EXPECT_GE(list.yMin(), screen.yMin()) << y;
    EXPECT_LE(list.yMax(), screen.yMax()) << y;
    if (y < 100)
      EXPECT_FLOAT_EQ(list.yMin(), own.yMax()) << "opens above the header";
    else
      EXPECT_FLOAT_EQ(list.yMax(), own.yMin()) << "opens below the header";
    EXPECT_FLOAT_EQ(list.height, 150);
    Object::DestroyImmediate(ui_);
  }
}

TEST_F(DropdownTest, BlockerCatchesOutsideClicksAndShowingAgainReplacesIt) {
  ZVDropdown* d = Build(400, 4);
  int shown = 0, hidden = 0;
  d->callbackShow = [&] { ++shown; };
  d->callbackHide = [&] { ++hidden; };
  ClickAt(Centre(d->dropdownItem->sceneObject()));
  SceneObject* blocker = Blocker();
  ASSERT_NE(blocker, nullptr);
  EXPECT_EQ(d->m_Blocker.get(), blocker);
  // The blocker has a canvas of its own, sorted one step below the list: a click on a row reaches
  // the row, and a click elsewhere reaches the blocker.
  auto* own = blocker->GetComponent<Canvas>();
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->overrideSorting());
  EXPECT_EQ(own->sortingOrder(), ZVDropdown::kListSortingOrder - 1);
  EXPECT_EQ(d->content->sceneObject()->GetComponent<Canvas>()->sortingOrder(), 30000);
  EXPECT_NE(blocker->GetComponent<CanvasRaycaster>(), nullptr);
  // Fully transparent, yet it still takes clicks, as the click at (20, 20) further down shows.
  EXPECT_EQ(blocker->GetComponent<Image>()->color().a, 0);
  EXPECT_EQ(RectTransform::Of(blocker)->ScreenRect(), (Rect{0, 0, 400, 600}));
  // The list fades in over 0.15 s of unscaled time.
  auto* group = d->content->sceneObject()->GetComponent<CanvasGroup>();
  ASSERT_NE(group, nullptr);
  EXPECT_LT(group->alpha(), 0.5f);
  // Ten frames are about 0.167 s, just past the end of the fade.
  for (int i = 0; i < 10; ++i) Frame();
  EXPECT_EQ(group->alpha(), 1);

  // A Ref tests false once its object is destroyed, so the old blocker can be checked after the
  // replacement without touching freed memory.
  Ref<SceneObject> first = blocker;
  d->Show();  // while open: the old blocker goes first
  Frame();
  EXPECT_FALSE(first);
  ASSERT_TRUE(d->m_Blocker);
  EXPECT_EQ(Blocker(), d->m_Blocker.get());
  EXPECT_EQ(shown, 2);

  // Pressing the header while open lands on the blocker, as does any click outside the list.
  ClickAt({20, 20});
  EXPECT_EQ(hidden, 1);
  EXPECT_FALSE(d->m_Blocker);
  EXPECT_TRUE(d->content->sceneObject()->activeSelf());  // fading out
  // The frame of the click and these six make about 0.117 s, still short of 0.15 s; the next six
  // carry the fade past its end.
  for (int i = 0; i < 6; ++i) Frame();
  EXPECT_TRUE(d->content->sceneObject()->activeSelf());
  for (int i = 0; i < 6; ++i) Frame();  // 0.15 s of real time
  EXPECT_FALSE(d->content->sceneObject()->activeSelf());
  EXPECT_EQ(group->alpha(), 0);
  EXPECT_EQ(d->value(), 0);  // nothing was chosen
  Frame();
  EXPECT_EQ(Blocker(), nullptr);
}

// In each case the list must be off as soon as Hide returns, with no frame stepped in between. The
// count goes to 1 for the closed list and to 2 for the open one, so the callback does not depend
// on there being something to close.
TEST_F(DropdownTest, HideClosesAtOnceWithoutAGroupOrWhileInactiveAndAlwaysCallsBack) {
  struct Case {
    const char* name;
    bool removeGroup, deactivate, immediately;
  };
  for (const Case& c : {Case{"asked", false, false, true}, Case{"no canvas group", true, false, false},
                        Case{"drop-down inactive", false, true, false}}) {
    ZVDropdown* d = Build(400, 3);
    int hidden = 0;
    d->callbackHide = [&] { ++hidden; };
    d->Hide();  // closed: still calls back
    EXPECT_EQ(hidden, 1) << c.name;
    d->Show();
    ASSERT_TRUE(d->content->sceneObject()->activeSelf()) << c.name;
    // Removed immediately, because Hide looks for the group in this same frame and a deferred
    // destroy could still leave it there.
    if (c.removeGroup) Object::DestroyImmediate(d->content->sceneObject()->GetComponent<CanvasGroup>());
    if (c.deactivate) {
      // Rows and content stay; the drop-down's own object is switched off under it.
      d->content->transform()->SetParent(d->transform()->parent(), false);
      d->sceneObject()->SetActive(false);
    }
    d->Hide(c.immediately);
    EXPECT_FALSE(d->content->sceneObject()->activeSelf()) << c.name;
    EXPECT_EQ(hidden, 2) << c.name;
    EXPECT_FALSE(d->m_Blocker) << c.name;
    Object::DestroyImmediate(ui_);
  }
}

// Cancelling a row closes the list and leaves the value alone, while clicking one sets the value
// and then closes. The rows fetched at the first opening are clicked at the second, which relies
// on their being reused in the same order.
TEST_F(DropdownTest, CancelAndRowClicksCloseTheList) {
  ZVDropdown* d = Build(400, 4);
  std::vector<int> notified;
  d->onValueChanged()->AddListener([&](int v) { notified.push_back(v); });
  d->Show();
  std::vector<SceneObject*> rows = Rows(d);
  rows[2]->GetComponent<ZVDropdownItem>()->OnCancel();
  EXPECT_EQ(notified, std::vector<int>{});
  for (int i = 0; i < 12; ++i) Frame();
  EXPECT_FALSE(d->content->sceneObject()->activeSelf());
  ClickAt(Centre(d->dropdownItem->sceneObject()));
  ClickAt(Centre(rows[3]));
  EXPECT_EQ(notified, std::vector<int>{3});
  EXPECT_EQ(d->dropdownItem->idx, 3);  // the header shows the choice
  // A row without a drop-down does nothing when clicked.
  auto* loose = rows[1]->GetComponent<ZVDropdownItem>();
  loose->SetData(1, false, nullptr);
  // Click acts on the object directly, with no queue or frame. It reports true because the row
  // still handles the click, although it has no owner whose value it could set.
  EXPECT_TRUE(Click(rows[1]));
  EXPECT_EQ(d->value(), 3);
}

// Each case breaks one condition. SetupTemplate is called here and again from Show, so a template
// error is logged twice. Show calls callbackShow even when no list opens.
TEST_F(DropdownTest, TemplateErrorsKeepTheListClosed) {
  struct Case {
    const char* name;
    bool dropContent, moveHeader, dropTemplate;
    const char* line;
  };
  for (const Case& c : {Case{"content", true, false, false, ZVDropdown::kContentMissing},
                        Case{"header not a child", false, true, false, ZVDropdown::kItemInvalid},
                        Case{"no template", false, false, true, "[ZVDropdown] 'Dropdown': no itemTemplate"}}) {
    ZVDropdown* d = Build(400, 3);
    int shown = 0;
    d->callbackShow = [&] { ++shown; };
    if (c.dropContent) d->content = nullptr;
    // Under content the header is no longer a direct child of the drop-down, which is what
    // kItemInvalid reports.
    if (c.moveHeader) d->dropdownItem->transform()->SetParent(d->content->transform(), false);
    if (c.dropTemplate) d->SetItemTemplate(nullptr);
    ScopedLogCapture log;
    d->SetupTemplate();
    d->Show();
    EXPECT_FALSE(d->validTemplate) << c.name;
    EXPECT_EQ(shown, 1) << c.name;
    if (!c.dropContent) {
      EXPECT_FALSE(d->content->sceneObject()->activeSelf()) << c.name;
      EXPECT_EQ(vd::testing::LoggedTimes(*log, c.line), 2u) << c.name;
    } else {
      // Show returns before the template without content; SetupTemplate logged it once.
      EXPECT_EQ(vd::testing::LoggedTimes(*log, c.line), 1u) << c.name;
    }
    EXPECT_EQ(Blocker(), nullptr) << c.name;
    Object::DestroyImmediate(ui_);
  }
}

TEST_F(DropdownTest, RowsComeAgainAfterThePoolsWereCleared) {
  ZVDropdown* d = Build(400, 2);
  d->Show();
  d->Hide(true);
  // Drops the pool while the drop-down keeps its poolName. Going from two rows to four, the next
  // Show needs new ones and has to create the pool again under that name.
  ZV::PoolManager::Instance()->ClearData();
  d->totalCount = 4;
  ScopedLogCapture log;
  d->Show();
  EXPECT_EQ(Rows(d).size(), 4u);
  EXPECT_TRUE(ZV::PoolManager::Instance()->ContainsPool(d->poolName));
  // The streamed front() is evaluated only when the check fails, so it never runs on an empty
  // list.
  EXPECT_EQ(log->Texts().size(), 0u) << log->Texts().front();  // no resource looked up by the pool's name
}

// Only the rows are capped, at kMaxRows; the value is clamped against totalCount as given. 1 << 29
// lies below 1 << 30 and is stored unchanged, although no row stands for it.
TEST_F(DropdownTest, TotalCountFromOutsideIsHeldToThePoolBound) {
  ZVDropdown* d = Build(400, 1 << 30);
  ScopedLogCapture log;
  d->Show();
  EXPECT_EQ(Rows(d).size(), static_cast<size_t>(ZVDropdown::kMaxRows));
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "[ZVDropdown] 'Dropdown': totalCount 1073741824 is over 4096"), 1u);
  d->SetValue(1 << 29);  // the value is held to the count as given
  EXPECT_EQ(d->value(), 1 << 29);
}

// An int ends at 2147483647, so neither 1.1e27 nor 5000000000 fits. Each field logs one line and
// stays 0 instead of taking a truncated number.
TEST_F(DropdownTest, CountsBeyondIntKeepTheirDefaults) {
  ScopedLogCapture log;
  json tree = DropdownTree(400, 3);
  // The canvas's first child is the drop-down; its component 0 is the RectTransform and 1 the
  // ZVDropdown.
  auto& fields = tree["children"][0]["components"][1]["fields"];
  fields["totalCount"] = 1.1e27;
  fields["m_Value"] = 5000000000LL;
  ui_ = SceneManager::Instantiate(tree);
  auto* d = SceneObject::Find("Dropdown")->GetComponent<ZVDropdown>();
  EXPECT_EQ(d->totalCount, 0);
  EXPECT_EQ(d->m_Value, 0);
  EXPECT_EQ(vd::testing::LoggedTimes(*log, "[ZVDropdown] 'Dropdown':"), 2u);
}

TEST_F(DropdownTest, DestroyingTheDropdownRemovesItsPool) {
  ZVDropdown* d = Build(400, 3);
  d->Show();
  // Copied, because d and its poolName are gone once the tree is destroyed.
  const std::string name = d->poolName;
  ASSERT_TRUE(ZV::PoolManager::Instance()->ContainsPool(name));
  Object::DestroyImmediate(ui_);
  EXPECT_FALSE(ZV::PoolManager::Instance()->ContainsPool(name));
}

}  // namespace
