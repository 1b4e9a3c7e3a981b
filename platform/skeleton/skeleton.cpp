/*
 * Poses a skeleton and places what its slots show. Local poses become world matrices parents
 * first, then each IK constraint bends applied rotations and the matrices from its first bone
 * onwards are rebuilt. Attachments turn their own geometry into skeleton-space vertices through
 * those matrices, so the matrices must be current before vertices are computed. Slots find
 * attachments by name through the current skin and then the default skin. Bones, slots and
 * constraints hold plain pointers into the skeleton's vectors, which must not be resized after
 * construction.
 */
#include "platform/skeleton/skeleton.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace vd::skel {

namespace {
// The page uv of a point given 0..1 within a region (x right, y down from the region's top).
void RegionPoint(const AtlasRegion* r, float px, float py, float& s, float& t) {
  // Without a region the whole texture is used, with v at 1 because t grows upwards.
  float u = 0, v = 1, u2 = 1, v2 = 0;
  bool turned = false;
  if (r) u = r->u, v = r->v, u2 = r->u2, v2 = r->v2, turned = r->rotate;
  if (!turned) {
    s = u + px * (u2 - u);
    t = v + py * (v2 - v);
  } else {
    // Stored turned a quarter clockwise: the picture's left edge runs along the place's top.
    s = u2 - py * (u2 - u);
    // With u 0.1, u2 0.5, v 0.9, v2 0.75, the picture's top-left (0, 0) lands at (0.5, 0.9) and
    // its bottom-left (0, 1) at (0.1, 0.9).
    t = v - px * (v - v2);
  }
}
// Brings an angle into -180..180, so that a difference of angles becomes the shorter turn: 350
// gives -10 and -200 gives 160. IK scales this turn by its mix.
float WrapDegrees(float deg) {
  deg = std::fmod(deg, 360.0f);
  if (deg > 180) deg -= 360;
  else if (deg < -180) deg += 360;
  return deg;
}
}  // namespace

// ---------------------------------------------------------------- attachments

void RegionAttachment::Update() {
  // Bakes size, scale, rotation and position into `offset`, in bone space. ComputeWorldVertices
  // reads only the result, so a change to any of these needs another Update.
  float localX, localY, localX2, localY2;
  const float hw = width * 0.5f * scaleX, hh = height * 0.5f * scaleY;
  if (region && region->originalWidth > 0 && region->originalHeight > 0) {
    // The attachment's size stands for the original, untrimmed picture. With width 200, original
    // width 100, region width 60, offsetX 10 and scale 1, sx is 2 and the quad runs from -80 to 40
    // instead of -100 to 100.
    const float sx = width / static_cast<float>(region->originalWidth) * scaleX;
    const float sy = height / static_cast<float>(region->originalHeight) * scaleY;
    localX = -hw + region->offsetX * sx;
    localY = -hh + region->offsetY * sy;
    localX2 = localX + static_cast<float>(region->width) * sx;
    localY2 = localY + static_cast<float>(region->height) * sy;
  } else {
    localX = -hw, localY = -hh, localX2 = hw, localY2 = hh;
  }
  const float cs = std::cos(rotation * kDeg2Rad), sn = std::sin(rotation * kDeg2Rad);
  const float corners[8] = {localX, localY, localX, localY2, localX2, localY2, localX2, localY};
  for (int i = 0; i < 4; ++i) {
    float px = corners[2 * i], py = corners[2 * i + 1];
    offset[2 * i] = px * cs - py * sn + x;
    offset[2 * i + 1] = px * sn + py * cs + y;
  }
  // Corners bottom-left, top-left, top-right, bottom-right as points within the picture.
  static const float picture[8] = {0, 1, 0, 0, 1, 0, 1, 1};
  // `picture` has y pointing down while the corners have y up, so bottom-left is (0, 1). Both
  // lists must keep the same corner order.
  for (int i = 0; i < 4; ++i) RegionPoint(region.get(), picture[2 * i], picture[2 * i + 1], uvs[2 * i], uvs[2 * i + 1]);
}

std::shared_ptr<Attachment> RegionAttachment::Copy() const { return std::make_shared<RegionAttachment>(*this); }

// Writes four x, y pairs, so `out` needs room for eight floats.
void RegionAttachment::ComputeWorldVertices(const Bone& bone, float* out) const {
  for (int i = 0; i < 4; ++i) {
    Vector2 p = bone.LocalToWorld({offset[2 * i], offset[2 * i + 1]});
    out[2 * i] = p.x;
    out[2 * i + 1] = p.y;
  }
}

