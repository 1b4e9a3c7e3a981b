#pragma once
// The kinds of skeleton components, as the callers that drive them see them: a skeleton component
// owns a skeleton (made from a skeleton data asset); an animation-state component also owns the
// animation state that poses it. The scene skeleton is the first kind, its animated variant and the
// UI skeleton are both.
//
// Rules:
// - The skeleton and the state are shared objects: a caller that keeps one past the call keeps a
//   weak handle (SkeletonShared / StateShared), which is empty once the component replaced or lost
//   it.
// - SetSkeletonDataAsset reads the asset's data (none: no skeleton), makes a new skeleton (and
//   state, with the asset's mix times) and keeps the asset.
#include <memory>

#include "platform/skeleton/animation_state.h"
#include "platform/skeleton/skeleton.h"
#include "platform/skeleton/skeleton_assets.h"

namespace vd::skel {

class SkeletonComponent {
 public:
  virtual ~SkeletonComponent() = default;
  virtual Skeleton* GetSkeleton() const = 0;
  virtual std::weak_ptr<Skeleton> SkeletonShared() const = 0;
  const std::shared_ptr<SkeletonDataAsset>& skeletonDataAsset() const { return dataAsset_; }
  virtual void SetSkeletonDataAsset(std::shared_ptr<SkeletonDataAsset> asset) = 0;

 protected:
  std::shared_ptr<SkeletonDataAsset> dataAsset_;
};

class AnimationStateComponent {
 public:
  virtual ~AnimationStateComponent() = default;
  virtual AnimationState* State() const = 0;
  virtual std::weak_ptr<AnimationState> StateShared() const = 0;
};

}  // namespace vd::skel
