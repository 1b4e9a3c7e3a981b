// The circular list, the scratch card and the drag hit area as scripts see them.
#include "tests/script_host/script_exports/exports_fixture.h"

#include "platform/ui/ui.h"
#include "presentation/list_position_ctrl.h"
#include "presentation/raycast_item_drag.h"
#include "presentation/scratch_ticket.h"

namespace ZV::Script::test {
namespace {

class ListAndCardScript : public ExportsTest {};

// The script writes through three globals that stand for the components made here, and the EXPECT
// lines read the same fields back through the C++ pointers. A value that stayed on the Lua side
// would pass the chunk and fail below.
TEST_F(ListAndCardScript, BankBoxAndControllerMembers) {
  auto* go = vd::SceneObject::Create("List");
  auto* bank = go->AddComponent<vd::ui::ListBank>();
  auto* ctrl = go->AddComponent<vd::ui::ListPositionCtrl>();
  auto* box = vd::SceneObject::Create("Box")->AddComponent<vd::ui::ListBox>();
  SetGlobal("bank", bank);
  SetGlobal("ctrl", ctrl);
  SetGlobal("box", box);
  // InitCellCount(3) cuts the bank from 8 entries to 3, so index 2 gives "3" and index 3, one past
  // the end, gives an empty string instead of an error. The controller is never given boxes, hence
  // the nil centred box and the content id -1.
  Run(R"(
    assert(bank:GetListLength() == 8 and bank:GetListContent(0) == "1")
    bank:InitCellCount(3)
    assert(bank:GetListLength() == 3 and bank:GetListContent(2) == "3" and bank:GetListContent(3) == "")
    assert(ctrl.listType == vd.UI.ListPositionCtrl.ListType.Circular)
    ctrl.listType = vd.UI.ListPositionCtrl.ListType.Linear
    ctrl.controlMode = vd.UI.ListPositionCtrl.ControlMode.MouseWheel
    ctrl.boxGapFactor = 3
    ctrl.listBank = bank
    assert(ctrl.listBank == bank and ctrl.GetCenteredBox(ctrl) == nil and ctrl:GetCenteredContentID() == -1)
    assert(#ctrl.listBoxes == 0 and #ctrl.controlButtons == 0)
    clicked = nil
    ctrl.onBoxClick:AddListener(function(entry) clicked = entry end)
    ctrl.onBoxClick:Invoke(4)
    assert(clicked == 4)
    scaled = {}
    box.localScaleCallback = function(entry) scaled[#scaled + 1] = entry end
    assert(type(box.localScaleCallback) == "function")
    box.delegateFunction = nil
    assert(box:GetContentID() == 0 and box:GetCurrentContentID() == 0 and box.content == nil)
  )");
  EXPECT_EQ(ctrl->listType, vd::ui::ListPositionCtrl::ListType::Linear);
  EXPECT_EQ(ctrl->controlMode, vd::ui::ListPositionCtrl::ControlMode::MouseWheel);
  EXPECT_EQ(ctrl->boxGapFactor, 3.0f);
  // The Lua function is now held in a C++ callable and is called from this side. scaled was empty,
  // so the 7 lands in scaled[1].
  ASSERT_TRUE(box->localScaleCallback);
  box->localScaleCallback(7);
  EXPECT_EQ(Eval("scaled[1]").As<int>(), 7);
  // Each message must name the member: a string where a count is expected, and an assignment to
  // listBoxes, which scripts can read but not replace.
  EXPECT_NE(Fail("bank:InitCellCount('many')").find("InitCellCount"), std::string::npos);
  EXPECT_NE(Fail("ctrl.listBoxes = {}").find("listBoxes"), std::string::npos);
}

TEST_F(ListAndCardScript, DragEventsLendThePointerData) {
  auto* go = vd::SceneObject::Create("Area");
  SetGlobal("go", go);
  // The second Get returns the component the first one made, so listeners cannot end up on two
  // areas. onEndDrag is swapped for an event built in Lua, whose listener must still fire from the
  // C++ handler.
  Run(R"(
    area = vd.UI.RaycastItemDrag.Get(go)
    assert(vd.UI.RaycastItemDrag.Get(go) == area)
    area.onDrag:AddListener(function(p) seenX = p.position.x; kept = p end)
    downs = 0
    area.onPointerDown:AddListener(function() downs = downs + 1 end)
    local mine = vd.UI.RaycastItemDrag.DragEvent()
    mine:AddListener(function(p) ended = p.position.y end)
    area.onEndDrag = mine
  )");
  auto* area = go->GetComponent<vd::ui::RaycastItemDrag>();
  ASSERT_NE(area, nullptr);
  vd::ui::PointerEventData data;
  data.position = {12, 34};
  area->OnPointerDown(data);
  area->OnDrag(data);
  area->OnEndDrag(data);
  EXPECT_EQ(Eval("downs").As<int>(), 1);
  EXPECT_EQ(Eval("seenX").As<float>(), 12.0f);
  EXPECT_EQ(Eval("ended").As<float>(), 34.0f);
  // data is still alive on the C++ stack here, yet the script's kept reference is refused, because
  // it ended with the OnDrag call.
  EXPECT_NE(Fail("return kept.position").find("no longer valid"), std::string::npos) << "lent for the call only";
}

TEST_F(ListAndCardScript, ScratchCardMembers) {
  auto* go = vd::SceneObject::Create("Card");
  // Inactive until rawImage and srcTexture are set, so both are in place when the card is
  // activated.
  go->SetActive(false);
  auto* image = go->AddComponent<vd::ui::RawImage>();
  auto* card = go->AddComponent<vd::ui::ScratchTicket>();
  card->rawImage = image;
  card->srcTexture = std::make_shared<vd::Texture2D>(4, 4, "cover");  // transparent: all open
  go->SetActive(true);
  SetGlobal("card", card);
  // All pixels of the 4 x 4 texture are open, hence openCount 16. UpdateFinish() sets isFinish
  // from that state, and Prepare(false) clears it again.
  Run(R"(
    calls = 0
    card:SetFinishCallback(function() calls = calls + 1 end)
    assert(card.openCount == 16 and card.isFinish == false and card.maxPointCount == 50)
    card:UpdateFinish()
    assert(card.isFinish == true)
    card:Prepare(false)
    assert(card.isFinish == false)
    card:UpdateFinish(true)
    card:Reset()
    card.brushSize = 3
  )");
  EXPECT_EQ(card->brushSize, 3);
  // Finishing alone does not call the callback: this test steps no frame, so calls stays 0
  // although isFinish became true.
  EXPECT_EQ(Eval("calls").As<int>(), 0) << "nothing faded to its end";
  // A string is truthy in Lua, but Prepare rejects it rather than converting it.
  EXPECT_NE(Fail("card:Prepare('yes')").find("Prepare"), std::string::npos);
}

}  // namespace
}  // namespace ZV::Script::test
