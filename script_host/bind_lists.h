#pragma once
// The registration lists of the classes exported to scripts, as the script host's start-up
// gathers them.
//
// Each subsystem that exports classes has one list, beside its classes: a vector of
// vd::lua::Registration, one function per class (see platform/lua/class.h), a base class before
// its derived classes. The start-up (ZvLuaScriptMng::InitializeLuaSvrAsync) takes
// GetAllBindLists() once and hands it to the binding layer, which runs it a few functions per frame.
//
// Where the lists come from:
// - The exported class list: the app puts the subsystems' lists together in the order of the
//   layers and hands them over once with SetExportedBindLists() (app/system_registration.cpp,
//   RegisterSystemBindLists()). The script host knows none of the subsystems above it.
// - Anything else (tests, tools): AddBindList(name, list) on the main thread before start-up.
//
// Wait objects that scripts hand to uCoroutine.yield are recognised through their registered
// engine base: register vd::YieldInstruction (and vd::CustomYieldInstruction) before the wait
// classes and name it as their Base, e.g. Class<ZV::Yield::WaitForFrames, vd::CustomYieldInstruction>.
// ZV.Buffer.ByteBuffer is registered by the host's base library, not through these lists.
//
// Order: the exported lists in the order they were handed over, then the added lists in the
// order they were added. A name may appear once; adding a name again replaces that list in place.
#include <string>
#include <vector>

#include "platform/lua/registration.h"

namespace ZV::Script {

struct BindList {
  std::string name;  // the subsystem, for log lines and the API reference
  std::vector<vd::lua::Registration> registrations;
};

// Sets the exported class list (replacing the one set before). Main thread, before start-up.
void SetExportedBindLists(std::vector<BindList> lists);
// The exported class list as last set; empty until then.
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
