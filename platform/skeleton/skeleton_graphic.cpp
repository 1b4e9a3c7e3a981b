/*
 * Poses a skeleton and turns its slots into UI meshes. Update advances the animation and marks the
 * mesh dirty, and OnPopulateMesh later builds vertices from the pose left in the skeleton. With
 * several renderers, CutRuns splits the draw order by texture and FitParts then hands the runs
 * after the first to child parts, so it must follow CutRuns. The parts hold no geometry of their
 * own: they read the owner's runs_ and call its Populate, which also shares the scratch buffer
 * world_.
 */
#include "platform/skeleton/skeleton_graphic.h"

#include <algorithm>
#include <cmath>

#include "platform/core/time.h"
#include "platform/ui/rect_transform.h"

namespace vd::skel {

namespace {
// Clamping comes first because a value above 1 would not fit in a byte. 0.5 gives 127.5, which
// rounds to 128.
uint8_t Byte(float f) { return static_cast<uint8_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255)); }

// The region an attachment draws from, or null.
const AtlasRegion* RegionOf(const Attachment* att) {
  if (!att) return nullptr;
  if (att->Type() == AttachmentType::Region) return static_cast<const RegionAttachment*>(att)->region.get();
  // Every type other than Region is taken to be a mesh, so a new attachment type needs its own
  // branch here.
  return static_cast<const MeshAttachment*>(att)->region.get();
}
}  // namespace

void SkeletonGraphic::SetSkeletonData(std::shared_ptr<SkeletonData> data) {
  skeleton_ = data ? std::make_shared<Skeleton>(data) : nullptr;
  // The skeleton above takes a copy of the pointer, so only this last use may move it. Both
  // members are set or cleared together.
  state_ = data ? std::make_shared<AnimationState>(std::move(data)) : nullptr;
  SetAllDirty();
}

void SkeletonGraphic::SetSkeletonDataAsset(std::shared_ptr<SkeletonDataAsset> asset) {
  dataAsset_ = std::move(asset);
  SetSkeletonData(dataAsset_ ? dataAsset_->GetSkeletonData() : nullptr);
  // SetSkeletonData has just made a new state, so the mix times must be applied to it again.
  if (state_ && dataAsset_) dataAsset_->ApplyMixTimes(*state_);
}

void SkeletonGraphic::Update() {
  if (!skeleton_ || !state_) return;
  // Listeners run inside Apply and may replace or drop what this component owns.
  const std::shared_ptr<Skeleton> skeleton = skeleton_;
  const std::shared_ptr<AnimationState> state = state_;
  state->Update(Time::deltaTime());
  state->Apply(*skeleton);
  // World transforms derive from the pose Apply has just written, so this has to come after it.
  skeleton->UpdateWorldTransform();
  SetVerticesDirty();
  if (allowMultipleCanvasRenderers) {
    CutRuns();
    FitParts();
  }
}

void SkeletonGraphic::CutRuns() {
  runs_.clear();
  if (!skeleton_) return;
  const auto& order = skeleton_->DrawOrder();
  for (int i = 0; i < static_cast<int>(order.size()); ++i) {
    const Attachment* att = order[static_cast<std::size_t>(i)]->GetAttachment().get();
    if (!att) continue;
    const AtlasRegion* region = RegionOf(att);
    if (region && !region->page) continue;  // draws nothing
    std::shared_ptr<Texture2D> texture = region ? region->page->texture : nullptr;
    if (runs_.empty() || runs_.back().texture != texture) {
      // Empty slots between two runs go to the earlier one. With texture A, an empty slot, then
      // texture B, the runs are [0, 2) and [2, 3).
      if (!runs_.empty()) runs_.back().end = i;
      runs_.push_back({i, i, std::move(texture)});
    }
    runs_.back().end = i + 1;
  }
  // The last run reaches the end of the draw order, so trailing empty slots need no care.
  if (!runs_.empty()) runs_.back().end = static_cast<int>(order.size());
}

