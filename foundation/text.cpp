/*
 * Turns numbers into text and fills composite formats. FormatArgs scans the format once, hands the
 * text between braces to ParseItem, lets Apply render the chosen argument and then pads the
 * result. Apply goes through FixedPoint for a valid fixed format and through the shortest form
 * otherwise. Nothing here reports an error: an item that cannot be used is copied through as
 * ordinary characters.
 */
#include "foundation/text.h"

#include "platform/core/ascii.h"
#include "platform/core/utf8.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace ZV::Text {

namespace {
template <class F>
std::string Shortest(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  // This overload picks fixed or scientific notation, whichever is shorter, so 100000.0 gives
  // "1e+05".
  auto res = std::to_chars(buf, buf + sizeof buf, v);  // shortest round-trip, '.' always
  return std::string(buf, res.ptr);
}

constexpr int kMaxDecimals = 99;
constexpr int kMaxAlignment = 1000;

// Digits after the point in the exact decimal expansion of a finite double.
int ExactDecimalDigits(double v) {
  if (v == 0) return 0;
  int exp = 0;
  double m = std::frexp(std::fabs(v), &exp);  // v = m * 2^exp, 0.5 <= m < 1
  // From here |v| = mantissa * 2^-fractionBits, and dropping a trailing zero bit keeps that true.
  // For 0.125 the mantissa starts as 2^63 with 66 fraction bits and ends as 1 with 3, hence three
  // digits. The last digit of such an expansion is 5, which is what lets FixedPoint recognise an
  // exact half.
  auto mantissa = static_cast<uint64_t>(std::ldexp(m, 64));
  int fractionBits = 64 - exp;
  while (fractionBits > 0 && (mantissa & 1) == 0) {
    mantissa >>= 1;
    --fractionBits;
  }
  return fractionBits > 0 ? fractionBits : 0;  // 2^-k has exactly k decimal digits
}

std::string Apply(const FormatArg& a, std::string_view spec) {
  bool fixed = !spec.empty() && (spec[0] == 'F' || spec[0] == 'f');
  int decimals = 2;
  if (fixed && spec.size() > 1) {
    auto r = std::from_chars(spec.data() + 1, spec.data() + spec.size(), decimals);
    // The number must fill the rest of the spec: "F2x" and "F100" both fall back to the plain
    // form.
    if (r.ec != std::errc() || r.ptr != spec.data() + spec.size() || decimals > kMaxDecimals) fixed = false;
  }
  using K = FormatArg::Kind;
  switch (a.kind) {
    case K::Text:
      return a.text;
    case K::Signed:
    case K::Unsigned: {
      std::string s = a.kind == K::Signed ? std::to_string(a.i) : std::to_string(a.u);
      if (fixed && decimals > 0) {
        s += '.';
        s.append(static_cast<size_t>(decimals), '0');
      }
      return s;
    }
    case K::Float:
      // The cast back to float matters: 0.1f held as a double would print its longer double digits
      // instead of "0.1".
      return fixed ? FixedPoint(a.d, decimals) : FromFloat(static_cast<float>(a.d));
    case K::Double:
      return fixed ? FixedPoint(a.d, decimals) : FromDouble(a.d);
  }
  return a.text;
}

// Parses "index[,alignment][:format]" (the text between the braces).
bool ParseItem(std::string_view inner, size_t& index, int& alignment, std::string_view& spec) {
  const char* p = inner.data();
  const char* end = p + inner.size();
  // from_chars skips no blanks, so "{ 0}" fails here while "{0 ,5}" parses.
  auto r = std::from_chars(p, end, index);
  if (r.ec != std::errc()) return false;
  p = r.ptr;
  while (p < end && *p == ' ') ++p;
  alignment = 0;
  if (p < end && *p == ',') {
    ++p;
    while (p < end && *p == ' ') ++p;
    auto a = std::from_chars(p, end, alignment);
    if (a.ec != std::errc() || std::abs(alignment) > kMaxAlignment) return false;
    p = a.ptr;
    while (p < end && *p == ' ') ++p;
  }
  spec = {};
  if (p < end && *p == ':') {
    spec = std::string_view(p + 1, static_cast<size_t>(end - p - 1));
    p = end;
  }
  return p == end;
}
}  // namespace

std::string FromDouble(double v) { return Shortest(v); }
std::string FromFloat(float v) { return Shortest(v); }

std::string FixedPoint(double v, int decimals) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  if (decimals < 0) decimals = 0;
  if (decimals > kMaxDecimals) decimals = kMaxDecimals;
  // to_chars rounds exact halves to even; a half is exact only when the expansion ends right
  // after the first dropped digit. Then one step away from zero makes it round away.
  if (ExactDecimalDigits(v) == decimals + 1) v = std::nextafter(v, v > 0 ? INFINITY : -INFINITY);
  // The largest double has 309 integer digits; with sign, point and decimals it still fits.
  std::string buf(static_cast<size_t>(320 + decimals), '\0');
  auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, decimals);
  buf.resize(static_cast<size_t>(res.ptr - buf.data()));
  return buf;
}

std::string FormatArgs(std::string_view format, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 16);
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    // Doubled braces are tested before items, so "{{0}}" comes out as "{0}" and no argument is
    // looked up.
    if ((c == '{' || c == '}') && i + 1 < format.size() && format[i + 1] == c) {
      out += c;
      ++i;
      continue;
    }
    if (c == '{') {
      size_t end = format.find('}', i);
      size_t index = 0;
      int alignment = 0;
      std::string_view spec;
      if (end != std::string_view::npos && ParseItem(format.substr(i + 1, end - i - 1), index, alignment, spec) &&
          index < args.size()) {
        std::string item = Apply(args[index], spec);
        size_t width = static_cast<size_t>(std::abs(alignment));
        size_t len = vd::utf8::Utf16Length(item);
        // The width is a minimum: "abc" with alignment 5 gets two blanks in front, and a longer
        // item is never cut.
        if (len < width && alignment > 0) out.append(width - len, ' ');
        out += item;
        if (len < width && alignment < 0) out.append(width - len, ' ');
        // Continue after the closing brace; braces inside the inserted text are not scanned again.
        i = end;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string FormatTexts(std::string_view format, const std::vector<std::string>& args) {
  std::vector<FormatArg> list(args.size());
  // The kind stays Text, so alignment applies but a number format has no effect.
  for (size_t i = 0; i < args.size(); ++i) list[i].text = args[i];
  return FormatArgs(format, list);
}

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return vd::AsciiLower(c); };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace ZV::Text