// Maps the geometry's 0..1 points into the region's place on the page. These are derived values,
// to be refreshed whenever the region or the geometry changes.
void MeshAttachment::UpdateUVs() {
  if (!geometry) return;
  uvs.resize(geometry->regionUVs.size());
  for (std::size_t i = 0; i + 1 < uvs.size(); i += 2)
    RegionPoint(region.get(), geometry->regionUVs[i], geometry->regionUVs[i + 1], uvs[i], uvs[i + 1]);
}

std::shared_ptr<Attachment> MeshAttachment::Copy() const { return std::make_shared<MeshAttachment>(*this); }

// Writes vertexCount x, y pairs to `out`. The slot matters only for a mesh without bone weights; a
// weighted one takes its bones from the skeleton by index.
void MeshAttachment::ComputeWorldVertices(const Skeleton& skeleton, const Slot& slot, float* out) const {
  if (!geometry) return;
  const MeshGeometry& g = *geometry;
  if (g.bones.empty()) {
    const Bone& bone = slot.GetBone();
    for (int i = 0; i < g.vertexCount; ++i) {
      Vector2 p = bone.LocalToWorld({g.vertices[2 * i], g.vertices[2 * i + 1]});
      out[2 * i] = p.x;
      out[2 * i + 1] = p.y;
    }
    return;
  }
  auto& bones = const_cast<Skeleton&>(skeleton).Bones();
  // `b` walks the bone list (a count, then that many bone indices per vertex) and `v` walks x, y,
  // weight triples. Bones {2, 0, 3, 1, 0} mean vertex 0 follows bones 0 and 3 and vertex 1 follows
  // bone 0, using nine floats. Weights are applied as given, not normalised.
  std::size_t b = 0, v = 0;
  for (int i = 0; i < g.vertexCount; ++i) {
    int n = g.bones[b++];
    float wx = 0, wy = 0;
    for (int k = 0; k < n; ++k, v += 3) {
      const Bone& bone = bones[static_cast<std::size_t>(g.bones[b++])];
      Vector2 p = bone.LocalToWorld({g.vertices[v], g.vertices[v + 1]});
      wx += p.x * g.vertices[v + 2];
      wy += p.y * g.vertices[v + 2];
    }
    out[2 * i] = wx;
    out[2 * i + 1] = wy;
  }
}

std::shared_ptr<Attachment> RemapToRegion(const std::shared_ptr<Attachment>& base, std::shared_ptr<AtlasRegion> region,
                                          bool meshesAsLinked, bool useOriginalSize, float scale) {
  // The base is left as it was: the answer is a copy or a new linked mesh.
  if (!base || !region) return nullptr;
  const float w = static_cast<float>(region->originalWidth) * scale;
  const float h = static_cast<float>(region->originalHeight) * scale;
  if (base->Type() == AttachmentType::Region) {
    auto r = std::static_pointer_cast<RegionAttachment>(base->Copy());
    // The name must be read before `region` is moved away below.
    r->path = region->name;
    if (useOriginalSize) r->width = w, r->height = h;
    r->SetRegion(std::move(region));
    return r;
  }
  // Whatever is not a Region is cast to a mesh unchecked, so callers must pass no other type.
  auto from = std::static_pointer_cast<MeshAttachment>(base);
  std::shared_ptr<MeshAttachment> m;
  if (meshesAsLinked) {
    m = std::make_shared<MeshAttachment>(from->Name(), AttachmentType::LinkedMesh);
    // Links to the mesh at the root instead of to another link, so remapping a linked mesh again
    // does not grow a chain. The parent's skin is carried over only when the base was itself
    // linked.
    m->parentMesh = from->parentMesh ? from->parentMesh : from;
    m->parentName = m->parentMesh->Name();
    m->parentSkin = from->parentMesh ? from->parentSkin : "default";
    m->geometry = from->geometry;
    m->color = from->color;
    m->width = from->width, m->height = from->height;
  } else {
    m = std::static_pointer_cast<MeshAttachment>(from->Copy());
  }
  m->path = region->name;
  if (useOriginalSize) m->width = w, m->height = h;
  m->SetRegion(std::move(region));
  return m;
}

