// The tutorial panels' request records, the overlay panel and the hint cell for scripts (the
// dialogue panel is reached through the Lua helper).
#include "platform/lua/bind_support.h"
#include "tutorial/ftue_panel_view.h"
#include "tutorial/tutorial_bind.h"

namespace ZV::Script {

using vd::lua::Class;
using namespace ZV::FTUE;

// Registers the records with default constructors, so a script creates one, sets the fields it
// needs and leaves the rest at the C++ defaults. The quoted names are what scripts use: renaming a
// C++ member does not change them, while changing a string breaks the scripts that use it.
void BindFtuePanelParams(lua_State* L) {
  // The enumerators are given by name, yet ShowHintParam's HintType is a plain int32_t, not a
  // field of this type.
  vd::lua::Enum<HintCellType>(L, "ZV.FTUE.HintCellType",
                              {{"JUST_CELL", HintCellType::JUST_CELL},
                               {"WITH_ARROW", HintCellType::WITH_ARROW},
                               {"JUST_ARROW", HintCellType::JUST_ARROW},
                               {"NOTHING", HintCellType::NOTHING},
                               {"HIDE_IMAGE", HintCellType::HIDE_IMAGE}});
  Class<ShowMultiIntroParam>(L, "ZV.FTUE.ShowMultiIntroParam")
      .Constructor<>()
      .Field("IntroParam", &ShowMultiIntroParam::IntroParam);
  Class<SelectIntroParam>(L, "ZV.FTUE.SelectIntroParam")
      .Constructor<>()
      .Field("OptionString", &SelectIntroParam::OptionString)
      .Field("ResultString", &SelectIntroParam::ResultString);
  // IntroText carries all pages in one string, such as "key1|key2". PosIndex picks the anchor of
  // the dialogue and IconPosIndex that of the portrait, both counted from 0. ShowHint does not
  // show a hint by itself; it makes HideIntroPanel hide the hint cells too, so a script shows the
  // hint through ShowHintCell.
  Class<ShowIntroParam>(L, "ZV.FTUE.ShowIntroParam")
      .Constructor<>()
      .Field("PosIndex", &ShowIntroParam::PosIndex)
      .Field("IconPosIndex", &ShowIntroParam::IconPosIndex)
      .Field("ShowHint", &ShowIntroParam::ShowHint)
      .Field("HintParamArr", &ShowIntroParam::HintParamArr)
      .Field("HintParam", &ShowIntroParam::HintParam)
      .Field("IntroText", &ShowIntroParam::IntroText)
      .Field("TitleText", &ShowIntroParam::TitleText)
      .Field("IconID", &ShowIntroParam::IconID)
      .Field("IsLeft", &ShowIntroParam::IsLeft)
      .Field("BgIsVariable", &ShowIntroParam::BgIsVariable)
      .Field("SelectParam", &ShowIntroParam::SelectParam)
      .Field("AudioName", &ShowIntroParam::AudioName);
  // A new record has -1 in TargetChild and SubTargetChild, while its other numbers start at 0.
  Class<ShowHintParam>(L, "ZV.FTUE.ShowHintParam")
      .Constructor<>()
      .Field("HintType", &ShowHintParam::HintType)
      .Field("ArrowIndex", &ShowHintParam::ArrowIndex)
      .Field("HintTarget", &ShowHintParam::HintTarget)
      .Field("TargetChild", &ShowHintParam::TargetChild)
      .Field("SendMessage", &ShowHintParam::SendMessage)
      .Field("TargetParam", &ShowHintParam::TargetParam)
      .Field("maskType", &ShowHintParam::maskType)
      .Field("SubChildPath", &ShowHintParam::SubChildPath)
      .Field("SubTargetChild", &ShowHintParam::SubTargetChild);
  // The type of ShowHintParam's TargetParam field; an untouched one is all zeros.
  Class<HintTargetParam>(L, "ZV.FTUE.HintTargetParam")
      .Constructor<>()
      .Field("PosX", &HintTargetParam::PosX)
      .Field("PosY", &HintTargetParam::PosY)
      .Field("Width", &HintTargetParam::Width)
      .Field("Height", &HintTargetParam::Height);
  Class<MoveCameraParam>(L, "ZV.FTUE.MoveCameraParam")
      .Constructor<>()
      .Field("OffsetX", &MoveCameraParam::OffsetX)
      .Field("OffsetY", &MoveCameraParam::OffsetY)
      .Field("TargetType", &MoveCameraParam::TargetType)
      .Field("TargetParam", &MoveCameraParam::TargetParam);
  Class<TaskGoToParam>(L, "ZV.FTUE.TaskGoToParam")
      .Constructor<>()
      .Field("GoToType", &TaskGoToParam::GoToType)
      .Field("Param1", &TaskGoToParam::Param1)
      .Field("Param2", &TaskGoToParam::Param2)
      .Field("Param3", &TaskGoToParam::Param3);
}

// Gives scripts the hint cell's parts and its own methods, so they can work on the cell they get
// from CurHintCell.
void BindHintCellView(lua_State* L) {
  Class<HintCellView, vd::Component>(L, "ZV.FTUE.HintCellView")
      .Field("CurrentTransform", &HintCellView::CurrentTransform)
      .Field("ArrowPosObj", &HintCellView::ArrowPosObj)
      .Field("HintCell", &HintCellView::HintCell)
      .Field("HintArrow", &HintCellView::HintArrow)
      .Field("ArrowParent", &HintCellView::ArrowParent)
      .Method("BindData", &HintCellView::BindData)
      .Method("SetArrowPos", &HintCellView::SetArrowPos)
      .Method("SetArrowParentAligh", &HintCellView::SetArrowParentAligh)
      .Method("SetPos", &HintCellView::SetPos)
      .Method("Show", &HintCellView::Show)
      .Method("Hide", &HintCellView::Hide);
}

// Scripts receive the panel as a component and open dialogues and hints through the same methods
// as C++ code.
void BindFtuePanelView(lua_State* L) {
  // CurHintCell goes through a getter and a setter. An assigned cell stays in use because Resolve
  // looks up the scene's cell only when none is set. Writing IntroPanelPosObj after the anchors
  // were collected does not move them, since IntroPanelPosList is filled only while empty.
  Class<FtuePanelView, vd::Component>(L, "ZV.FTUE.FtuePanelView")
      // The dialogue panel as a plain component, for LuaFtueHelper's DialoguePanel (its own class is
      // not offered to scripts).
      .Property("IntroPanel", [](FtuePanelView& p) -> vd::Component* { return p.IntroPanel.get(); })
      .Field("IntroPanelPosObj", &FtuePanelView::IntroPanelPosObj)
      .Field("FtueMask", &FtuePanelView::FtueMask)
      .Property("CurHintCell", &FtuePanelView::CurHintCell, &FtuePanelView::SetCurHintCell)
      .Field("HintTarget", &FtuePanelView::HintTarget)
      .Method("Show", &FtuePanelView::Show)
      .Method("Hide", &FtuePanelView::Hide)
      .Method("ShowIntroPanel", &FtuePanelView::ShowIntroPanel)
      .Method("HideIntroPanel", &FtuePanelView::HideIntroPanel)
      .Method("ShowHintCell", &FtuePanelView::ShowHintCell)
      .Method("HideHintCell", &FtuePanelView::HideHintCell);
}

}  // namespace ZV::Script