void SkeletonGraphic::FitParts() {
  // The graphic draws run 0 itself, so three runs need two parts.
  const std::size_t needed = runs_.empty() ? 0 : runs_.size() - 1;
  // Parts that no longer exist are removed first, because a part's index decides its run below.
  std::erase_if(parts_, [](const Ref<SkeletonGraphicPart>& p) { return !p; });
  ui::RectTransform* own = ui::RectTransform::Of(sceneObject());
  while (parts_.size() < needed) {
    SceneObject* go = SceneObject::Create("SkeletonPart " + std::to_string(parts_.size() + 1));
    go->SetObjectFlags(kHiddenInTree | kNotSaved);
    go->set_layer(sceneObject()->layer());
    go->transform()->SetParent(transform(), false);
    go->transform()->SetSiblingIndex(static_cast<int>(parts_.size()));
    ui::RectTransform* rt = ui::RectTransform::Of(go);
    rt->SetAnchorMin({0, 0});
    rt->SetAnchorMax({1, 1});
    rt->SetSizeDelta({0, 0});
    auto* part = go->AddComponent<SkeletonGraphicPart>();
    part->SetRaycastTarget(false);
    part->owner_ = this;
    parts_.push_back(part);
  }
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    SkeletonGraphicPart* part = parts_[i].get();
    if (own) ui::RectTransform::Of(part->sceneObject())->SetPivot(own->pivot());
    // Part i draws run i + 1. With two runs and three parts, part 0 gets run 1 and the others get
    // -1, which leaves them idle but kept for reuse.
    const int run = i < needed ? static_cast<int>(i) + 1 : -1;
    if (part->run_ != run || part->mainTexture() != RunTexture(run)) part->SetMaterialDirty();
    part->run_ = run;
    part->SetVerticesDirty();
  }
}

std::shared_ptr<Texture2D> SkeletonGraphic::RunTexture(int run) const {
  if (run < 0 || run >= static_cast<int>(runs_.size())) return nullptr;
  return runs_[static_cast<std::size_t>(run)].texture;
}

std::shared_ptr<Texture2D> SkeletonGraphic::mainTexture() const {
  if (!skeleton_) return nullptr;
  // Before any runs are cut, the search below supplies the texture instead.
  if (allowMultipleCanvasRenderers && !runs_.empty()) return runs_.front().texture;
  for (Slot* slot : skeleton_->DrawOrder()) {
    const Attachment* att = slot->GetAttachment().get();
    const AtlasRegion* region = nullptr;
    // A dynamic_cast of null yields null, so empty slots pass through both tests.
    if (auto* r = dynamic_cast<const RegionAttachment*>(att)) region = r->region.get();
    else if (auto* m = dynamic_cast<const MeshAttachment*>(att)) region = m->region.get();
    if (region && region->page && region->page->texture) return region->page->texture;
  }
  return nullptr;
}

void SkeletonGraphic::OnPopulateMesh(ui::VertexList& vl) {
  vl.Clear();
  if (!skeleton_) {
    // Parts left from an earlier skeleton empty out.
    runs_.clear();
    // With no runs left, FitParts creates nothing and sets each remaining part to -1.
    if (!parts_.empty()) FitParts();
    return;
  }
  const int count = static_cast<int>(skeleton_->DrawOrder().size());
  if (!allowMultipleCanvasRenderers) {
    Populate(vl, 0, count);
    return;
  }
  // Attachments or draw order may have changed since Update, so the runs are cut again to match
  // what is drawn now.
  CutRuns();
  FitParts();
  if (!runs_.empty()) Populate(vl, runs_.front().first, runs_.front().end);
}

