#pragma once
// Text forms of values and composite formatting ("{0}", "{1}") shared by all own code.
//
// Forms: integers in decimal; floats in the shortest form that reads back, always with '.',
// whatever the locale ("NaN", "Infinity", "-Infinity" for the special values); booleans "True" and
// "False"; texts as they are; a missing text (nullopt) and a null pointer as "".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ZV::Text {

std::string FromDouble(double v);
std::string FromFloat(float v);

template <class T>
std::string ToText(const T& v) {
  using D = std::decay_t<T>;
  if constexpr (std::is_same_v<D, bool>) {
    return v ? "True" : "False";
  } else if constexpr (std::is_same_v<D, float>) {
    return FromFloat(v);
  } else if constexpr (std::is_floating_point_v<D>) {
    return FromDouble(static_cast<double>(v));
  } else if constexpr (std::is_same_v<D, char>) {
    return std::string(1, v);
  } else if constexpr (std::is_integral_v<D>) {
    return std::to_string(v);
  } else if constexpr (std::is_enum_v<D>) {
    return std::to_string(static_cast<std::underlying_type_t<D>>(v));
  } else if constexpr (std::is_same_v<D, std::optional<std::string>>) {
    return v ? *v : std::string();
  } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
    return v ? std::string(v) : std::string();
  } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
    return std::string(std::string_view(v));
  } else {
    return ToString(v);  // found by argument-dependent lookup
  }
}

// Fills "{0}", "{1}"... with the given texts; "{{" and "}}" are literal braces. A placeholder whose
// index has no argument is left as it stands.
std::string FormatTexts(std::string_view format, const std::vector<std::string>& args);

template <class... A>
std::string Format(std::string_view format, const A&... args) {
  return FormatTexts(format, std::vector<std::string>{ToText(args)...});
}

}  // namespace ZV::Text
