/*
 * Walks a data asset's JSON depth first and gives the first fault found with its path, such as
 * "fields.moves[2].speed", then test-reads the whole asset if its class is the motion controller.
 */
#include "platform/anim/asset_check.h"

#include "platform/anim/curve.h"
#include "platform/anim/state_animator.h"

namespace vd::anim {

namespace {
std::optional<std::string> CheckCurves(const nlohmann::json& j, const std::string& where, int depth) {
  if (depth > 64) return where + ": nested too deeply";
  if (j.is_object()) {
    // An object with "keys" is judged as a curve and not searched further, so nothing nested
    // inside it is checked separately.
    if (j.contains("keys")) {
      if (auto bad = CheckCurveJson(j)) return "curve " + where + ": " + *bad;
      return std::nullopt;
    }
    for (const auto& [k, v] : j.items())
      if (auto bad = CheckCurves(v, where + "." + k, depth + 1)) return bad;
  } else if (j.is_array()) {
    for (size_t i = 0; i < j.size(); ++i)
      if (auto bad = CheckCurves(j[i], where + "[" + std::to_string(i) + "]", depth + 1)) return bad;
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::string> CheckDataAsset(const std::string& className, const nlohmann::json& fields) {
  if (auto bad = CheckCurves(fields, "fields", 0)) return bad;
  if (className == MotionController::kClassName) {
    std::string reason;
    if (!MotionController::Read(fields, &reason)) return "controller: " + reason;
  }
  return std::nullopt;
}

}  // namespace vd::anim
