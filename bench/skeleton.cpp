// A frame of 100 skeletons of 30 bones over one skeleton data, each playing angle, position and
// scale keys on every bone (half of them mixing into a second clip): the state's update and apply and
// the world transforms, against a plain loop that builds the same bone matrices from local values
// computed beforehand. Counters: heap allocations per frame after warm-up, and bytes per skeleton
// (skeleton and animation state, warmed up).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/skeleton/animation_state.h"
#include "platform/skeleton/skeleton.h"

namespace {
// Running totals that deletes never subtract from, so callers take a reading before and after a
// stretch of work and use the difference. Relaxed order is enough because only the sums matter.
std::atomic<long> g_allocs{0};
std::atomic<long> g_bytes{0};
}  // namespace

// Replaces the global allocator for the whole program, so allocations made inside the skeleton
// library and the standard containers are counted too. The deletes below must go with it, since
// memory from malloc has to be returned with free.
void* operator new(std::size_t n) {
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  g_bytes.fetch_add(static_cast<long>(n), std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failed allocation here, so an empty request
  // asks for one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kSkeletons = 100;
constexpr int kBones = 30;
// 120 frames at 1/60 s cover two seconds, twice the one-second key range of a clip.
constexpr int kFrames = 120;
constexpr float kFrameTime = 1.0f / 60;

// Builds the skeleton as JSON text, so the data takes the ordinary parsing route. The sines are
// computed from fixed inputs, which gives both benchmarks the same poses.
std::string Description() {
  using nlohmann::json;
  json bones = json::array();
  for (int i = 0; i < kBones; ++i) {
    json b = {{"name", "b" + std::to_string(i)}, {"length", 10}, {"x", i ? 10 : 0}, {"angle", i % 7}};
    // A binary tree: bones 1 and 2 hang from bone 0, and bone 29 from bone 14. Parents come before
    // their children, which the plain loop needs for its single forward pass.
    if (i) b["parent"] = "b" + std::to_string((i - 1) / 2);
    bones.push_back(b);
  }
  auto clip = [&](const char* name, float phase) {
    json channels = json::array();
    for (int i = 0; i < kBones; ++i) {
      const std::string bone = "b" + std::to_string(i);
      json angle = json::array(), pos = json::array(), scale = json::array();
      for (int k = 0; k < 5; ++k) {
        // Five keys at 0, 0.25, 0.5, 0.75 and 1 s.
        const float t = k * 0.25f;
        // w stays within -1 to 1, so angles reach at most 30 either way and scales stay between
        // 0.9 and 1.1, never zero or mirrored. The phase makes the two clips differ.
        const float w = std::sin(phase + i * 0.3f + k);
        angle.push_back({{"time", t}, {"value", 30 * w}});
        // The inner pair becomes a JSON array, not an object, because its first element is a
        // number and not a string.
        pos.push_back({{"time", t}, {"value", {10 + 2 * w, w}}});
        scale.push_back({{"time", t}, {"value", {1 + 0.1f * w, 1 - 0.1f * w}}});
      }
      channels.push_back({{"target", "bone"}, {"name", bone}, {"property", "angle"}, {"keys", angle}});
      channels.push_back({{"target", "bone"}, {"name", bone}, {"property", "position"}, {"keys", pos}});
      channels.push_back({{"target", "bone"}, {"name", bone}, {"property", "scale"}, {"keys", scale}});
    }
    return json{{"name", name}, {"channels", channels}};
  };
  json root = {{"format", "vd-skeleton"}, {"version", 1}, {"bones", bones},
               {"skins", json::array({{{"name", "default"}}})}, {"clips", json::array({clip("a", 0), clip("b", 1.3f)})}};
  return root.dump();
}

struct Crowd {
  std::shared_ptr<vd::skel::SkeletonData> data;
  std::vector<std::unique_ptr<vd::skel::Skeleton>> skeletons;
  std::vector<std::unique_ptr<vd::skel::AnimationState>> states;
  long bytesPerSkeleton = 0;

  Crowd() {
    data = vd::skel::ParseSkeletonDescription(Description(), "bench");
    // Read after parsing, so the shared skeleton data is not charged to the skeletons.
    const long before = g_bytes.load();
    for (int s = 0; s < kSkeletons; ++s) {
      skeletons.push_back(std::make_unique<vd::skel::Skeleton>(data));
      auto state = std::make_unique<vd::skel::AnimationState>(data);
      auto* e = state->SetAnimation(0, "a", true);
      // Staggered starts spread the crowd over different key intervals: skeleton 10 begins at 0.13
      // s, skeleton 50 at 0.65 s.
      e->SetTrackTime(s * 0.013f);
      if (s % 2) {
        // Mixes into the second clip for as long as the benchmark runs.
        state->SetDefaultMix(1e9f);
        state->SetAnimation(0, "b", true);
      }
      states.push_back(std::move(state));
    }
    // Warm-up frames let buffers that are made on first use exist before anything is measured.
    for (int f = 0; f < 8; ++f) Frame();
    bytesPerSkeleton = (g_bytes.load() - before) / kSkeletons +
                       static_cast<long>(sizeof(vd::skel::Skeleton) + sizeof(vd::skel::AnimationState));
  }
  // The order matters: time advances first, the local pose is then written from it, and the world
  // matrices are built from that pose last.
  void Frame() {
    for (int s = 0; s < kSkeletons; ++s) {
      states[s]->Update(kFrameTime);
      states[s]->Apply(*skeletons[s]);
      skeletons[s]->UpdateWorldTransform();
    }
  }
};

void BM_SkeletonCrowdFrame(benchmark::State& state) {
  Crowd crowd;
  // Taken after the crowd is built and warmed up, so only allocations made while the frames run
  // are counted.
  const long allocsBefore = g_allocs.load();
  long frames = 0;
  for (auto _ : state) {
    crowd.Frame();
    ++frames;
    benchmark::DoNotOptimize(crowd.skeletons[0]->Bones()[kBones - 1].worldX);
  }
  state.counters["allocs_per_frame"] = static_cast<double>(g_allocs.load() - allocsBefore) / static_cast<double>(frames);
  state.counters["bytes_per_skeleton"] = static_cast<double>(crowd.bytesPerSkeleton);
  state.SetItemsProcessed(state.iterations() * kSkeletons * kBones);
}
BENCHMARK(BM_SkeletonCrowdFrame);

// The same matrices from local values computed beforehand: no keys, no mixing, no state.
struct Local {
  float x, y, rotation, scaleX, scaleY;
};
struct World {
  float a, b, c, d, x, y;
};

void BM_PlainBoneMatrixLoop(benchmark::State& state) {
  Crowd crowd;  // the same poses, sampled once per frame and skeleton
  std::vector<Local> locals(static_cast<std::size_t>(kFrames) * kSkeletons * kBones);
  for (int f = 0; f < kFrames; ++f) {
    crowd.Frame();
    for (int s = 0; s < kSkeletons; ++s)
      for (int b = 0; b < kBones; ++b) {
        const auto& bone = crowd.skeletons[s]->Bones()[b];
        // Ordered by frame, then skeleton, then bone, so the timed loop can read straight through:
        // frame 1, skeleton 2, bone 3 lands at (100 + 2) * 30 + 3 = 3063.
        locals[(static_cast<std::size_t>(f) * kSkeletons + s) * kBones + b] = {bone.x, bone.y, bone.rotation, bone.scaleX,
                                                                               bone.scaleY};
      }
  }
  std::vector<int> parents;
  for (const auto& b : crowd.data->bones) parents.push_back(b.parent);
  std::vector<World> worlds(static_cast<std::size_t>(kSkeletons) * kBones);
  int frame = 0;
  for (auto _ : state) {
    const Local* l = &locals[static_cast<std::size_t>(frame) * kSkeletons * kBones];
    for (int s = 0; s < kSkeletons; ++s) {
      World* w = &worlds[static_cast<std::size_t>(s) * kBones];
      // l is not reset between skeletons; it runs on through all 3,000 local values of the frame.
      for (int b = 0; b < kBones; ++b, ++l) {
        const float r = l->rotation * vd::kDeg2Rad;
        const float cs = std::cos(r), sn = std::sin(r);
        // Rotation times scale, row by row: 90 degrees with scales 2 and 3 gives about 0, -3, 2,
        // 0.
        const float la = cs * l->scaleX, lb = -sn * l->scaleY, lc = sn * l->scaleX, ld = cs * l->scaleY;
        const int p = parents[static_cast<std::size_t>(b)];
        if (p < 0) {
          w[b] = {la, lb, lc, ld, l->x, l->y};
        } else {
          // The parent's matrix must already hold this frame's values, which is so because its
          // index is lower than b.
          const World& q = w[p];
          // Parent times local. With a parent turned 90 degrees at (5, 0), a child at local (10,
          // 0) ends up at about (5, 10).
          w[b] = {q.a * la + q.b * lc, q.a * lb + q.b * ld, q.c * la + q.d * lc, q.c * lb + q.d * ld,
                  q.a * l->x + q.b * l->y + q.x, q.c * l->x + q.d * l->y + q.y};
        }
      }
    }
    benchmark::DoNotOptimize(worlds.data());
    benchmark::ClobberMemory();
    frame = (frame + 1) % kFrames;
  }
  state.SetItemsProcessed(state.iterations() * kSkeletons * kBones);
}
BENCHMARK(BM_PlainBoneMatrixLoop);

}  // namespace
