#pragma once
// The registration lists of the classes exported to scripts, as the script host's start-up
// gathers them.
//
// Each subsystem that exports classes has one list: a vector of vd::lua::Registration, one
// function per class (see platform/lua/class.h), a base class before its derived classes. The
// start-up (ZvLuaScriptMng::InitializeLuaSvrAsync) takes GetAllBindLists() once and hands it to
// the binding layer, which runs it a few functions per frame.
//
// Adding a list:
// - The exported class list: one line per subsystem in ExportedBindLists() (bind_lists.cpp),
//   e.g. {"Foundation", ZV::Script::Exports::FoundationBindList()}. The lists are named there
//   explicitly rather than through static registrars, which a static library would drop at link
//   time.
// - Anything else (tests, tools): AddBindList(name, list) on the main thread before start-up.
//
// Wait objects that scripts hand to uCoroutine.yield are recognised through their registered
// engine base: register vd::YieldInstruction (and vd::CustomYieldInstruction) before the wait
// classes and name it as their Base, e.g. Class<ZV::Yield::WaitForFrames, vd::CustomYieldInstruction>.
// ZV.Buffer.ByteBuffer is registered by the host's base library, not through these lists.
//
// Order: the exported lists in the order of ExportedBindLists(), then the added lists in the
// order they were added. A name may appear once; adding a name again replaces that list in place.
#include <string>
#include <vector>

#include "platform/lua/registration.h"

namespace ZV::Script {

struct BindList {
  std::string name;  // the subsystem, for log lines and the API reference
  std::vector<vd::lua::Registration> registrations;
};

// The lists of the exported class list (defined in bind_lists.cpp).
std::vector<BindList> ExportedBindLists();

// Adds (or replaces by name) a list that start-up also runs. Main thread.
void AddBindList(std::string name, std::vector<vd::lua::Registration> list);
// Forgets the lists added with AddBindList (tests).
void ClearAddedBindLists();

// Every list, exported ones first, in order.
std::vector<BindList> AllBindLists();
// Every registration function of every list, flattened in the same order: what start-up runs.
std::vector<vd::lua::Registration> GetAllBindLists();

}  // namespace ZV::Script