void SkeletonGraphic::Populate(ui::VertexList& vl, int first, int end) {
  Skeleton& sk = *skeleton_;
  const Color base = color();
  const auto& order = sk.DrawOrder();
  // A run may have been cut from a longer draw order, so its end is limited to the current one.
  end = std::min(end, static_cast<int>(order.size()));
  for (int at = std::max(0, first); at < end; ++at) {
    Slot* slot = order[static_cast<std::size_t>(at)];
    Attachment* att = slot->GetAttachment().get();
    if (!att) continue;
    const float* uvs;
    const uint16_t* tris;
    std::size_t count, triCount;
    Color tint;
    // Two triangles share the diagonal between corners 0 and 2.
    static const uint16_t kQuad[6] = {0, 1, 2, 2, 3, 0};
    if (att->Type() == AttachmentType::Region) {
      auto* r = static_cast<RegionAttachment*>(att);
      // A region whose page was cleared shows nothing (its place may hold another picture now).
      if (r->region && !r->region->page) continue;
      // The buffer is overwritten for each slot, so its contents must reach the vertex list before
      // the next one.
      world_.resize(8);
      r->ComputeWorldVertices(slot->GetBone(), world_.data());
      uvs = r->uvs, tris = kQuad, count = 4, triCount = 6, tint = r->color;
    } else {
      auto* m = static_cast<MeshAttachment*>(att);
      if (m->region && !m->region->page) continue;
      // The vertex loop reads two uv floats per vertex, so 4 vertices need at least 8; a shorter
      // array would be read past its end.
      if (!m->geometry || m->uvs.size() < 2 * static_cast<std::size_t>(m->geometry->vertexCount)) continue;
      count = static_cast<std::size_t>(m->geometry->vertexCount);
      world_.resize(2 * count);
      m->ComputeWorldVertices(sk, *slot, world_.data());
      uvs = m->uvs.data(), tris = m->geometry->triangles.data(), triCount = m->geometry->triangles.size(), tint = m->color;
    }
    const Color c{base.r * sk.color.r * slot->color.r * tint.r, base.g * sk.color.g * slot->color.g * tint.g,
                  base.b * sk.color.b * slot->color.b * tint.b, base.a * sk.color.a * slot->color.a * tint.a};
    const Color32 c32{Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a)};
    // Triangle indices count from the attachment's own vertex 0, so they are shifted by the
    // vertices already present. A second quad starts at 4 and uses 4, 5, 6 and 6, 7, 4.
    const int first = vl.currentVertCount();
    for (std::size_t i = 0; i < count; ++i)
      vl.AddVert({world_[2 * i], world_[2 * i + 1], 0}, c32, {uvs[2 * i], uvs[2 * i + 1]});
    // Adding to t avoids the unsigned wrap that triCount - 2 would give for an empty list, and
    // leftover indices short of a triangle are ignored.
    for (std::size_t t = 0; t + 2 < triCount; t += 3)
      vl.AddTriangle(first + tris[t], first + tris[t + 1], first + tris[t + 2]);
  }
}

std::shared_ptr<Material> SkeletonGraphicPart::material() const {
  SkeletonGraphic* owner = owner_.get();
  return owner ? owner->material() : Graphic::material();
}

std::shared_ptr<Texture2D> SkeletonGraphicPart::mainTexture() const {
  SkeletonGraphic* owner = owner_.get();
  return owner ? owner->RunTexture(run_) : nullptr;
}

void SkeletonGraphicPart::OnPopulateMesh(ui::VertexList& vl) {
  vl.Clear();
  SkeletonGraphic* owner = owner_.get();
  // Run 0 belongs to the graphic and -1 means idle, so both draw nothing. The upper bound covers
  // runs_ having shrunk since run_ was set.
  if (!owner || !owner->skeleton_ || run_ < 1 || run_ >= owner->RunCount()) return;
  const SkeletonGraphic::Run& r = owner->runs_[static_cast<std::size_t>(run_)];
  owner->Populate(vl, r.first, r.end);
}

}  // namespace vd::skel
