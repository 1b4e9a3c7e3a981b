#pragma once
// Engine values as script values: vectors, the quaternion, colours and rectangles are plain
// tables with named number fields, {x=, y=, z=}, {r=, g=, b=, a=}, {x=, y=, width=, height=}.
//
// Rules:
// - A pushed value is a new table without a metatable; scripts may equally pass any table with
//   the fields (a table of a script-side vector class with its own metatable is read the same).
// - Fields are read raw (no __index), so reading an argument never runs script code.
// - Every field must be a number, except a colour's `a`, which is 1 when absent. A table with a
//   missing or non-number field does not convert ("Vector3 expected, got table").
// - Floats are stored as script floats; integers given by a script convert to floats.
#include <lua.hpp>

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "platform/core/math.h"
#include "platform/lua/convert.h"

namespace vd::lua {

// The script shape of one engine value: its name and its named float members in order. The
// last `kOptional` members take `kFallback` when a table leaves them out.
template <class T>
struct TableValue;

template <class T, size_t N>
using MemberList = std::array<std::pair<const char*, float T::*>, N>;

template <>
struct TableValue<vd::Vector2> {
  static constexpr const char* kName = "Vector2";
  static constexpr MemberList<vd::Vector2, 2> kMembers{{{"x", &vd::Vector2::x}, {"y", &vd::Vector2::y}}};
};
template <>
struct TableValue<vd::Vector3> {
  static constexpr const char* kName = "Vector3";
  static constexpr MemberList<vd::Vector3, 3> kMembers{
      {{"x", &vd::Vector3::x}, {"y", &vd::Vector3::y}, {"z", &vd::Vector3::z}}};
};
template <>
struct TableValue<vd::Vector4> {
  static constexpr const char* kName = "Vector4";
  static constexpr MemberList<vd::Vector4, 4> kMembers{
      {{"x", &vd::Vector4::x}, {"y", &vd::Vector4::y}, {"z", &vd::Vector4::z}, {"w", &vd::Vector4::w}}};
};
template <>
struct TableValue<vd::Quaternion> {
  static constexpr const char* kName = "Quaternion";
  static constexpr MemberList<vd::Quaternion, 4> kMembers{
      {{"x", &vd::Quaternion::x}, {"y", &vd::Quaternion::y}, {"z", &vd::Quaternion::z}, {"w", &vd::Quaternion::w}}};
};
template <>
struct TableValue<vd::Color> {
  static constexpr const char* kName = "Color";
  static constexpr MemberList<vd::Color, 4> kMembers{
      {{"r", &vd::Color::r}, {"g", &vd::Color::g}, {"b", &vd::Color::b}, {"a", &vd::Color::a}}};
  static constexpr size_t kOptional = 1;
  static constexpr float kFallback = 1.0f;
};
template <>
struct TableValue<vd::Rect> {
  static constexpr const char* kName = "Rect";
  static constexpr MemberList<vd::Rect, 4> kMembers{
      {{"x", &vd::Rect::x}, {"y", &vd::Rect::y}, {"width", &vd::Rect::width}, {"height", &vd::Rect::height}}};
};

namespace detail {
template <class T>
concept IsTableValue = requires { TableValue<T>::kMembers; };

template <class T>
constexpr size_t OptionalMembers() {
  if constexpr (requires { TableValue<T>::kOptional; })
    return TableValue<T>::kOptional;
  else
    return 0;
}

// Reads the raw number field `key` of the table at `idx` (absolute); a missing field takes
// `fallback` when one is given.
inline bool RawNumberField(lua_State* L, int idx, const char* key, float& out, const float* fallback) {
  lua_pushstring(L, key);
  int t = lua_rawget(L, idx);
  bool ok = t == LUA_TNUMBER;
  if (ok) {
    out = static_cast<float>(lua_tonumber(L, -1));
  } else if (t == LUA_TNIL && fallback) {
    out = *fallback;
    ok = true;
  }
  lua_pop(L, 1);
  return ok;
}
}  // namespace detail

template <class T>
struct Convert<T, std::enable_if_t<detail::IsTableValue<T>>> {
  using Type = T;
  using Shape = TableValue<T>;
  static constexpr size_t kCount = Shape::kMembers.size();
  static std::string Name() { return Shape::kName; }
  static int Match(lua_State* L, int idx) {
    T v;
    return TryGet(L, idx, v) ? 2 : 0;
  }
  static bool TryGet(lua_State* L, int idx, T& out) {
    if (lua_type(L, idx) != LUA_TTABLE) return false;
    idx = lua_absindex(L, idx);
    T v{};
    for (size_t i = 0; i < kCount; ++i) {
      const float* fallback = nullptr;
      if constexpr (detail::OptionalMembers<T>() > 0) {
        if (i >= kCount - detail::OptionalMembers<T>()) fallback = &Shape::kFallback;
      }
      const auto& [key, member] = Shape::kMembers[i];
      if (!detail::RawNumberField(L, idx, key, v.*member, fallback)) return false;
    }
    out = v;
    return true;
  }
  static void Push(lua_State* L, const T& v) {
    lua_createtable(L, 0, static_cast<int>(kCount));
    for (const auto& [key, member] : Shape::kMembers) {
      lua_pushnumber(L, static_cast<lua_Number>(v.*member));
      lua_setfield(L, -2, key);
    }
  }
};

}  // namespace vd::lua
