#pragma once
// The content tool's checks of motion data in data assets: every JSON object with a "keys" member
// anywhere in a data asset's fields is a curve and must be a good one (platform/anim/curve.h);
// a "vd.MotionController" must be a controller that reads whole (platform/anim/state_animator.h).
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vd::anim {

// Why the data asset is refused, or none.
std::optional<std::string> CheckDataAsset(const std::string& className, const nlohmann::json& fields);

}  // namespace vd::anim
