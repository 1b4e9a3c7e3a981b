// An infinite scroll list as scripts drive it: script sources bound through the list, refills,
// the array source and the template chooser.
#include "tests/script_host/script_exports/exports_fixture.h"

#include "platform/ui/ui.h"
#include "presentation/infinite_scroll.h"
#include "presentation/infinite_scroll_controls.h"

namespace ZV::Script::test {
namespace {

// Plain cells, 50 high, made as asked and destroyed when given back.
struct PlainCells : InfiniteScrollTemplateSource {
  // The index goes into the name only, so a script can tell through cell.sceneObject.name which
  // index a cell was made for.
  vd::SceneObject* GetObject(int32_t index) override {
    vd::SceneObject* go = vd::SceneObject::Create("Cell" + std::to_string(index));
    vd::ui::RectTransform::Of(go)->SetSizeDelta({50, 50});
    // The content's VerticalLayout and SizeToContent work from preferred sizes, so this height is
    // what makes six cells fill the 300 high view.
    go->AddComponent<vd::ui::LayoutSizes>()->SetPreferredHeight(50);
    return go;
  }
  void ReturnObject(vd::Transform* t) override { vd::Object::Destroy(t->sceneObject()); }
};

class InfiniteScrollScript : public ExportsTest {};

TEST_F(InfiniteScrollScript, ScriptSourcesBindTheCellsTheListShows) {
  vd::ui::RegisterLayoutTypes();
  vd::SceneObject* go = vd::SceneObject::Create("List");
  vd::ui::RectTransform::Of(go)->SetSizeDelta({150, 300});
  vd::SceneObject* content = vd::SceneObject::Create("Content");
  content->transform()->SetParent(go->transform(), false);
  auto* rt = vd::ui::RectTransform::Of(content);
  rt->SetAnchorMin({0, 1});
  rt->SetAnchorMax({1, 1});
  rt->SetPivot({0.5f, 1});
  content->AddComponent<vd::ui::VerticalLayout>()->SetChildForceExpandHeight(false);
  content->AddComponent<vd::ui::SizeToContent>()->SetVerticalFit(vd::ui::SizeToContent::Fit::PreferredSize);
  auto* list = go->AddComponent<ControllableInfiniteVerticalScroll>();
  list->m_Content = rt;
  list->templateSource = std::make_shared<PlainCells>();
  // One object under two globals: list as the InfiniteScroll base for the list members, ctl as the
  // derived type for SetEndDragCallback and blockDrag.
  SetGlobal("list", static_cast<InfiniteScroll*>(list));
  SetGlobal("ctl", list);
  // The delegate source sees six binds for cells 0 to 5, then six returns when the refill from the
  // end replaces them. Assigning objectsToFill, even nil, swaps the data source, so the later
  // ClearCells unbinds through the index source and returned stays at 6.
  Run(R"(
    provided, returned, shown = 0, 0, {}
    list.dataSource = vd.UI.InfiniteScrollDelegateExSource(
      function(cell, i) provided = provided + 1 shown[i] = cell.sceneObject.name end,
      function(cell) returned = returned + 1 end)
    list.totalCount = 20
    list:RefillCells()
    assert(list.itemTypeStart == 0 and list.itemTypeEnd == 6, "six cells of 50 fill 300")
    assert(provided == 6 and shown[5] == "Cell5")
    list:RefillCellsFromEnd()
    assert(list.itemTypeEnd == 20 and returned == 6)
    list.objectsToFill = { "a", "b" }
    assert(list.dataSource ~= nil)
    list.objectsToFill = nil
    ended = 0
    ctl:SetEndDragCallback(function() ended = ended + 1 end)
    ctl.blockDrag = true
    list.movementType = vd.UI.InfiniteScroll.MovementType.Clamped
    list:SrollToCell(3, 100, vd.UI.InfiniteScroll.MovePosType.Down)
    list:ClearCells()
    assert(list.totalCount == 0 and returned == 6, "the index source unbinds these")
    chooser = vd.UI.InfiniteScrollTemplateDelegateSource({ "A", "B" }, { "x", "y" }, function(i) return i % 2 end)
    assert(chooser.poolSize == 5 and #chooser.templateNames == 2)
  )");
  EXPECT_TRUE(list->blockDrag);
  EXPECT_TRUE(list->m_EndDragCallback);
  EXPECT_EQ(list->m_MovementType, InfiniteScroll::MovementType::Clamped);
  // The pointer shares the script's own object, so the template4Index assigned by the later Run
  // shows through it as well.
  auto chooser = Eval("chooser").As<std::shared_ptr<InfiniteScrollTemplateDelegateSource>>();
  ASSERT_TRUE(chooser && chooser->template4Index);
  // 7 % 2 picks entry 1 and 4 % 2 entry 0: the answer is a zero-based index into the two arrays
  // given to the constructor.
  EXPECT_EQ(chooser->template4Index(7), 1);
  EXPECT_EQ(chooser->template4Index(4), 0);
  Run("chooser.template4Index = function(i) error('no template') end");
  EXPECT_EQ(chooser->template4Index(1), -1);  // a failing chooser answers outside the arrays
}

}  // namespace
}  // namespace ZV::Script::test
