// Per-frame cost of running fades and the cost of a raycast click, against baselines in the same
// run: an empty frame, and a frame with the same number of plain per-frame hooks.
#include <benchmark/benchmark.h>

#include "platform/core/engine.h"
#include "platform/tween/tween.h"
#include "platform/ui/ui.h"

namespace {
constexpr int kCount = 1000;

struct Ticker : vd::Component {
  float a = 0;
  void Update() override { a += vd::Time::deltaTime(); }
};

void BM_EmptyFrame(benchmark::State& state) {
  vd::Engine::Reset();
  for (auto _ : state) vd::Engine::Get().StepFrame(1.0f / 60);
}
BENCHMARK(BM_EmptyFrame);

void BM_FrameWithUpdateHooks(benchmark::State& state) {
  vd::Engine::Reset();
  for (int i = 0; i < kCount; ++i) vd::SceneObject::Create()->AddComponent<Ticker>();
  for (auto _ : state) vd::Engine::Get().StepFrame(1.0f / 60);
}
BENCHMARK(BM_FrameWithUpdateHooks);

void BM_FrameWithFades(benchmark::State& state) {
  vd::Engine::Reset();
  std::vector<vd::ui::Image*> images;
  for (int i = 0; i < kCount; ++i) images.push_back(vd::SceneObject::Create()->AddComponent<vd::ui::Image>());
  std::vector<vd::tween::TweenHandle> fades;
  for (auto* img : images) fades.push_back(vd::tween::DOFade(img, 1, 1e9f));
  for (auto _ : state) vd::Engine::Get().StepFrame(1.0f / 60);
  for (auto& f : fades) f->Kill();
  vd::Engine::Get().StepFrame(1.0f / 60);
}
BENCHMARK(BM_FrameWithFades);

// A canvas with a grid of buttons, each with an image and a text label; one click at the last.
void BM_RaycastClick(benchmark::State& state) {
  vd::Engine::Reset();
  vd::Screen::SetResolution(1280, 720);
  auto* canvas = vd::SceneObject::Create("Canvas");
  canvas->AddComponent<vd::ui::Canvas>();
  int clicks = 0;
  for (int i = 0; i < state.range(0); ++i) {
    auto* go = vd::SceneObject::Create("B");
    go->transform()->SetParent(canvas->transform(), false);
    auto* rt = vd::ui::RectTransform::Of(go);
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({0, 0});
    rt->SetPivot({0, 0});
    rt->SetSizeDelta({30, 20});
    rt->SetAnchoredPosition({static_cast<float>(i % 40) * 32, static_cast<float>(i / 40) * 22});
    go->AddComponent<vd::ui::Image>();
    go->AddComponent<vd::ui::Button>()->onClick().AddListener([&] { ++clicks; });
    auto* label = vd::SceneObject::Create("Label");
    label->transform()->SetParent(go->transform(), false);
    label->AddComponent<vd::ui::Text>()->SetRaycastTarget(false);
  }
  int last = static_cast<int>(state.range(0)) - 1;
  vd::Vector2 at{static_cast<float>(last % 40) * 32 + 5, static_cast<float>(last / 40) * 22 + 5};
  for (auto _ : state) {
    vd::ui::EventSystem::PointerDown(at);
    vd::ui::EventSystem::PointerUp(at);
  }
  if (clicks != state.iterations()) state.SkipWithError("clicks lost");
}
BENCHMARK(BM_RaycastClick)->Arg(10)->Arg(100);

}  // namespace
