// ZV.TimerData and ZV.TimerManager offered to scripts.
#include <any>
#include <optional>
#include <string>
#include <vector>

#include "foundation/foundation_bind.h"
#include "foundation/timer_manager.h"
#include "platform/lua/bind_support.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;
using vd::lua::Defaults;
using vd::lua::LuaFunction;
using vd::lua::Value;

// A timer record as scripts hold it: by its id, looked up in the live manager at each access.
// Records go back to the shared pool (and serve other timers) when their timer ends, and Clear
// frees them, so a script never holds the record itself.
struct TimerRecord {
  // This id is all a script's copy carries, so two copies for one timer are separate: renaming the
  // timer through one leaves the other with the old id.
  int32_t id = -1;
  ZV::TimerData& Get() const {
    // HasInstance is asked first, so a record that outlives the manager raises the same script
    // error as one whose timer has ended.
    ZV::TimerData* t = ZV::TimerManager::HasInstance() ? ZV::TimerManager::Instance()->GetTimer(id) : nullptr;
    if (!t) throw vd::lua::Error("ZV.TimerData: timer " + std::to_string(id) + " has ended");
    return *t;
  }
};

// A script function as a timer callback: it gets the timer's data (nil when none was given).
struct ScriptTimerCallback {
  LuaFunction fn;
  void operator()(std::any& data) const {
    // The pointer form of any_cast gives null on a type mismatch instead of throwing, so an empty
    // std::any, or data of another C++ type, leads to a call without arguments.
    if (const auto* v = std::any_cast<Value>(&data))
      fn.Run(*v);
    else
      fn.Run();
  }
};

ZV::TimerData::Callback TimerCallback(LuaFunction fn) {
  // An invalid function becomes an empty callback, not a wrapper around nothing, so code that
  // tests the callback sees that there is none.
  if (!fn.Valid()) return {};
  return ScriptTimerCallback{std::move(fn)};
}
// Nil is stored as an empty std::any, which ScriptData turns back into a default Value, so
// clearing the data from a script and reading it again agree.
std::any TimerArgument(const Value& data) { return data.IsNil() ? std::any() : std::any(data); }
Value ScriptData(const std::any& data) {
  if (const auto* v = std::any_cast<Value>(&data)) return *v;
  return Value();
}

template <class M>
auto TimerGet(M ZV::TimerData::*field) {
  // Only the member pointer is captured; the timer is looked up on every read, so a read after the
  // timer has ended raises the error from Get.
  return [field](TimerRecord& r) -> M { return r.Get().*field; };
}
template <class M>
auto TimerSet(M ZV::TimerData::*field) {
  return [field](TimerRecord& r, M v) { r.Get().*field = v; };
}

}  // namespace

void BindTimerData(lua_State* L) {
  Class<TimerRecord>(L, "ZV.TimerData")
      .Property(
          "id", [](TimerRecord& r) { return r.Get().id; },
          [](TimerRecord& r, int32_t id) {
            // The lookup needs the old id, so the timer is renamed before the record. Going from 5
            // to 9, Get finds timer 5 and writes 9 into it, then the record moves to 9 for later
            // lookups.
            r.Get().id = id;
            r.id = id;
          })
      .Property("unscaled", TimerGet(&ZV::TimerData::unscaled), TimerSet(&ZV::TimerData::unscaled))
      .Property("loop", TimerGet(&ZV::TimerData::loop), TimerSet(&ZV::TimerData::loop))
      .Property("loopGap", TimerGet(&ZV::TimerData::loopGap), TimerSet(&ZV::TimerData::loopGap))
      .Property("expireTime", TimerGet(&ZV::TimerData::expireTime), TimerSet(&ZV::TimerData::expireTime))
      .Property("isToBeRemoved", TimerGet(&ZV::TimerData::isToBeRemoved), TimerSet(&ZV::TimerData::isToBeRemoved))
      .Property(
          "data", [](TimerRecord& r) { return ScriptData(r.Get().data); },
          [](TimerRecord& r, Value v) { r.Get().data = TimerArgument(v); })
      .WriteOnlyProperty("callback", [](TimerRecord& r, LuaFunction fn) { r.Get().callback = TimerCallback(std::move(fn)); })
      .Method("Clear", [](TimerRecord& r) {
        r.Get().Clear();
        // Reached only when Get found the timer; on an error the record keeps its id.
        r.id = -1;
      });
}

void BindTimerManager(lua_State* L) {
  using ZV::TimerManager;
  using Add = int32_t (TimerManager::*)(float, ZV::TimerData::Callback, std::any);
  // Builds one script signature for the four add methods. A script that leaves out the data gets
  // the default Value, which TimerArgument turns into an empty std::any.
  auto adder = [](Add add) {
    return [add](TimerManager& m, float delay, LuaFunction fn, Value data) {
      return (m.*add)(delay, TimerCallback(std::move(fn)), TimerArgument(data));
    };
  };
  Class<TimerManager>(L, "ZV.TimerManager")
      .Include(kSingletonMembers)
      .Method("AddTimer", adder(&TimerManager::AddTimer), Defaults(Value()))
      .Method("AddUnscaledTimer", adder(&TimerManager::AddUnscaledTimer), Defaults(Value()))
      .Method("AddLoopTimer", adder(&TimerManager::AddLoopTimer), Defaults(Value()))
      .Method("AddUnscaledLoopTimer", adder(&TimerManager::AddUnscaledLoopTimer), Defaults(Value()))
      .Method("RemoveTimer", &TimerManager::RemoveTimer)
      .Method("GetTimer",
              [](TimerManager& m, int32_t id) -> std::optional<TimerRecord> {
                // Looking the id up here gives the script an empty result at once, instead of a
                // record that would raise an error at its first use.
                if (!m.GetTimer(id)) return std::nullopt;
                return TimerRecord{id};
              })
      .Method("TriggerNow", &TimerManager::TriggerNow)
      .Method("ChangeLoopTime", &TimerManager::ChangeLoopTime)
      .Method("Clear", &TimerManager::Clear)
      .Method("ZVUpdate", &TimerManager::ZVUpdate)
      .Field("timeNow", &TimerManager::timeNow)
      .Field("unscaledTimeNow", &TimerManager::unscaledTimeNow)
      .Property("timerList",
                [](TimerManager& m) {
                  // The script gets a fresh list of ids, so editing it does not change the
                  // manager's list, and its records can outlast their timers.
                  std::vector<TimerRecord> list;
                  list.reserve(m.timerList().size());
                  for (const auto& t : m.timerList()) list.push_back(TimerRecord{t->id});
                  return list;
                })
      .StaticProperty("TimerID", &TimerManager::PeekNextTimerID)
      .Static("GetNextTimerID", &TimerManager::GetNextTimerID);
}

}  // namespace ZV::Script
