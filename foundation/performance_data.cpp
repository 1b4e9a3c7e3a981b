/*
 * Builds the two tuning objects from text resources. Each Load starts from an object holding the
 * in-class defaults, has Fields fetch and check the JSON, then passes the result to one Read per
 * member, which overwrites the member when the value has a fitting type. A null from Fields makes
 * every Read return at once, so the defaults survive a missing or malformed resource.
 */
#include "foundation/performance_data.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "foundation/debug.h"
#include "platform/core/log.h"
#include "platform/core/outside_json.h"
#include "platform/core/resources.h"

namespace ZV::Performance {

namespace {

// The "fields" object of the resource, or null when there is none.
nlohmann::json Fields(std::string_view resourceName) {
  auto asset = vd::Resources::Load<vd::TextAsset>(resourceName);
  if (!asset) {
    vd::Log::Warning("[PerformanceManager] no built-in " + std::string(resourceName) + "; using the defaults");
    return nullptr;
  }
  vd::OutsideJson parsed = vd::ParseOutsideJson(asset->text(), "[PerformanceManager] " + std::string(resourceName));
  if (parsed.fault == vd::OutsideJsonFault::TooDeep) return nullptr;  // logged; the defaults stay
  nlohmann::json doc = std::move(parsed.value);
  // The order matters: indexing by key throws on a document that is, say, an array, so the object
  // test comes first. Parse faults other than TooDeep also reach this test, with whatever value
  // they left.
  if (!doc.is_object() || !doc.contains("fields") || !doc["fields"].is_object()) {
    Debug::LogErrorFormat("[PerformanceManager] {0} is not a data asset; using the defaults", resourceName);
    return nullptr;
  }
  return doc["fields"];
}

// The member's type picks the overload, so changing that type also changes which JSON values are
// accepted. An explicit null counts as present and is logged.
void Read(const nlohmann::json& fields, std::string_view asset, const char* name, bool& out) {
  if (fields.is_null() || !fields.contains(name)) return;
  const auto& v = fields[name];
  if (v.is_boolean()) out = v.get<bool>();
  else Debug::LogErrorFormat("[PerformanceManager] {0}.{1} is not a flag; using the default", asset, name);
}

void Read(const nlohmann::json& fields, std::string_view asset, const char* name, int32_t& out) {
  if (fields.is_null() || !fields.contains(name)) return;
  const auto& v = fields[name];
  // The range is checked in 64 bits before narrowing: 3000000000 is refused rather than wrapped.
  // 60.0 is refused too, since a number with a decimal point is not parsed as an integer.
  if (v.is_number_integer() && v.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
      v.get<int64_t>() <= std::numeric_limits<int32_t>::max())
    out = static_cast<int32_t>(v.get<int64_t>());
  else Debug::LogErrorFormat("[PerformanceManager] {0}.{1} is not a 32-bit integer; using the default", asset, name);
}

void Read(const nlohmann::json& fields, std::string_view asset, const char* name, float& out) {
  if (fields.is_null() || !fields.contains(name)) return;
  const auto& v = fields[name];
  // Integers pass as well, so 120 and 120.0 give the same setting.
  if (v.is_number()) out = v.get<float>();
  else Debug::LogErrorFormat("[PerformanceManager] {0}.{1} is not a number; using the default", asset, name);
}

}  // namespace

ZVPowerSaveData ZVPowerSaveData::Load(std::string_view resourceName) {
  ZVPowerSaveData d;
  const auto f = Fields(resourceName);
  Read(f, resourceName, "m_Enable", d.m_Enable);
  Read(f, resourceName, "m_TriggerTime", d.m_TriggerTime);
  Read(f, resourceName, "m_ScreenBrightness", d.m_ScreenBrightness);
  Read(f, resourceName, "m_FrameRate", d.m_FrameRate);
  return d;
}

ZVResourceData ZVResourceData::Load(std::string_view resourceName) {
  ZVResourceData d;
  const auto f = Fields(resourceName);
  Read(f, resourceName, "m_MainCacheCapacity", d.m_MainCacheCapacity);
  Read(f, resourceName, "m_AssetExpireTime", d.m_AssetExpireTime);
  Read(f, resourceName, "m_AssetShrinkInterval", d.m_AssetShrinkInterval);
  Read(f, resourceName, "m_AutoShrinkPool", d.m_AutoShrinkPool);
  Read(f, resourceName, "m_PoolShrinkInterval", d.m_PoolShrinkInterval);
  Read(f, resourceName, "m_PoolExpireTime", d.m_PoolExpireTime);
  Read(f, resourceName, "m_ShrinkPercentage", d.m_ShrinkPercentage);
  return d;
}

}  // namespace ZV::Performance
