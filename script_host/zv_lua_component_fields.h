/*
 * Reads typed values out of JSON objects for the script components. Each reader first asks Find
 * for the key, then checks the type and range, and on a mismatch reports through Fail and returns
 * the fallback. An absent key and a JSON null both give the fallback without an error line, so
 * optional fields stay quiet. Nothing here changes the checker, so one instance can serve all
 * fields of an object.
 */
#pragma once
// Reading the script components' scene data: each malformed value keeps its default and logs
// one error line "<prefix> <what> (<where>)", where names the object.
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/core/math.h"

namespace ZV::Script {

class FieldCheck {
 public:
  FieldCheck(std::string prefix, std::string where) : prefix_(std::move(prefix)), where_(std::move(where)) {}

  // With prefix "[P]" and where "object 'Door'", a bad list gives "[P] m_cMethods is not a list
  // (object 'Door')".
  void Fail(const std::string& what) const { vd::Log::Error(prefix_ + " " + what + " (" + where_ + ")"); }

  std::string Text(const nlohmann::json& o, const char* key, std::string fallback) const {
    const nlohmann::json* v = Find(o, key);
    if (!v) return fallback;
    if (!v->is_string()) {
      Fail(std::string(key) + " is not a text");
      return fallback;
    }
    return v->get<std::string>();
  }
  bool Bool(const nlohmann::json& o, const char* key, bool fallback) const {
    const nlohmann::json* v = Find(o, key);
    if (!v) return fallback;
    if (!v->is_boolean()) {
      Fail(std::string(key) + " is not a boolean");
      return fallback;
    }
    return v->get<bool>();
  }
  int32_t Int(const nlohmann::json& o, const char* key, int32_t fallback) const {
    const nlohmann::json* v = Find(o, key);
    if (!v) return fallback;
    // The JSON library stores 3.0 as floating point, so it is refused although it is whole. The
    // bounds are compared in 64 bits before narrowing, so 2147483648 is reported instead of
    // wrapping.
    if (!v->is_number_integer() || v->get<int64_t>() < INT32_MIN || v->get<int64_t>() > INT32_MAX) {
      Fail(std::string(key) + " is not a 32-bit integer");
      return fallback;
    }
    return static_cast<int32_t>(v->get<int64_t>());
  }
  float Float(const nlohmann::json& o, const char* key, float fallback) const {
    const nlohmann::json* v = Find(o, key);
    if (!v) return fallback;
    float f = 0;
    if (!FiniteNumber(*v, f)) {
      Fail(std::string(key) + " is not a finite number");
      return fallback;
    }
    return f;
  }
  // Numbers may fill part of the array before it fails: {"x": 5} leaves 5 in the first element.
  // The result is therefore tested, and a failure gives the default vector.
  vd::Vector2 Vec2(const nlohmann::json& o, const char* key) const {
    float xy[2] = {0, 0};
    return Numbers(o, key, xy) ? vd::Vector2{xy[0], xy[1]} : vd::Vector2{};
  }
  vd::Vector3 Vec3(const nlohmann::json& o, const char* key) const {
    float xyz[3] = {0, 0, 0};
    return Numbers(o, key, xyz) ? vd::Vector3{xyz[0], xyz[1], xyz[2]} : vd::Vector3{};
  }
  // An enumeration value given by name or number; names[i] is value i.
  int Enum(const nlohmann::json& o, const char* key, std::span<const char* const> names, int fallback) const {
    const nlohmann::json* v = Find(o, key);
    if (!v) return fallback;
    if (std::optional<int> e = EnumValue(*v, names)) return *e;
    Fail(std::string(key) + " holds an unknown value " + v->dump());
    return fallback;
  }
  // A list of enumeration values; unknown ones are left out, one line each. Names may be empty
  // for numbers that name nothing.
  std::vector<int> EnumList(const nlohmann::json& o, const char* key, std::span<const char* const> names) const {
    std::vector<int> out;
    const nlohmann::json* v = Find(o, key);
    if (!v) return out;
    if (!v->is_array()) {
      Fail(std::string(key) + " is not a list");
      return out;
    }
    // Order and duplicates are kept, and one bad element does not discard the rest.
    for (const nlohmann::json& e : *v) {
      if (std::optional<int> value = EnumValue(e, names))
        out.push_back(*value);
      else
        Fail(std::string(key) + " holds an unknown value " + e.dump());
    }
    return out;
  }

 private:
  // The pointer refers into o and is valid only while o lives unchanged. If o is not an object,
  // every key counts as absent.
  static const nlohmann::json* Find(const nlohmann::json& o, const char* key) {
    if (!o.is_object()) return nullptr;
    auto it = o.find(key);
    return it == o.end() || it->is_null() ? nullptr : &*it;
  }
  // Integers are accepted too. The range is checked as a double because converting a value beyond
  // the float range is undefined; 1e39 is finite as a double but is refused. out is written only
  // on success.
  static bool FiniteNumber(const nlohmann::json& v, float& out) {
    if (!v.is_number()) return false;
    const double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > 3.4028234663852886e38) return false;
    out = static_cast<float>(d);
    return true;
  }
  template <size_t N>
  bool Numbers(const nlohmann::json& o, const char* key, float (&out)[N]) const {
    const nlohmann::json* v = Find(o, key);
    if (!v) return false;
    static constexpr const char* kNames[] = {"x", "y", "z"};
    // An array must have exactly N elements, while an object is read by key and may hold others.
    // The loop stops at the first bad element, so there is one error line per field. N must not
    // exceed 3, the length of kNames.
    bool ok = (v->is_array() && v->size() == N) || v->is_object();
    for (size_t i = 0; ok && i < N; ++i) {
      const nlohmann::json* e = v->is_array() ? &(*v)[i] : Find(*v, kNames[i]);
      ok = e && FiniteNumber(*e, out[i]);
    }
    if (!ok) Fail(std::string(key) + " is not " + std::to_string(N) + " finite numbers");
    return ok;
  }
  // With the names "Start" and "Update", both 1 and "Update" give 1, while 2, "update" and the
  // text "1" give nothing. Entries of names must not be null, since their first character is read.
  static std::optional<int> EnumValue(const nlohmann::json& v, std::span<const char* const> names) {
    if (v.is_number_integer()) {
      const int64_t n = v.get<int64_t>();
      if (n >= 0 && n < static_cast<int64_t>(names.size()) && names[static_cast<size_t>(n)][0] != '\0')
        return static_cast<int>(n);
      return std::nullopt;
    }
    if (v.is_string()) {
      const std::string s = v.get<std::string>();
      for (size_t i = 0; i < names.size(); ++i)
        if (names[i][0] != '\0' && s == names[i]) return static_cast<int>(i);
    }
    return std::nullopt;
  }

  std::string prefix_;
  std::string where_;
};

}  // namespace ZV::Script