// Wraps the whole texture as one untrimmed region on a page of its own; for a texture with a size
// the coordinates become u 0, u2 1, v 1, v2 0.
std::shared_ptr<AtlasRegion> RegionFromTexture(std::shared_ptr<Texture2D> texture, std::shared_ptr<Material> material) {
  if (!texture) return nullptr;
  auto page = std::make_shared<AtlasPage>();
  page->name = texture->name();
  page->width = texture->width();
  page->height = texture->height();
  page->texture = texture;
  page->rendererObject = std::move(material);
  auto region = std::make_shared<AtlasRegion>();
  region->page = page;
  region->name = texture->name();
  region->width = region->originalWidth = texture->width();
  region->height = region->originalHeight = texture->height();
  region->ComputeUVs();
  return region;
}

// ---------------------------------------------------------------- bones

Bone::Bone(const BoneData& data, Skeleton& skeleton, Bone* parent) : data_(&data), skeleton_(&skeleton), parent_(parent) {
  SetToSetupPose();
}

// Also drops any IK bend. The world matrix stays as it was until UpdateWorldTransform runs.
void Bone::SetToSetupPose() {
  x = data_->x, y = data_->y, rotation = data_->rotation, scaleX = data_->scaleX, scaleY = data_->scaleY;
  appliedRotation = rotation;
}

// Needs the parent's matrix to be current already. The local matrix is rotation times scale, and
// the parent's is multiplied in front: under a parent turned by 90 degrees at scale 1, a child at
// x 10 sits 10 above it.
void Bone::UpdateWorldTransform() {
  const float r = appliedRotation * kDeg2Rad;
  const float cs = std::cos(r), sn = std::sin(r);
  const float la = cs * scaleX, lb = -sn * scaleY, lc = sn * scaleX, ld = cs * scaleY;
  if (!parent_) {
    // The skeleton's scale multiplies whole rows, position included, so ScaleX -1 mirrors
    // everything below the root without touching a bone's pose.
    const float sx = skeleton_->ScaleX(), sy = skeleton_->ScaleY();
    a = la * sx, b = lb * sx, c = lc * sy, d = ld * sy;
    worldX = x * sx + skeleton_->x;
    worldY = y * sy + skeleton_->y;
    return;
  }
  const Bone& p = *parent_;
  a = p.a * la + p.b * lc;
  b = p.a * lb + p.b * ld;
  c = p.c * la + p.d * lc;
  d = p.c * lb + p.d * ld;
  worldX = p.a * x + p.b * y + p.worldX;
  worldY = p.c * x + p.d * y + p.worldY;
}

// Removes the translation and applies the inverse of the 2x2 part. A bone scaled to zero on an
// axis has no inverse, and a default Vector2 is answered.
Vector2 Bone::WorldToLocal(Vector2 p) const {
  const float det = a * d - b * c;
  if (det == 0) return {};
  const float dx = p.x - worldX, dy = p.y - worldY;
  return {(d * dx - b * dy) / det, (a * dy - c * dx) / det};
}

// The attachment is looked up by name each time, so the current skin decides which one appears; a
// name found in neither skin leaves the slot empty.
void Slot::SetToSetupPose() {
  color = data_->color;
  attachment_ = nullptr;
  if (data_->attachmentName)
    attachment_ = bone_->GetSkeleton().GetAttachment(data_->index, *data_->attachmentName);
}

// ---------------------------------------------------------------- IK

IkConstraint::IkConstraint(const IkConstraintData& data, Skeleton& skeleton)
    : mix(data.mix), bendDirection(data.bendDirection), data_(&data), target_(&skeleton.Bones()[static_cast<std::size_t>(data.target)]) {
  for (int b : data.bones) bones_.push_back(&skeleton.Bones()[static_cast<std::size_t>(b)]);
}

namespace {
// A skeleton-space point in the space the bone's local pose is given in (its parent's, or the
// skeleton's root placement).
Vector2 ToParentSpace(const Bone& bone, Vector2 world) {
  if (bone.Parent()) return bone.Parent()->WorldToLocal(world);
  const Skeleton& s = bone.GetSkeleton();
  // A zero scale can't be divided out, so that axis answers 0.
  const float sx = s.ScaleX(), sy = s.ScaleY();
  return {sx != 0 ? (world.x - s.x) / sx : 0, sy != 0 ? (world.y - s.y) / sy : 0};
}
}  // namespace

