/*
 * Reads a type's name from the compiler's type information through the C++ ABI demangler, keeping
 * the raw name if that fails.
 */
#include "platform/core/type_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace vd {
std::string DemangledName(const std::type_info& type) {
  int status = 0;
  // The demangler allocates its result with malloc, so it must be released with free.
  std::unique_ptr<char, void (*)(void*)> p(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && p ? std::string(p.get()) : std::string(type.name());
}
std::string SimpleTypeName(const std::type_info& type) {
  std::string full = DemangledName(type);
  // Template arguments go first because they may hold "::" themselves: "a::B<c::D>" gives "B".
  if (auto lt = full.find('<'); lt != std::string::npos) full.resize(lt);
  auto pos = full.rfind("::");
  return pos == std::string::npos ? full : full.substr(pos + 2);
}
}  // namespace vd
