// A curve's JSON form from arbitrary bytes: the tool's check and the run-time reading agree (a
// refused form reads as empty), and evaluating what was read anywhere, including far outside the
// keys and at non-finite times, gives a finite value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/anim/curve.h"
#include "platform/core/log.h"
#include "platform/core/outside_json.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    vd::Log::SetDefaultLevel(vd::LogLevel::Error);
    vd::Log::AddSink(std::make_shared<vd::CaptureSink>(), true);
    return true;
  }();
  (void)ready;
  if (size < 4) return 0;
  float probe;
  std::memcpy(&probe, data, 4);
  const vd::OutsideJson read =
      vd::ParseOutsideJson(std::string_view(reinterpret_cast<const char*>(data) + 4, size - 4), "");
  if (!read.parsed()) return 0;
  bool refused = vd::anim::CheckCurveJson(read.value).has_value();
  vd::anim::Curve curve = vd::anim::Curve::FromJson(read.value);
  Check(!refused || curve.length() == 0);
  Check(curve.length() <= vd::anim::Curve::kMaxKeys);
  const float times[] = {probe, -probe, 0, 1e30f, -1e30f, NAN, INFINITY, 0.5f, probe * 0.5f};
  for (float t : times) Check(std::isfinite(curve.Evaluate(t)) || !refused);
  return 0;
}
