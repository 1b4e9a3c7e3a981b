// ZVDropdown, its event and its rows as scripts see them.
#include "tests/script_host/script_exports/exports_fixture.h"

#include "presentation/zv_dropdown.h"

namespace ZV::Script::test {
namespace {

class DropdownScript : public ExportsTest {};

TEST_F(DropdownScript, ValueEventCallbacksAndRows) {
  auto* go = vd::SceneObject::Create("Dropdown");
  auto* dropdown = go->AddComponent<ZVDropdown>();
  auto* row = vd::SceneObject::Create("Row");
  row->transform()->SetParent(go->transform(), false);
  auto* item = row->AddComponent<ZVDropdownItem>();
  SetGlobal("dd", dropdown);
  SetGlobal("row", item);
  // Setting 12 against a totalCount of 5 stores 4 and passes 4 to the listener. Once that listener
  // is removed by the id AddListener returned, setting 1 leaves seen at one entry.
  // RefreshShownValue then rebinds the row from idx 2 to the stored value, 1.
  Run(R"(
    seen = {}
    local id = dd.onValueChanged:AddListener(function(v) seen[#seen + 1] = v end)
    dd.totalCount = 5
    dd.value = 12
    assert(dd.value == 4 and seen[1] == 4, "clamped and notified")
    opened, closed = 0, 0
    dd.callbackShow = function() opened = opened + 1 end
    dd.callbackHide = function() closed = closed + 1 end
    dd:Show()  -- no content: only the callback
    dd:Hide()
    assert(opened == 1 and closed == 1 and dd.validTemplate == false)
    assert(dd.callbackShow ~= nil)
    dd.onValueChanged:RemoveListener(id)
    dd.value = 1
    assert(#seen == 1)
    row:SetData(2, true, dd)
    assert(row.idx == 2 and row.isHeader and row.dropdown == dd)
    dd.dropdownItem = row
    dd:RefreshShownValue()
    assert(row.idx == 1)
    dd.callbackShow = nil
    dd.interactable = false
    assert(row.interactable)
  )");
  // The script's writes are read back through the C++ objects. callbackShow was set to nil, so its
  // slot tests false, while callbackHide still holds the script function. The row's own
  // interactable flag did not follow the drop-down's.
  EXPECT_EQ(dropdown->m_Value, 1);
  EXPECT_FALSE(dropdown->callbackShow);
  EXPECT_TRUE(dropdown->callbackHide);
  EXPECT_FALSE(dropdown->interactable());
  EXPECT_EQ(item->dropdown.get(), dropdown);
}

}  // namespace
}  // namespace ZV::Script::test
