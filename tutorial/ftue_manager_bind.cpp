// ZV.FTUE.FtueManager offered to scripts; its OnDestroyHandler is an event with AddListener and
// RemoveListener taking script functions (RemoveListener drops the newest listener of that function).
#include <vector>

#include "platform/lua/bind_support.h"
#include "tutorial/ftue_manager.h"
#include "tutorial/ftue_script_values.h"
#include "tutorial/tutorial_bind.h"

namespace ZV::Script {
namespace {

using vd::lua::Class;
using vd::lua::LuaFunction;
using namespace ZV::FTUE;

using DestroyScript = ScriptCallback<const std::string&, const std::string&>;

// The manager's destroy notice as scripts hold it: by the manager, weakly.
struct DestroyEvent {
  // Weak on purpose: a script may keep the event after the manager is gone, so the pointer has to
  // be resolved again on each use.
  vd::Ref<FtueManager> manager;
  // Turns the weak reference into a usable manager, or raises a script error in place of a null
  // dereference. The result is meant for the current call only and shouldn't be stored.
  FtueManager& Get() const {
    FtueManager* m = manager.get();
    if (!m) throw vd::lua::Error("ZV.FTUE.FtueManager.OnDestroyEvent: the manager has been destroyed");
    return *m;
  }
};

// Copies the list's elements into a new vector on every read, so a script works on a snapshot and
// can't reorder or shrink the manager's own container through it.
template <class List>
std::vector<FtueManager::SectionPtr> Sections(const List& list) {
  return {list.begin(), list.end()};
}

}  // namespace

// Each read of OnDestroyHandler builds a new DestroyEvent, but all of them point at the same
// manager, so a listener added through one can be removed through another.
void BindFtueManager(lua_State* L) {
  Class<DestroyEvent>(L, "ZV.FTUE.FtueManager.OnDestroyEvent")
      .Method("AddListener",
              [](DestroyEvent& e, LuaFunction fn) {
                // An invalid function is dropped before Get runs, so that case raises no error
                // even when the manager is gone. Wrapping in DestroyScript is what lets
                // RemoveListener recognise the entry later.
                if (fn.Valid()) e.Get().AddOnDestroyHandler(DestroyScript{std::move(fn)});
              })
      .Method("RemoveListener", [](DestroyEvent& e, LuaFunction fn) {
        FtueManager& m = e.Get();
        const auto& listeners = m.OnDestroyHandlers();
        // Walks from the back to meet the newest entry first: with f, g, f added in that order,
        // removing f takes out the third entry and leaves f, g.
        for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) {
          // target gives null when the handler holds some other callable, so handlers added from
          // C++ are passed over and can't be removed from a script.
          const auto* s = it->second.target<DestroyScript>();
          if (s && s->fn == fn) {
            // Removal changes the container being walked, so the loop must end here and the
            // iterator must not be used again.
            m.RemoveOnDestroyHandler(it->first);
            return;
          }
        }
      });

  Class<FtueManager, vd::Component>(L, "ZV.FTUE.FtueManager")
      .Include(kServiceMembers)
      .Constant("TOTAL_FTUE_SECTION_TAG", std::string(FtueManager::TOTAL_FTUE_SECTION_TAG))
      .Constant("NOT_RECORDED_FTUE_SECTION_TAG", std::string(FtueManager::NOT_RECORDED_FTUE_SECTION_TAG))
      .Constant("TOTAL_FTUE_ACTION_TAG", std::string(FtueManager::TOTAL_FTUE_ACTION_TAG))
      .Property("OnDestroyHandler", [](FtueManager& m) { return DestroyEvent{vd::Ref<FtueManager>(&m)}; })
      .Property(
          "ftueHelper", [](FtueManager& m) { return m.ftueHelper.get(); },
          [](FtueManager& m, FtueHelper* h) { m.ftueHelper = vd::Ref<FtueHelper>(h); })
      .Field("NonSeqFtueList", &FtueManager::NonSeqFtueList)
      .Property("SequencedFtueList", [](FtueManager& m) { return Sections(m.SequencedFtueList); })
      .Field("CurrentSection", &FtueManager::CurrentSection)
      .Field("CurrentSectionName", &FtueManager::CurrentSectionName)
      .Field("CurrentActionName", &FtueManager::CurrentActionName)
      .Field("CompletedNonSeqList", &FtueManager::CompletedNonSeqList)
      .Field("CompletedSeqList", &FtueManager::CompletedSeqList)
      .Property("TotalSectionTags", [](FtueManager& m) { return Tutorial::ScriptTable(m.TotalSectionTags); })
      .Property("NonRecordedSectionTags", [](FtueManager& m) { return Tutorial::ScriptTable(m.NonRecordedSectionTags); })
      .Method("InitData", &FtueManager::InitData)
      .Method("ClearData", &FtueManager::ClearData)
      .Method("StartFtue",
              [](FtueManager& m, bool isSequence, std::string name, bool ignoreComplete, bool ignoreLevel, bool isJumpAction) {
                return m.StartFtue(isSequence, name, ignoreComplete, ignoreLevel, isJumpAction);
              })
      .Method("StartNextFtue", &FtueManager::StartNextFtue)
      .Method("CheckFirstFtue", &FtueManager::CheckFirstFtue)
      .Method("JumpToSelectedSection",
              [](FtueManager& m, std::string name, bool save) { return m.JumpToSelectedSection(name, save); })
      .Method("RefillNonSeqFtueIfComplete", [](FtueManager& m, std::string name) { return m.RefillNonSeqFtueIfComplete(name); })
      .Method("IsFtueInNotCompletedNonSeq",
              [](FtueManager& m, std::optional<std::string> name) { return m.IsFtueInNotCompletedNonSeq(name); })
      .Method("FindCompletedFtue", [](FtueManager& m, std::string_view name, int32_t type) { return m.FindCompletedFtue(name, type); })
      .Method("SaveSectionTag", [](FtueManager& m, std::shared_ptr<FtueSection> s) { m.SaveSectionTag(s); })
      .Method("ZVFixedUpdate", &FtueManager::ZVFixedUpdate)
      .Property("CurrentActionStartName", &FtueManager::CurrentActionStartName);
}

}  // namespace ZV::Script