// Reads the target's world position and works from the local rotations, never from an earlier
// bend. One bone is aimed; with two or more, the first two are solved as a triangle.
void IkConstraint::Apply() {
  if (mix == 0 || bones_.empty()) return;
  const Vector2 targetWorld{target_->worldX, target_->worldY};
  Bone& parent = *bones_[0];
  const Vector2 t = ToParentSpace(parent, targetWorld);
  if (bones_.size() == 1) {
    float angle = std::atan2(t.y - parent.y, t.x - parent.x) * kRad2Deg;
    if (parent.scaleX < 0) angle += 180;
    // Blends along the shorter way: rotation 170 and angle -170 differ by 20, so mix 0.5 gives
    // 180, not 0.
    parent.appliedRotation = parent.rotation + WrapDegrees(angle - parent.rotation) * mix;
    parent.UpdateWorldTransform();
    return;
  }
  Bone& child = *bones_[1];
  // Lengths in the parent bone's parent space (scales of the parent bone folded in).
  const float cx = child.x * parent.scaleX, cy = child.y * parent.scaleY;
  // l1 runs from the parent bone's origin to the child's (the elbow), l2 from the elbow to the
  // child's tip. childDir is taken off later because the child need not sit on the parent's x
  // axis.
  const float l1 = std::sqrt(cx * cx + cy * cy);
  const float l2 = std::fabs(child.Data().length * child.scaleX * parent.scaleX);
  const float dx = t.x - parent.x, dy = t.y - parent.y;
  float dist = std::sqrt(dx * dx + dy * dy);
  float parentAngle, childAngle;
  const float childDir = std::atan2(cy, cx);
  if (l1 < 1e-6f || l2 < 1e-6f) {
    // A bone of no length cannot bend: only the parent turns.
    parentAngle = std::atan2(dy, dx) - childDir;
    childAngle = child.rotation * kDeg2Rad;
  } else {
    // Out of reach, the target counts as lying on the nearest reachable circle: lengths 3 and 4
    // reach from 1 to 7, so a distance of 10 becomes 7 and the limb is straight.
    dist = std::clamp(dist, std::fabs(l1 - l2), l1 + l2);
    // Law of cosines: lengths 3 and 4 at distance 5 give cosA 0.6 (about 53 degrees at the
    // shoulder) and cosB 0 (90 at the elbow). When equal lengths fold onto the origin, 1 avoids a
    // division by zero.
    const float cosA = dist > 1e-6f ? (dist * dist + l1 * l1 - l2 * l2) / (2 * dist * l1) : 1;
    const float cosB = (l1 * l1 + l2 * l2 - dist * dist) / (2 * l1 * l2);
    // Rounding can push a cosine just past 1, where acos would give NaN.
    const float A = std::acos(std::clamp(cosA, -1.0f, 1.0f));
    const float B = std::acos(std::clamp(cosB, -1.0f, 1.0f));
    const float bend = static_cast<float>(bendDirection);
    parentAngle = std::atan2(dy, dx) + bend * A - childDir;
    // The child turns away from the line parent -> elbow by the outer angle at the elbow; its pose is
    // given in the parent's scaled frame, so the wanted direction is taken back through that scale.
    const float want = childDir + bend * (B - 3.14159265358979f);
    const float psx = parent.scaleX != 0 ? parent.scaleX : 1, psy = parent.scaleY != 0 ? parent.scaleY : 1;
    // With parent scale 2 by 1, a wanted 45 degrees becomes about 63.4, which the parent's stretch
    // turns back into 45.
    childAngle = std::atan2(std::sin(want) / psy, std::cos(want) / psx);
    if (child.scaleX < 0) childAngle += 3.14159265358979f;
  }
  const float pDeg = parentAngle * kRad2Deg, cDeg = childAngle * kRad2Deg;
  // Sets only the applied rotations; the matrices of both bones are rebuilt by the walk in
  // Skeleton::UpdateWorldTransform.
  parent.appliedRotation = parent.rotation + WrapDegrees(pDeg - parent.rotation) * mix;
  child.appliedRotation = child.rotation + WrapDegrees(cDeg - child.rotation) * mix;
}

// ---------------------------------------------------------------- skeleton

Skeleton::Skeleton(std::shared_ptr<SkeletonData> data) : data_(std::move(data)) {
  // Reserving is required, not just faster: bones keep pointers to parents in this same vector,
  // and growth would move them. Parents must also come earlier in the data than their children.
  bones_.reserve(data_->bones.size());
  for (const auto& bd : data_->bones)
    bones_.emplace_back(bd, *this, bd.parent >= 0 ? &bones_[static_cast<std::size_t>(bd.parent)] : nullptr);
  for (auto& bone : bones_)
    if (bone.Parent()) bone.Parent()->Children().push_back(&bone);
  skin_ = nullptr;
  // Each Slot looks up its setup attachment while being built, and the draw order points at slots,
  // so bones come first and the slots must not move.
  slots_.reserve(data_->slots.size());
  for (auto& sd : data_->slots) slots_.emplace_back(sd, bones_[static_cast<std::size_t>(sd.bone)]);
  drawOrder_.reserve(slots_.size());
  for (auto& s : slots_) drawOrder_.push_back(&s);
  ik_.reserve(data_->ikConstraints.size());
  for (const auto& k : data_->ikConstraints) ik_.emplace_back(k, *this);
  UpdateWorldTransform();
}

