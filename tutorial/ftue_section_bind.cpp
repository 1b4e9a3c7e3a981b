// ZV.FTUE.FtueSection offered to scripts.
#include "tutorial/ftue_helper.h"
#include "tutorial/ftue_section.h"
#include "tutorial/tutorial_bind.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {

using vd::lua::Class;
using namespace ZV::FTUE;

// Scripts get sections through a factory that makes a shared pointer, because Self() in the
// section relies on shared_from_this, which throws std::bad_weak_ptr on an object no shared
// pointer owns. EnterAction and EndAction go through lambdas that take the action by value, so the
// call holds its own reference and the action outlives the call even if the lists or CurrentAction
// drop it meanwhile. ftueHelper is given a getter and no setter.
void BindFtueSection(lua_State* L) {
  Class<FtueSection, FtueAction>(L, "ZV.FTUE.FtueSection")
      .Factory([] { return std::make_shared<FtueSection>(); })
      .Field("Name", &FtueSection::Name)
      .Field("LevelLimit", &FtueSection::LevelLimit)
      .Field("SeqType", &FtueSection::SeqType)
      .Field("PreFtues", &FtueSection::PreFtues)
      .Field("NextFtue", &FtueSection::NextFtue)
      .Field("ActionList", &FtueSection::ActionList)
      .Field("FinishedActionList", &FtueSection::FinishedActionList)
      .Field("CurrentStep", &FtueSection::CurrentStep)
      .Field("CurrentAction", &FtueSection::CurrentAction)
      .Field("Tag", &FtueSection::Tag)
      .Method("Start", &FtueSection::Start)
      .Method("Reset", &FtueSection::Reset)
      .Method("NextAction", &FtueSection::NextAction)
      .Method("JumpAcition", &FtueSection::JumpAcition)
      .Method("EnterAction", [](FtueSection& s, std::shared_ptr<FtueAction> a) { s.EnterAction(a); })
      .Method("EndAction", [](FtueSection& s, std::shared_ptr<FtueAction> a) { s.EndAction(a); })
      .Method("Update", &FtueSection::Update)
      .Method("GetLocalActionID", &FtueSection::GetLocalActionID)
      .Method("IsSeqFtue", &FtueSection::IsSeqFtue)
      .Property("ftueHelper", [](FtueSection& s) { return s.ftueHelper(); });
}

}  // namespace ZV::Script
