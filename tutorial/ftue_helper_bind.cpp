// ZV.FTUE.IFtueNetwork and ZV.FTUE.FtueHelper offered to scripts. The helper's slots dispatch to
// the concrete helper, so a script calling one reaches the game's own operation.
#include <any>

#include "platform/lua/bind_support.h"
#include "tutorial/ftue_helper.h"
#include "tutorial/ftue_manager.h"
#include "tutorial/ftue_section.h"
#include "tutorial/tutorial_bind.h"

namespace ZV::Script {

using vd::lua::Class;
using vd::lua::Value;
using namespace ZV::FTUE;

// A script can get this object from the helper's ftueNetwork field; the member pointers name
// virtual methods, so calls land in the game's implementation.
void BindIFtueNetwork(lua_State* L) {
  Class<IFtueNetwork>(L, "ZV.FTUE.IFtueNetwork")
      .Method("SyncFtueAction", &IFtueNetwork::SyncFtueAction)
      .Method("SyncFtueSectionTag", &IFtueNetwork::SyncFtueSectionTag);
}

// Slots that take a shared pointer or an optional by const reference go through lambdas with
// by-value parameters, so the converted argument lives until the slot returns.
void BindFtueHelper(lua_State* L) {
  Class<FtueHelper, vd::Component> cls(L, "ZV.FTUE.FtueHelper");
  cls.Field("ftueNetwork", &FtueHelper::ftueNetwork)
      .Property("CurrentFtuePanel", &FtueHelper::CurrentFtuePanel, &FtueHelper::SetCurrentFtuePanel)
      .Property("IsFtueInAction", &FtueHelper::IsFtueInAction, &FtueHelper::SetIsFtueInAction)
      .Method("SubscribeTouchScreenCallback", &FtueHelper::SubscribeTouchScreenCallback)
      .Method("UnsubscribeTouchScreenCallback", &FtueHelper::UnsubscribeTouchScreenCallback)
      .Method("CanFtueBeStarted",
              [](FtueHelper& h, std::shared_ptr<FtueSection> s, FtueManager* m, bool ignoreLevel) {
                // The default operation accepts nulls: a null section may start, and with a null
                // manager only a section without prerequisites may.
                return h.CanFtueBeStarted(s, m, ignoreLevel);
              })
      .Method("SetCallbackTrigger", [](FtueHelper& h, std::shared_ptr<CallbackTrigger> t) { h.SetCallbackTrigger(t); })
      .Method("PrepareForAction", [](FtueHelper& h, std::shared_ptr<FtueAction> a) { h.PrepareForAction(a); })
      .Method("ShowFtuePanelIfNeeded", &FtueHelper::ShowFtuePanelIfNeeded)
      .Method("HideFtuePanelIfNeeded", &FtueHelper::HideFtuePanelIfNeeded)
      .Method("CheckNeedSkipAction", [](FtueHelper& h, std::optional<ActionTrigger> t) { return h.CheckNeedSkipAction(t); })
      .Method("DoAction", [](FtueHelper& h, const ActionTrigger& t, float delay) { h.DoAction(t, delay); })
      .Method("ShowHintCellWithMask",
              [](FtueHelper& h, Value request, bool isHintCellArr, std::string panelName) {
                // From a script the std::any holds a script Value, not a native hint record.
                // std::any_cast needs the exact type, so a helper serving both kinds of caller has
                // to tell them apart.
                h.ShowHintCellWithMask(std::any(request), isHintCellArr, panelName);
              })
      .Method("ShowFtueMask", &FtueHelper::ShowFtueMask)
      .Method("CheckFtueSectionTagSync", [](FtueHelper& h, std::optional<std::string> server) { h.CheckFtueSectionTagSync(server); })
      .Method("SyncFtueAction", &FtueHelper::SyncFtueAction)
      .Method("SyncFtueSectionTag", &FtueHelper::SyncFtueSectionTag)
      .Method("FtueIsComplete", [](FtueHelper& h, std::string_view name, FtueManager* m) { return h.FtueIsComplete(name, m); });
  // CallbackField takes the class object itself, which is why cls is a named variable and not one
  // chained expression.
  CallbackField(cls, "TouchScreenCallback", &FtueHelper::TouchScreenCallback);
  // The manager copies this callback before calling it, so a script may replace it from inside the
  // call.
  CallbackField(cls, "OnFtueComplete", &FtueHelper::OnFtueComplete);
}

}  // namespace ZV::Script
