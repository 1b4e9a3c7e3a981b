#pragma once
// Simple (namespace-less) and full names of C++ types, from the compiler's type information.
#include <string>
#include <typeinfo>

namespace vd {
// "vandorill::GameFSM::SplashState" for that class.
std::string DemangledName(const std::type_info& type);
// "SplashState": the last component of the demangled name, without template arguments.
std::string SimpleTypeName(const std::type_info& type);
template <class T>
std::string SimpleTypeName() {
  return SimpleTypeName(typeid(T));
}
}  // namespace vd
