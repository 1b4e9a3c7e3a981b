// Curve evaluation against a plain Hermite loop over the same segments given directly (no search,
// no wrap), and the frame of many curve animators, in the same run.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "foundation/update_driver.h"
#include "platform/anim/curve.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "presentation/zv_animator.h"

namespace {

constexpr int kCurves = 10000;
constexpr int kFrames = 64;  // frames of advancing times, played in turn
constexpr float kFrameTime = 1.0f / 60;

struct CurveSet {
  std::vector<vd::anim::Curve> curves;
  std::vector<float> offsets;  // each curve's time at frame 0
  // For the baseline: per frame and curve, the segment's keys and the time inside it.
  std::vector<const vd::anim::Keyframe*> segment;
  std::vector<float> times;

  CurveSet() {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0, 1);
    for (int c = 0; c < kCurves; ++c) {
      int n = 2 + c % 15;  // 2 to 16 keys
      std::vector<vd::anim::Keyframe> keys;
      float t = 0;
      for (int k = 0; k < n; ++k) {
        keys.push_back({t, unit(random) * 10, unit(random) * 4 - 2, unit(random) * 4 - 2});
        t += 0.1f + unit(random) * 0.4f;
      }
      curves.emplace_back(std::move(keys));
      offsets.push_back(unit(random) * curves.back().keys().back().time * 0.5f);
    }
    // Times stay inside each curve's keyed span so that both sides do the same work.
    for (int f = 0; f < kFrames; ++f)
      for (int c = 0; c < kCurves; ++c) {
        const auto& keys = curves[c].keys();
        float span = keys.back().time;
        float time = std::fmod(offsets[c] + f * kFrameTime, span);
        size_t i = 0;
        while (i + 2 < keys.size() && keys[i + 1].time <= time) ++i;
        segment.push_back(&keys[i]);
        times.push_back(time);
      }
  }
};

CurveSet& Set() {
  static CurveSet s;
  return s;
}

void BM_PlainHermiteLoop(benchmark::State& state) {
  auto& s = Set();
  int frame = 0;
  for (auto _ : state) {
    const auto* seg = &s.segment[size_t(frame) * kCurves];
    const float* t = &s.times[size_t(frame) * kCurves];
    float sum = 0;
    for (int c = 0; c < kCurves; ++c) sum += vd::anim::HermiteSegment(seg[c][0], seg[c][1], t[c]);
    benchmark::DoNotOptimize(sum);
    frame = (frame + 1) % kFrames;
  }
  state.SetItemsProcessed(state.iterations() * kCurves);
}
BENCHMARK(BM_PlainHermiteLoop);

void BM_CurveEvaluate(benchmark::State& state) {
  auto& s = Set();
  int frame = 0;
  for (auto _ : state) {
    const float* t = &s.times[size_t(frame) * kCurves];
    float sum = 0;
    for (int c = 0; c < kCurves; ++c) sum += s.curves[c].Evaluate(t[c]);
    benchmark::DoNotOptimize(sum);
    frame = (frame + 1) % kFrames;
  }
  state.SetItemsProcessed(state.iterations() * kCurves);
}
BENCHMARK(BM_CurveEvaluate);

// An empty frame, the baseline of the animators' frame.
void BM_EmptyFrame(benchmark::State& state) {
  {
    vd::ScopedLogCapture quiet;  // the reset says that it destroyed the last driver
    vd::Engine::Reset();
  }
  ZV::Driver::ZVUpdateDriver::ResetForTests();
  ZV::Driver::ZVUpdateDriver::Instance();
  for (auto _ : state) vd::Engine::Get().StepFrame(kFrameTime);
}
BENCHMARK(BM_EmptyFrame);

// 1,000 animators of 10 slots each (position, rotation and scale on the object and two children).
void BM_FrameOf1000Animators(benchmark::State& state) {
  using namespace ZV::Animation;
  {
    vd::ScopedLogCapture quiet;  // the reset says that it destroyed the last driver
    vd::Engine::Reset();
  }
  ZV::Driver::ZVUpdateDriver::ResetForTests();
  ZV::Driver::ZVUpdateDriver::Instance();
  RegisterAnimatorTypes();
  auto curve = [](float a) {
    return nlohmann::json{{"keys", {{0, 0, a, a}, {0.5, a, 0, 0}, {1, 0, -a, -a}}}};
  };
  const char* props[] = {"m_LocalPosition.x", "m_LocalPosition.y", "localEulerAnglesRaw.z", "m_LocalScale.x",
                         "m_LocalScale.y"};
  nlohmann::json slots = nlohmann::json::array();
  for (int i = 0; i < 10; ++i)
    slots.push_back({{"path", i < 5 ? "A" : "A/B"}, {"property", props[i % 5]}, {"type", "vd.Transform"},
                     {"curve", curve(1.0f + i)}});
  auto data = std::dynamic_pointer_cast<ZVAnimatorData>(vd::DataAssetTypes::Make(
      "bench", ZVAnimatorData::kClassName, {{"animatorData", slots}, {"length", 1}, {"mode", 2}}));
  for (int i = 0; i < 1000; ++i) {
    auto* go = vd::SceneObject::Create("Anim");
    auto* a = vd::SceneObject::Create("A");
    a->transform()->SetParent(go->transform(), false);
    vd::SceneObject::Create("B")->transform()->SetParent(a->transform(), false);
    auto* animator = go->AddComponent<ZVAnimator>();
    animator->randomOffset = 1;
    animator->ApplyNewAnimatorData(data);
  }
  for (auto _ : state) vd::Engine::Get().StepFrame(kFrameTime);
}
BENCHMARK(BM_FrameOf1000Animators);

}  // namespace
