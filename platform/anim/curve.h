#pragma once
// Curves: keyframes of (time, value, in-tangent, out-tangent) joined by cubic Hermite segments.
//
// - Between keys k0 and k1 the value is the Hermite cubic through (k0.time, k0.value) with slope
//   k0.outTangent and (k1.time, k1.value) with slope k1.inTangent. An infinite tangent on either
//   side makes the segment a step: it holds k0.value until k1.time.
// - Before the first key the pre-wrap applies, after the last key the post-wrap: Clamp holds the
//   end value, Loop repeats the keyed span, PingPong plays it forwards and backwards in turn.
// - Valid keys: at most kMaxKeys, times finite and strictly increasing, values finite, tangents
//   finite or infinite but never NaN. Bad keys make an empty curve (value 0 everywhere) and one
//   error line; the content tool refuses them (CheckCurveJson).
// - A non-finite time evaluates at the first key.
// - Evaluate keeps the index of the last segment used, so times that advance cost no search.
//   Main thread only (the cache is not shared across threads).
//
// JSON form (docs/motion.md): {"keys": [[time, value, inTangent, outTangent], ...],
//   "preWrap": "clamp" | "loop" | "pingPong", "postWrap": ...}; a tangent may be the text
//   "inf" or "-inf" (JSON has no infinities); missing wraps are "clamp".
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vd::anim {

struct Keyframe {
  float time = 0;
  float value = 0;
  float inTangent = 0;
  float outTangent = 0;
};

enum class CurveWrap : uint8_t { Clamp = 0, Loop = 1, PingPong = 2 };

class Curve {
 public:
  static constexpr size_t kMaxKeys = 1024;

  Curve() = default;
  // Keys as given; bad keys give an empty curve and one error line.
  explicit Curve(std::vector<Keyframe> keys, CurveWrap preWrap = CurveWrap::Clamp,
                 CurveWrap postWrap = CurveWrap::Clamp);

  // Why the keys are bad, or none when they are good.
  static std::optional<std::string> Check(std::span<const Keyframe> keys);
  // Replaces the keys; false (curve empty, one error line) when they are bad.
  bool SetKeys(std::vector<Keyframe> keys);
  const std::vector<Keyframe>& keys() const { return keys_; }
  size_t length() const { return keys_.size(); }
  CurveWrap preWrap() const { return preWrap_; }
  CurveWrap postWrap() const { return postWrap_; }
  void SetPreWrap(CurveWrap w) { preWrap_ = w; }
  void SetPostWrap(CurveWrap w) { postWrap_ = w; }

  float Evaluate(float time) const;

  // Reads the JSON form; a text that is not that form or holds bad keys gives an empty curve and one
  // error line naming `where`.
  static Curve FromJson(const nlohmann::json& j, std::string_view where = "curve");
  nlohmann::json ToJson() const;

 private:
  // One segment as a cubic in the local time u = time - t0: ((a u + b) u + c) u + d.
  struct Segment {
    float t0, t1, a, b, c, d;
  };
  void Build();
  float Wrap(float time) const;

  std::vector<Keyframe> keys_;
  std::vector<Segment> segments_;
  CurveWrap preWrap_ = CurveWrap::Clamp;
  CurveWrap postWrap_ = CurveWrap::Clamp;
  mutable uint32_t last_ = 0;
};

// The content tool's check of a curve's JSON form: why it is refused, or none.
std::optional<std::string> CheckCurveJson(const nlohmann::json& j);

// The plain Hermite value of one segment (the reference form; tests and benchmarks).
float HermiteSegment(const Keyframe& k0, const Keyframe& k1, float time);

}  // namespace vd::anim
