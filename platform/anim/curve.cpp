/*
 * Turns keyframes into cubic segments once and evaluates them cheaply afterwards. Keys come in
 * through SetKeys or, as JSON, through Parse; both run Curve::Check before Build computes one
 * polynomial per pair of neighbouring keys. Evaluate brings a time outside the keys back into
 * range with Wrap, finds its segment and computes the polynomial. Bad keys give an empty curve and
 * a log line, not an exception. segments_ must always be rebuilt when keys_ changes, since
 * Evaluate reads both.
 */
#include "platform/anim/curve.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/core/log.h"

namespace vd::anim {

namespace {

const char* WrapName(CurveWrap w) {
  switch (w) {
    case CurveWrap::Loop:
      return "loop";
    case CurveWrap::PingPong:
      return "pingPong";
    case CurveWrap::Clamp:
      break;
  }
  return "clamp";
}

std::optional<CurveWrap> WrapFromJson(const nlohmann::json& j, const char* key, std::string* reason) {
  // A missing wrap is valid and means clamp; a present one with another value or type refuses the
  // curve.
  if (!j.contains(key)) return CurveWrap::Clamp;
  const auto& v = j[key];
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (s == "clamp") return CurveWrap::Clamp;
    if (s == "loop") return CurveWrap::Loop;
    if (s == "pingPong") return CurveWrap::PingPong;
  }
  *reason = std::string("\"") + key + "\" is not \"clamp\", \"loop\" or \"pingPong\"";
  return std::nullopt;
}

// A number of the JSON form; tangents may also be "inf" / "-inf".
bool ReadNumber(const nlohmann::json& v, bool tangent, float* out) {
  if (v.is_number()) {
    // A number such as 1e39 becomes NAN here and is still accepted as a number; Curve::Check then
    // refuses the key with a clearer reason.
    double d = v.get<double>();
    // Out of the float range counts as not finite (and the cast would be undefined).
    *out = std::fabs(d) <= FLT_MAX ? float(d) : NAN;
    return true;
  }
  if (tangent && v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (s == "inf") return *out = INFINITY, true;
    if (s == "-inf") return *out = -INFINITY, true;
  }
  return false;
}

// Keys and wraps of the JSON form, or the reason it is refused.
std::optional<std::string> Parse(const nlohmann::json& j, std::vector<Keyframe>* keys, CurveWrap* pre,
                                 CurveWrap* post) {
  if (!j.is_object()) return "not an object";
  if (!j.contains("keys") || !j["keys"].is_array()) return "no \"keys\" array";
  const auto& arr = j["keys"];
  // The count is tested before the reserve, so an oversized array costs no memory for keys.
  if (arr.size() > Curve::kMaxKeys)
    return std::to_string(arr.size()) + " keys, more than " + std::to_string(Curve::kMaxKeys);
  keys->clear();
  keys->reserve(arr.size());
  for (size_t i = 0; i < arr.size(); ++i) {
    const auto& k = arr[i];
    Keyframe key;
    if (!k.is_array() || k.size() != 4 || !ReadNumber(k[0], false, &key.time) ||
        !ReadNumber(k[1], false, &key.value) || !ReadNumber(k[2], true, &key.inTangent) ||
        !ReadNumber(k[3], true, &key.outTangent))
      return "key " + std::to_string(i) + " is not [time, value, inTangent, outTangent]";
    keys->push_back(key);
  }
  std::string reason;
  auto p = WrapFromJson(j, "preWrap", &reason);
  if (!p) return reason;
  auto q = WrapFromJson(j, "postWrap", &reason);
  if (!q) return reason;
  *pre = *p;
  *post = *q;
  if (auto bad = Curve::Check(*keys)) return bad;
  return std::nullopt;
}

}  // namespace

// Computes one segment straight from its two keys, which must have different times. Tangents are
// slopes per unit of time, hence the factor dt. With keys (0, 0) and (2, 10) and flat tangents,
// time 1 gives s = 0.5, h01 = 0.5 and the value 5. An infinite tangent on either facing side makes
// a step that holds the first value.
float HermiteSegment(const Keyframe& k0, const Keyframe& k1, float time) {
  float dt = k1.time - k0.time;
  if (std::isinf(k0.outTangent) || std::isinf(k1.inTangent)) return k0.value;
  float s = (time - k0.time) / dt;
  float s2 = s * s, s3 = s2 * s;
  float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
  return h00 * k0.value + h10 * dt * k0.outTangent + h01 * k1.value + h11 * dt * k1.inTangent;
}

Curve::Curve(std::vector<Keyframe> keys, CurveWrap preWrap, CurveWrap postWrap)
    : preWrap_(preWrap), postWrap_(postWrap) {
  SetKeys(std::move(keys));
}

std::optional<std::string> Curve::Check(std::span<const Keyframe> keys) {
  if (keys.size() > kMaxKeys)
    return std::to_string(keys.size()) + " keys, more than " + std::to_string(kMaxKeys);
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto& k = keys[i];
    // Tangents may be infinite, since that marks a step, but not NaN; times and values must be
    // finite.
    if (!std::isfinite(k.time) || !std::isfinite(k.value) || std::isnan(k.inTangent) || std::isnan(k.outTangent))
      return "key " + std::to_string(i) + " has a number that is not finite";
    // Times must rise strictly: two equal times would make dt zero in Build and divide by it.
    if (i > 0 && !(k.time > keys[i - 1].time)) return "key " + std::to_string(i) + " is not after the key before it";
  }
  return std::nullopt;
}

