#pragma once
// Text forms of values and composite formatting shared by all own code.
//
// Forms: integers in decimal; floats in the shortest form that reads back, always with '.',
// whatever the locale ("NaN", "Infinity", "-Infinity" for the special values); booleans "True" and
// "False"; texts as they are; a missing text (nullopt) and a null pointer as "".
//
// Composite formats: "{index[,alignment][:format]}".
// - alignment: the item is padded with blanks to at least |alignment| characters (code points),
//   on the left when positive, on the right when negative; lengths count UTF-16 code units.
// - format "F" or "Fn" (also "f"): a number in fixed-point form with n decimals (2 when n is
//   omitted), rounded half away from zero on the value's exact decimal expansion. Other format
//   strings, and any format on a non-number, give the plain text form.
// - "{{" and "}}" are literal braces. An item whose index has no argument, or that does not parse,
//   is left as it stands.
#include <cstdint>
#include <optional>
#include <span>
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
  } else if constexpr (std::is_array_v<T>) {
    return std::string(std::string_view(v));
  } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
    return v ? std::string(v) : std::string();
  } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
    return std::string(std::string_view(v));
  } else {
    return ToString(v);  // found by argument-dependent lookup
  }
}

// One argument of a composite format: its plain text form, and its numeric value when it is a
// number (so that numeric format strings can apply).
struct FormatArg {
  enum class Kind : uint8_t { Text, Signed, Unsigned, Float, Double };
  Kind kind = Kind::Text;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  std::string text;

  template <class T>
  static FormatArg Of(const T& v) {
    using D = std::decay_t<T>;
    FormatArg a;
    if constexpr (std::is_same_v<D, bool> || std::is_same_v<D, char>) {
      a.text = ToText(v);
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
      a.kind = Kind::Signed;
      a.i = v;
    } else if constexpr (std::is_integral_v<D>) {
      a.kind = Kind::Unsigned;
      a.u = v;
    } else if constexpr (std::is_same_v<D, float>) {
      a.kind = Kind::Float;
      a.d = v;
    } else if constexpr (std::is_floating_point_v<D>) {
      a.kind = Kind::Double;
      a.d = static_cast<double>(v);
    } else {
      a.text = ToText(v);
    }
    return a;
  }
};

std::string FormatArgs(std::string_view format, std::span<const FormatArg> args);

// The same with arguments that are texts already.
std::string FormatTexts(std::string_view format, const std::vector<std::string>& args);

template <class... A>
std::string Format(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return FormatArgs(format, {});
  } else {
    const FormatArg list[] = {FormatArg::Of(args)...};
    return FormatArgs(format, list);
  }
}

// A number in fixed-point form with `decimals` decimals, rounded half away from zero.
std::string FixedPoint(double v, int decimals);

// Equality of two texts with ASCII letters compared without regard to case (checksum texts, names).
bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b);

}  // namespace ZV::Text
