#pragma once
// The list of the system's classes offered to scripts, one registration function per class, in
// the order the scripts' surface is laid out: foundation, content delivery, presentation, the UI
// controls, the script host, networking, the tutorial and the game shell, then the platform
// classes that stand in for third-party packages.
//
// The script host knows none of the subsystems above it: the app hands each class's function
// over by the class's dotted name (SetRegistrations). Several names may share one function when
// that function registers a small group of classes in list order; it then runs once, in the slot
// of the group's first class, and the later slots find their class already there.
//
// Rules:
// - GetBindList() answers ClassNames().size() functions, slot i registering ClassNames()[i].
// - A slot whose class is already registered in the state does nothing (the platform classes are
//   registered by the platform lists, which run first because the system's classes derive from
//   them; their slots then only confirm them).
// - A slot with no function handed over does nothing; the completeness test then finds its class
//   missing, so the list is never short in silence.
// - A slot whose function ran without registering its class raises an error naming the class
//   (the binding layer logs it and goes on).
// - A class always comes after its base class when both are in the list.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/lua/registration.h"

namespace ZV::Script {

class BindCustom {
 public:
  using Provided = std::pair<std::string, void (*)(lua_State*)>;

  // The system's classes in list order (112), then the platform entries (26).
  static const std::vector<std::string_view>& SystemClassNames();
  static const std::vector<std::string_view>& PlatformClassNames();
  static std::vector<std::string_view> ClassNames();

  // Replaces the functions handed over (main thread, before start-up).
  static void SetRegistrations(std::vector<Provided> provided);
  // The functions handed over, in the order given.
  static const std::vector<Provided>& Registrations();

  static std::vector<vd::lua::Registration> GetBindList();

  // True when a class of this dotted name is registered in the current state.
  static bool IsRegistered(std::string_view name);
};

}  // namespace ZV::Script
