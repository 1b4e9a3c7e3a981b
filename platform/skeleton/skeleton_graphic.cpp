#include "platform/skeleton/skeleton_graphic.h"

#include <algorithm>
#include <cmath>

#include "platform/core/time.h"

namespace vd::skel {

namespace {
uint8_t Byte(float f) { return static_cast<uint8_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255)); }
}  // namespace

void SkeletonGraphic::SetSkeletonData(std::shared_ptr<SkeletonData> data) {
  skeleton_ = data ? std::make_shared<Skeleton>(data) : nullptr;
  state_ = data ? std::make_shared<AnimationState>(std::move(data)) : nullptr;
  SetAllDirty();
}

void SkeletonGraphic::SetSkeletonDataAsset(std::shared_ptr<SkeletonDataAsset> asset) {
  dataAsset_ = std::move(asset);
  SetSkeletonData(dataAsset_ ? dataAsset_->GetSkeletonData() : nullptr);
  if (state_ && dataAsset_) dataAsset_->ApplyMixTimes(*state_);
}

void SkeletonGraphic::Update() {
  if (!skeleton_ || !state_) return;
  // Listeners run inside Apply and may replace or drop what this component owns.
  const std::shared_ptr<Skeleton> skeleton = skeleton_;
  const std::shared_ptr<AnimationState> state = state_;
  state->Update(Time::deltaTime());
  state->Apply(*skeleton);
  skeleton->UpdateWorldTransform();
  SetVerticesDirty();
}

std::shared_ptr<Texture2D> SkeletonGraphic::mainTexture() const {
  if (!skeleton_) return nullptr;
  for (Slot* slot : skeleton_->DrawOrder()) {
    const Attachment* att = slot->GetAttachment().get();
    const AtlasRegion* region = nullptr;
    if (auto* r = dynamic_cast<const RegionAttachment*>(att)) region = r->region.get();
    else if (auto* m = dynamic_cast<const MeshAttachment*>(att)) region = m->region.get();
    if (region && region->page && region->page->texture) return region->page->texture;
  }
  return nullptr;
}

void SkeletonGraphic::OnPopulateMesh(ui::VertexList& vl) {
  vl.Clear();
  if (!skeleton_) return;
  Skeleton& sk = *skeleton_;
  const Color base = color();
  for (Slot* slot : sk.DrawOrder()) {
    Attachment* att = slot->GetAttachment().get();
    if (!att) continue;
    const float* uvs;
    const uint16_t* tris;
    std::size_t count, triCount;
    Color tint;
    static const uint16_t kQuad[6] = {0, 1, 2, 2, 3, 0};
    if (att->Type() == AttachmentType::Region) {
      auto* r = static_cast<RegionAttachment*>(att);
      // A region whose page was cleared shows nothing (its place may hold another picture now).
      if (r->region && !r->region->page) continue;
      world_.resize(8);
      r->ComputeWorldVertices(slot->GetBone(), world_.data());
      uvs = r->uvs, tris = kQuad, count = 4, triCount = 6, tint = r->color;
    } else {
      auto* m = static_cast<MeshAttachment*>(att);
      if (m->region && !m->region->page) continue;
      if (!m->geometry || m->uvs.size() < 2 * static_cast<std::size_t>(m->geometry->vertexCount)) continue;
      count = static_cast<std::size_t>(m->geometry->vertexCount);
      world_.resize(2 * count);
      m->ComputeWorldVertices(sk, *slot, world_.data());
      uvs = m->uvs.data(), tris = m->geometry->triangles.data(), triCount = m->geometry->triangles.size(), tint = m->color;
    }
    const Color c{base.r * sk.color.r * slot->color.r * tint.r, base.g * sk.color.g * slot->color.g * tint.g,
                  base.b * sk.color.b * slot->color.b * tint.b, base.a * sk.color.a * slot->color.a * tint.a};
    const Color32 c32{Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a)};
    const int first = vl.currentVertCount();
    for (std::size_t i = 0; i < count; ++i)
      vl.AddVert({world_[2 * i], world_[2 * i + 1], 0}, c32, {uvs[2 * i], uvs[2 * i + 1]});
    for (std::size_t t = 0; t + 2 < triCount; t += 3)
      vl.AddTriangle(first + tris[t], first + tris[t + 1], first + tris[t + 2]);
  }
}

}  // namespace vd::skel
