// A skeleton description from arbitrary bytes: the check and the reading agree, what is read holds
// only valid references, and a skeleton made from it poses, plays every clip and writes back as a
// description that reads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/skeleton/animation_state.h"
#include "platform/skeleton/skeleton.h"
#include "platform/skeleton/skeleton_data.h"
#include "tests/fuzz/silent_log.h"

VD_FUZZ_SILENT_INIT

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  const bool refused = vd::skel::CheckSkeletonDescription(text).has_value();
  auto data = vd::skel::ParseSkeletonDescription(text, "fuzz");
  Check(refused == (data == nullptr));
  if (!data) return 0;
  for (const auto& b : data->bones) Check(b.parent < b.index);
  vd::skel::Skeleton skeleton(data);
  vd::skel::AnimationState state(data);
  state.SetDefaultMix(0.1f);
  for (const auto& clip : data->clips) {
    state.SetAnimation(0, clip, true);
    state.Update(0.37f);
    state.Apply(skeleton);
    skeleton.UpdateWorldTransform();
    state.Update(clip->duration + 0.01f);
    state.Apply(skeleton);
  }
  for (auto& slot : skeleton.Slots())
    if (auto mesh = std::dynamic_pointer_cast<vd::skel::MeshAttachment>(slot.GetAttachment())) {
      std::vector<float> out(2 * static_cast<std::size_t>(mesh->geometry->vertexCount));
      mesh->ComputeWorldVertices(skeleton, slot, out.data());
    }
  Check(vd::skel::ParseSkeletonDescription(vd::skel::WriteSkeletonDescription(*data), "again") != nullptr);
  return 0;
}