bool Curve::SetKeys(std::vector<Keyframe> keys) {
  // The remembered segment belongs to the old keys, so it is forgotten whether or not the new ones
  // are accepted.
  last_ = 0;
  if (auto bad = Check(keys)) {
    Log::Error("[Curve] bad keys, the curve is empty: " + *bad);
    keys_.clear();
    segments_.clear();
    return false;
  }
  keys_ = std::move(keys);
  Build();
  return true;
}

void Curve::Build() {
  segments_.clear();
  // One key makes no segment; Evaluate then answers that key's value for any time.
  if (keys_.size() < 2) return;
  segments_.reserve(keys_.size() - 1);
  for (size_t i = 0; i + 1 < keys_.size(); ++i) {
    const Keyframe& k0 = keys_[i];
    const Keyframe& k1 = keys_[i + 1];
    Segment s{k0.time, k1.time, 0, 0, 0, k0.value};
    // For a step the three higher coefficients stay zero, so the polynomial is the constant
    // k0.value.
    if (!std::isinf(k0.outTangent) && !std::isinf(k1.inTangent)) {
      // The Hermite form expanded in u = time - t0.
      double dt = double(k1.time) - k0.time;
      double slope = (double(k1.value) - k0.value) / dt;
      double m0 = k0.outTangent, m1 = k1.inTangent;
      // For keys (0, 0) and (2, 10) with flat tangents, dt is 2 and slope 5, so c = 0, b = 15 / 2
      // = 7.5 and a = -10 / 4 = -2.5. At u = 1 that gives 5, as HermiteSegment does.
      s.c = float(m0);
      s.b = float((3 * slope - 2 * m0 - m1) / dt);
      s.a = float((m0 + m1 - 2 * slope) / (dt * dt));
    }
    segments_.push_back(s);
  }
}

float Curve::Wrap(float time) const {
  float t0 = keys_.front().time, tn = keys_.back().time;
  bool before = time < t0;
  CurveWrap w = before ? preWrap_ : postWrap_;
  double span = double(tn) - t0;
  double x = double(time) - t0;
  switch (w) {
    case CurveWrap::Clamp:
      return before ? t0 : tn;
    case CurveWrap::Loop: {
      double m = std::fmod(x, span);
      // fmod keeps the sign of its first argument, so times before the first key need one period
      // added.
      if (m < 0) m += span;
      return float(t0 + m);
    }
    case CurveWrap::PingPong: {
      double m = std::fmod(x, 2 * span);
      if (m < 0) m += 2 * span;
      if (m > span) m = 2 * span - m;
      return float(t0 + m);
    }
  }
  return t0;
}

float Curve::Evaluate(float time) const {
  if (segments_.empty()) return keys_.empty() ? 0.0f : keys_.front().value;
  // NaN and both infinities answer the first key's value, whatever the wraps say, since no
  // remainder or segment could be found for them.
  if (!std::isfinite(time)) return keys_.front().value;
  if (time < segments_.front().t0 || time > segments_.back().t1) {
    time = Wrap(time);
    // A time wrapped onto an end, or rounded past it, answers that key's exact value. This also
    // gives clamped times their result.
    if (time <= segments_.front().t0) return keys_.front().value;
    if (time >= segments_.back().t1) return keys_.back().value;
  }
  uint32_t n = uint32_t(segments_.size());
  // Playback mostly moves forward, so the last segment used is tried first, then the one after it,
  // and only then a binary search.
  uint32_t i = last_ < n ? last_ : 0;
  if (!(time >= segments_[i].t0 && time < segments_[i].t1)) {
    if (i + 1 < n && time >= segments_[i + 1].t0 && time < segments_[i + 1].t1) {
      ++i;
    } else {
      // The last segment whose start is at or before the time.
      auto it = std::upper_bound(segments_.begin(), segments_.end(), time,
                                 [](float t, const Segment& s) { return t < s.t0; });
      i = uint32_t(std::max<ptrdiff_t>(0, (it - segments_.begin()) - 1));
      // Segments include their start but not their end, so the last key's own time lies in none of
      // them. Without this a final step would hold the value before it.
      if (time >= segments_[i].t1) return keys_.back().value;  // the very end of the last segment
    }
    last_ = i;
  }
  const Segment& s = segments_[i];
  float u = time - s.t0;
  return ((s.a * u + s.b) * u + s.c) * u + s.d;
}

Curve Curve::FromJson(const nlohmann::json& j, std::string_view where) {
  Curve c;
  std::vector<Keyframe> keys;
  CurveWrap pre = CurveWrap::Clamp, post = CurveWrap::Clamp;
  if (auto bad = Parse(j, &keys, &pre, &post)) {
    Log::Error("[Curve] " + std::string(where) + " is empty: " + *bad);
    return c;
  }
  c.preWrap_ = pre;
  c.postWrap_ = post;
  // Parse has already checked the keys, so they are stored directly and only Build is needed.
  c.keys_ = std::move(keys);
  c.Build();
  return c;
}

nlohmann::json Curve::ToJson() const {
  auto tangent = [](float t) -> nlohmann::json {
    // JSON has no infinite numbers, so step tangents are written as the texts that ReadNumber
    // accepts.
    if (std::isinf(t)) return t > 0 ? "inf" : "-inf";
    return t;
  };
  nlohmann::json keys = nlohmann::json::array();
  for (const auto& k : keys_) keys.push_back({k.time, k.value, tangent(k.inTangent), tangent(k.outTangent)});
  return {{"keys", keys}, {"preWrap", WrapName(preWrap_)}, {"postWrap", WrapName(postWrap_)}};
}

// Runs the same Parse as FromJson and drops its results, so a curve that passes here is also one
// that FromJson loads.
std::optional<std::string> CheckCurveJson(const nlohmann::json& j) {
  std::vector<Keyframe> keys;
  CurveWrap pre, post;
  return Parse(j, &keys, &pre, &post);
}

}  // namespace vd::anim
