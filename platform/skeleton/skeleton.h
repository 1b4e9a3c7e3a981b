#pragma once
// A skeleton: the posed instance of skeleton data — bones with a local pose and a world matrix,
// slots showing an attachment in a colour, the draw order, the skin and the IK constraints.
//
// Rules:
// - World matrices are 2x3 (a b worldX / c d worldY) in skeleton space, y up; the skeleton's own
//   X, Y, ScaleX and ScaleY place the root (a negative scale mirrors the whole skeleton).
// - UpdateWorldTransform walks the bones in data order (parents first) and then solves the IK
//   constraints, which bend the constrained bones' applied rotation (never their local pose).
//   `Children` is a list kept for callers; world transforms never read it.
// - Nothing here allocates after construction except SetSkin and the attachment look-ups by name.
#include <memory>
#include <string_view>
#include <vector>

#include "platform/core/math.h"
#include "platform/skeleton/skeleton_data.h"

namespace vd::skel {

class Skeleton;

class Bone {
 public:
  Bone(const BoneData& data, Skeleton& skeleton, Bone* parent);
  const BoneData& Data() const { return *data_; }
  Skeleton& GetSkeleton() const { return *skeleton_; }
  Bone* Parent() const { return parent_; }
  std::vector<Bone*>& Children() { return children_; }
  const std::vector<Bone*>& Children() const { return children_; }

  // Local pose.
  float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
  // The rotation used for the world matrix: the local one, bent by IK.
  float appliedRotation = 0;
  // World matrix.
  float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;

  void SetToSetupPose();
  // The world matrix from the parent's (or the skeleton's root placement) and the applied pose.
  void UpdateWorldTransform();
  // A point of bone space in skeleton space, and back.
  Vector2 LocalToWorld(Vector2 p) const { return {a * p.x + b * p.y + worldX, c * p.x + d * p.y + worldY}; }
  Vector2 WorldToLocal(Vector2 p) const;
  float WorldRotationX() const { return std::atan2(c, a) * kRad2Deg; }

 private:
  const BoneData* data_;
  Skeleton* skeleton_;
  Bone* parent_;
  std::vector<Bone*> children_;
};

class Slot {
 public:
  Slot(SlotData& data, Bone& bone) : data_(&data), bone_(&bone) { SetToSetupPose(); }
  SlotData& Data() const { return *data_; }
  Bone& GetBone() const { return *bone_; }
  Color color = Color::white();
  const std::shared_ptr<Attachment>& GetAttachment() const { return attachment_; }
  void SetAttachment(std::shared_ptr<Attachment> attachment) { attachment_ = std::move(attachment); }
  void SetToSetupPose();

 private:
  SlotData* data_;
  Bone* bone_;
  std::shared_ptr<Attachment> attachment_;
};

class IkConstraint {
 public:
  IkConstraint(const IkConstraintData& data, Skeleton& skeleton);
  const IkConstraintData& Data() const { return *data_; }
  std::vector<Bone*>& Bones() { return bones_; }
  Bone* Target() const { return target_; }
  float mix = 1;
  int bendDirection = 1;
  // Bends the bones' applied rotation towards the target and updates their world matrices.
  void Apply();

 private:
  const IkConstraintData* data_;
  std::vector<Bone*> bones_;
  Bone* target_;
};

class Skeleton {
 public:
  explicit Skeleton(std::shared_ptr<SkeletonData> data);
  Skeleton(const Skeleton&) = delete;
  Skeleton& operator=(const Skeleton&) = delete;

  SkeletonData& Data() const { return *data_; }
  const std::shared_ptr<SkeletonData>& DataShared() const { return data_; }
  std::vector<Bone>& Bones() { return bones_; }
  std::vector<Slot>& Slots() { return slots_; }
  std::vector<Slot*>& DrawOrder() { return drawOrder_; }
  std::vector<IkConstraint>& IkConstraints() { return ik_; }
  Bone* RootBone() { return bones_.empty() ? nullptr : &bones_[0]; }
  Bone* FindBone(std::string_view name);
  Slot* FindSlot(std::string_view name);
  int FindSlotIndex(std::string_view name) const { return data_->FindSlot(name); }

  float x = 0, y = 0;
  float ScaleX() const { return scaleX_; }
  float ScaleY() const { return scaleY_; }
  void SetScaleX(float s) { scaleX_ = s; }
  void SetScaleY(float s) { scaleY_ = s; }
  Color color = Color::white();

  const std::shared_ptr<Skin>& GetSkin() const { return skin_; }
  // Changes the skin: slots showing an attachment of the old skin show the new skin's attachment of
  // the same name; without an old skin, slots show the new skin's attachment of their setup name.
  // An unknown name throws std::invalid_argument ("Skin not found: <name>").
  void SetSkin(std::string_view name);
  void SetSkin(std::shared_ptr<Skin> skin);
  // The skin's attachment of that slot and name, else the default skin's; nullptr when neither has one.
  std::shared_ptr<Attachment> GetAttachment(int slotIndex, std::string_view name) const;
  // Shows the named attachment on the named slot (an empty name shows nothing). Unknown: throws.
  void SetAttachment(std::string_view slotName, std::string_view attachmentName);

  void SetToSetupPose();
  void SetBonesToSetupPose();
  void SetSlotsToSetupPose();
  void UpdateWorldTransform();

 private:
  std::shared_ptr<SkeletonData> data_;
  std::vector<Bone> bones_;
  std::vector<Slot> slots_;
  std::vector<Slot*> drawOrder_;
  std::vector<IkConstraint> ik_;
  std::shared_ptr<Skin> skin_;
  float scaleX_ = 1, scaleY_ = 1;
};

}  // namespace vd::skel
