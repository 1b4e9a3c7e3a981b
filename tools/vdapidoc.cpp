// vdapidoc: writes the reference of the script API (every class and enumeration that the script
// host registers) as Markdown.
//
//   vdapidoc [output]     default output: docs/script-api.md
//
// The test test_script_exports fails when docs/script-api.md differs from what this writes.
#include <fstream>
#include <iostream>
#include <string>

#include "app/system_registration.h"
#include "platform/lua/binding.h"
#include "script_host/bind_lists.h"

namespace {

// Registers every list in a fresh state and answers the reference; empty when a registration failed.
std::string GenerateReference() {
  RegisterSystemBindLists();
  vd::lua::CreateMainState();
  bool done = false;
  vd::lua::StartRegistration(ZV::Script::GetAllBindLists(), nullptr, [&] { done = true; });
  for (int i = 0; i < 100000 && !done; ++i) vd::lua::Step();
  return done ? vd::lua::WriteApiReference() : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "docs/script-api.md";
  std::string text = GenerateReference();
  if (text.empty()) {
    std::cerr << "vdapidoc: the registration did not complete\n";
    return 1;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) {
    std::cerr << "vdapidoc: cannot write " << path << "\n";
    return 1;
  }
  std::cout << "vdapidoc: wrote " << path << "\n";
  return 0;
}
