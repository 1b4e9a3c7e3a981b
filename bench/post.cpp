// Cost of the post-processing stack's chains on a 720 x 1280 frame, each against a baseline in the
// same run: a memcpy of the frame's bytes (goal: each chain at most 8x that).
// - BM_BloomGrey: the stack's chain with bloom and the grey screen, from the off-screen frame to a
//   target of the same size.
// - BM_CaptureBlur: the "ZVXBlur" capture blur at divider 2: the frame halved, then the horizontal
//   and vertical passes at half size.
// - BM_GreyOnly, BM_Fxaa: the compose pass with the grey screen alone and with FXAA alone (reported).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/core/engine.h"
#include "platform/render/raster.h"
#include "platform/render/render_texture.h"
#include "platform/render/shader.h"
#include "presentation/post_process_stack.h"
#include "presentation/system_shaders.h"

namespace {

constexpr int kW = 720, kH = 1280;
using vd::render::RenderTexture;

std::shared_ptr<RenderTexture> Frame() {
  auto rt = RenderTexture::Create(kW, kH);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> b(0, 255);
  // Blocks of colour with hard edges, like a scene with sprites.
  auto& px = rt->mutablePixels();
  for (int by = 0; by < kH; by += 16)
    for (int bx = 0; bx < kW; bx += 16) {
      const vd::Color32 c{static_cast<uint8_t>(b(rng)), static_cast<uint8_t>(b(rng)), static_cast<uint8_t>(b(rng)), 255};
      for (int y = by; y < by + 16; ++y)
        for (int x = bx; x < bx + 16; ++x) px[static_cast<size_t>(y) * kW + x] = c;
    }
  return rt;
}

void BM_MemcpyFrame(benchmark::State& state) {
  std::vector<vd::Color32> a(static_cast<size_t>(kW) * kH), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size() * sizeof(vd::Color32));
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(a.size() * sizeof(vd::Color32)));
}
BENCHMARK(BM_MemcpyFrame)->Unit(benchmark::kMicrosecond);

struct StackRig {
  StackRig(bool bloom, bool grey, bool fxaa) {
    vd::Engine::Reset();
    vd::render::RegisterPlatformShaders();
    ZV::Render::RegisterSystemShaders();
    auto* go = vd::SceneObject::Create("Main");
    go->AddComponent<vd::render::Camera>();
    stack = go->AddComponent<ZV::Render::PostProcessStack>();
    stack->fastBloom = bloom;
    stack->greyScreen = grey;
    stack->fxaa = fxaa;
    src = Frame();
    depth = RenderTexture::Create(kW, kH, 24);
    dest = RenderTexture::Create(kW, kH);
  }
  ZV::Render::PostProcessStack* stack;
  std::shared_ptr<RenderTexture> src, depth, dest;
};

void BM_BloomGrey(benchmark::State& state) {
  StackRig rig(true, true, false);
  for (auto _ : state) {
    rig.stack->Process(rig.src, rig.depth, rig.dest);
    benchmark::DoNotOptimize(rig.dest->pixels().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_BloomGrey)->Unit(benchmark::kMicrosecond);

// The grey screen alone: the compose pass without bloom (reported, to split the chain's cost).
void BM_GreyOnly(benchmark::State& state) {
  StackRig rig(false, true, false);
  for (auto _ : state) {
    rig.stack->Process(rig.src, rig.depth, rig.dest);
    benchmark::DoNotOptimize(rig.dest->pixels().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_GreyOnly)->Unit(benchmark::kMicrosecond);

void BM_Fxaa(benchmark::State& state) {
  StackRig rig(false, false, true);
  for (auto _ : state) {
    rig.stack->Process(rig.src, rig.depth, rig.dest);
    benchmark::DoNotOptimize(rig.dest->pixels().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_Fxaa)->Unit(benchmark::kMicrosecond);

// One bloom pass of "PostProcess" at its size in the chain (reported): 1 full to half, 2 half to
// an eighth, 3 an eighth to an eighth, 4 an eighth to a quarter.
void BM_BloomPass(benchmark::State& state) {
  const int pass = static_cast<int>(state.range(0));
  vd::Engine::Reset();
  vd::render::RegisterPlatformShaders();
  ZV::Render::RegisterSystemShaders();
  auto frame = Frame();
  const int div[5][2] = {{1, 1}, {1, 2}, {2, 8}, {8, 8}, {8, 4}};
  auto src = RenderTexture::Create(kW / div[pass][0], kH / div[pass][0]);
  vd::render::Blit(frame.get(), src.get());
  auto dst = RenderTexture::Create(kW / div[pass][1], kH / div[pass][1]);
  auto m = std::make_shared<vd::Material>(vd::Shader::Find(ZV::Render::shaders::kPostProcess), "post");
  m->SetVector("_MainTex_TexelSize", {1.0f / src->width(), 1.0f / src->height(), static_cast<float>(src->width()),
                                      static_cast<float>(src->height())});
  m->SetVector("_bloomParameter", {1, 0.95f, 1, 2});
  m->SetTexture("_Bloom1", dst);
  for (auto _ : state) {
    vd::render::Blit(src.get(), dst.get(), m.get(), pass);
    benchmark::DoNotOptimize(dst->pixels().data());
  }
  state.counters["pixels"] = static_cast<double>(dst->width()) * dst->height();
}
BENCHMARK(BM_BloomPass)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);

void BM_CaptureBlur(benchmark::State& state) {
  vd::Engine::Reset();
  vd::render::RegisterPlatformShaders();
  ZV::Render::RegisterSystemShaders();
  auto src = Frame();
  auto blur = std::make_shared<vd::Material>(vd::Shader::Find(ZV::Render::shaders::kBlur), "blur");
  blur->SetFloat("_blurParameter", 1.5f);
  blur->SetColor("_Color", {0.8f, 0.8f, 0.9f, 0.5f});
  blur->SetFloat("_Saturation", 0.7f);
  for (auto _ : state) {
    auto half = RenderTexture::GetTemporary(kW / 2, kH / 2);
    auto tmp = RenderTexture::GetTemporary(kW / 2, kH / 2);
    vd::render::Blit(src.get(), half.get());
    vd::render::Blit(half.get(), tmp.get(), blur.get(), 0);
    vd::render::Blit(tmp.get(), half.get(), blur.get(), 1);
    benchmark::DoNotOptimize(half->pixels().data());
    RenderTexture::ReleaseTemporary(tmp);
    RenderTexture::ReleaseTemporary(half);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_CaptureBlur)->Unit(benchmark::kMicrosecond);

}  // namespace
