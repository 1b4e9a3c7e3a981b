/*
 * Turns JSON values into typed fields and creates components by name. A lookup goes through Has
 * and a strict type check, and a missing or unsuitable value gives the caller's fallback instead
 * of an error. Create finds the factory registered for a name and hands it a reader over the
 * fields. A reader holds a reference to the JSON, which must outlive it.
 */
#include "platform/core/fields.h"

#include <nlohmann/json.hpp>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "platform/core/log.h"
#include "platform/core/scene.h"

namespace vd {

bool FieldReader::Bool(std::string_view key, bool fallback) const {
  if (!Has(key)) return fallback;
  const auto& v = j_.at(std::string(key));
  if (v.is_boolean()) return v.get<bool>();
  // Integers count as booleans, 0 being false and others true; a float such as 1.0 or a string
  // gives the fallback.
  if (v.is_number_integer()) return v.get<int64_t>() != 0;
  return fallback;
}
namespace {
// Numbers of a scene file that an int cannot hold read as the fallback (converting them would be
// undefined).
bool IntOf(const nlohmann::json& v, int* out) {
  // Must be tested first: is_number_integer is also true for unsigned values, and one above the
  // int64_t range would turn negative when read as int64_t. 3000000000 is refused here.
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int>::max())) return false;
    *out = static_cast<int>(u);
    return true;
  }
  if (v.is_number_integer()) {
    const int64_t i = v.get<int64_t>();
    if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) return false;
    *out = static_cast<int>(i);
    return true;
  }
  // 2.9 reads as 2 and -2.9 as -2. At the upper edge 2147483647.5 still gives 2147483647, while
  // 2147483648.0 is refused.
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Truncated towards zero, as the conversion does; -2147483648.9 still truncates into range.
    if (!std::isfinite(d) || d <= static_cast<double>(std::numeric_limits<int>::min()) - 1.0 ||
        d >= static_cast<double>(std::numeric_limits<int>::max()) + 1.0)
      return false;
    *out = static_cast<int>(d);
    return true;
  }
  return false;
}
// A number beyond a float's range reads as an infinity of its sign (the components that take
// floats refuse what is not finite, with their own line).
bool FloatOf(const nlohmann::json& v, float* out) {
  if (!v.is_number()) return false;
  const double d = v.get<double>();
  // Tested before the cast, because converting a double outside float's range is undefined. 1e39
  // becomes plus infinity, -1e39 minus infinity.
  if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
    *out = std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(d > 0 ? 1 : -1));
  else
    *out = static_cast<float>(d);
  return true;
}
}  // namespace
int FieldReader::Int(std::string_view key, int fallback) const {
  if (!Has(key)) return fallback;
  int out = fallback;
  return IntOf(j_.at(std::string(key)), &out) ? out : fallback;
}
float FieldReader::Float(std::string_view key, float fallback) const {
  if (!Has(key)) return fallback;
  float out = fallback;
  return FloatOf(j_.at(std::string(key)), &out) ? out : fallback;
}
std::string FieldReader::String(std::string_view key, std::string fallback) const {
  if (!Has(key)) return fallback;
  const auto& v = j_.at(std::string(key));
  return v.is_string() ? v.get<std::string>() : fallback;
}
namespace {
// The length must match exactly. On failure out may be partly written, so callers use it only when
// this returns true.
bool Floats(const nlohmann::json& v, float* out, size_t n) {
  if (!v.is_array() || v.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!FloatOf(v[i], &out[i])) return false;
  }
  return true;
}
}  // namespace
Vector2 FieldReader::Vec2(std::string_view key, Vector2 fallback) const {
  float f[2];
  return Has(key) && Floats(j_.at(std::string(key)), f, 2) ? Vector2{f[0], f[1]} : fallback;
}
Vector3 FieldReader::Vec3(std::string_view key, Vector3 fallback) const {
  float f[3];
  return Has(key) && Floats(j_.at(std::string(key)), f, 3) ? Vector3{f[0], f[1], f[2]} : fallback;
}
Color FieldReader::Col(std::string_view key, Color fallback) const {
  float f[4];
  if (!Has(key)) return fallback;
  const auto& v = j_.at(std::string(key));
  if (Floats(v, f, 4)) return {f[0], f[1], f[2], f[3]};
  // Three numbers mean an opaque colour: [1, 0.5, 0] gets alpha 1.
  if (Floats(v, f, 3)) return {f[0], f[1], f[2], 1};
  return fallback;
}
// Returns a reference into the JSON or to the static null, so the result must not be kept longer
// than the document.
const nlohmann::json& FieldReader::Raw(std::string_view key) const {
  static const nlohmann::json null;
  return Has(key) ? j_.at(std::string(key)) : null;
}

namespace {
std::unordered_map<std::string, ComponentTypes::Factory>& Factories() {
  static std::unordered_map<std::string, ComponentTypes::Factory> f;
  return f;
}
}  // namespace
// Registering a name again replaces its earlier factory.
void ComponentTypes::RegisterFactory(std::string name, Factory factory) { Factories()[std::move(name)] = std::move(factory); }
bool ComponentTypes::Has(std::string_view name) { return Factories().count(std::string(name)) > 0; }
Component* ComponentTypes::Create(std::string_view name, SceneObject& go, const nlohmann::json& fields) {
  auto it = Factories().find(std::string(name));
  if (it == Factories().end()) {
    Log::Error("[Scene] unknown component type \"" + std::string(name) + "\" on " + go.name());
    return nullptr;
  }
  static const nlohmann::json empty = nlohmann::json::object();
  // Fields that are not an object are read as an empty one, so lookups give their fallbacks. The
  // empty object is static because the reader stores only a reference.
  FieldReader reader(fields.is_object() ? fields : empty);
  return it->second(go, reader);
}

}  // namespace vd