Bone* Skeleton::FindBone(std::string_view name) {
  int i = data_->FindBone(name);
  return i < 0 ? nullptr : &bones_[static_cast<std::size_t>(i)];
}
Slot* Skeleton::FindSlot(std::string_view name) {
  int i = data_->FindSlot(name);
  return i < 0 ? nullptr : &slots_[static_cast<std::size_t>(i)];
}

void Skeleton::SetSkin(std::string_view name) {
  auto skin = data_->FindSkin(name);
  if (!skin) throw std::invalid_argument("Skin not found: " + std::string(name));
  SetSkin(std::move(skin));
}

// A null skin only clears the current one; slots go on showing what they had.
void Skeleton::SetSkin(std::shared_ptr<Skin> skin) {
  if (skin == skin_) return;
  if (skin) {
    if (skin_) {
      for (auto& slot : slots_) {
        const auto& shown = slot.GetAttachment();
        if (!shown) continue;
        // Only attachments that really came from the old skin are swapped, so one set by hand or
        // taken from the default skin stays. If the new skin lacks the name, the old attachment
        // stays too.
        if (skin_->GetAttachment(slot.Data().index, shown->Name()) == shown)
          if (auto a = skin->GetAttachment(slot.Data().index, shown->Name())) slot.SetAttachment(a);
      }
    } else {
      for (auto& slot : slots_)
        if (slot.Data().attachmentName)
          if (auto a = skin->GetAttachment(slot.Data().index, *slot.Data().attachmentName)) slot.SetAttachment(a);
    }
  }
  // Set last, because the loop above still compares against the old skin.
  skin_ = std::move(skin);
}

std::shared_ptr<Attachment> Skeleton::GetAttachment(int slotIndex, std::string_view name) const {
  if (skin_)
    if (auto a = skin_->GetAttachment(slotIndex, name)) return a;
  return data_->defaultSkin ? data_->defaultSkin->GetAttachment(slotIndex, name) : nullptr;
}

void Skeleton::SetAttachment(std::string_view slotName, std::string_view attachmentName) {
  Slot* slot = FindSlot(slotName);
  if (!slot) throw std::invalid_argument("Slot not found: " + std::string(slotName));
  if (attachmentName.empty()) {
    slot->SetAttachment(nullptr);
    return;
  }
  // Looked up before the slot is touched, so an unknown name throws and leaves the slot unchanged.
  auto a = GetAttachment(slot->Data().index, attachmentName);
  if (!a) throw std::invalid_argument("Attachment not found: " + std::string(attachmentName));
  slot->SetAttachment(std::move(a));
}

void Skeleton::SetToSetupPose() {
  SetBonesToSetupPose();
  SetSlotsToSetupPose();
}
// Restores poses and constraint settings only; world matrices need UpdateWorldTransform
// afterwards.
void Skeleton::SetBonesToSetupPose() {
  for (auto& b : bones_) b.SetToSetupPose();
  for (auto& k : ik_) k.mix = k.Data().mix, k.bendDirection = k.Data().bendDirection;
}
void Skeleton::SetSlotsToSetupPose() {
  for (std::size_t i = 0; i < slots_.size(); ++i) drawOrder_[i] = &slots_[i];
  for (auto& s : slots_) s.SetToSetupPose();
}

void Skeleton::UpdateWorldTransform() {
  for (auto& b : bones_) {
    // Starts from the local rotation on each call, so last time's IK bend doesn't linger, for
    // instance after mix drops to 0.
    b.appliedRotation = b.rotation;
    b.UpdateWorldTransform();
  }
  if (ik_.empty()) return;
  // Order matters: a later constraint sees the bones and targets as earlier ones left them.
  for (auto& k : ik_) {
    k.Apply();
    // Bent bones and everything below them: bones come parents first, so one pass from the first
    // constrained bone brings every descendant up to date.
    const std::size_t first = static_cast<std::size_t>(k.Bones()[0]->Data().index);
    // Rebuilds matrices without resetting appliedRotation, which keeps the bends of this and
    // earlier constraints.
    for (std::size_t i = first; i < bones_.size(); ++i) bones_[i].UpdateWorldTransform();
  }
}

}  // namespace vd::skel
