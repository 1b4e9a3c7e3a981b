#pragma once
// The scene skeleton: a scene renderer that draws a skeleton's attachments in draw order, and its
// animated variant, which also owns an animation state and steps it each frame.
//
// Rules:
// - Skeleton space is the object's local space (x, y, z = 0), through the transform to the world.
// - A triangle's colour is skeleton colour x slot colour x attachment tint; triangles are drawn
//   whichever way they wind, so a mirrored skeleton (negative ScaleX / ScaleY) shows.
// - The renderer draws with its first shared material, never rewritten by the renderer; the page
//   picture of each attachment's region stands in for the material's main texture. The material's
//   pass is the slot's blend (normal 0, additive 1, multiply 2, screen 3) when its shader has those
//   passes, else pass 0. "Skeleton/Flip" is the runtime's shader with the four passes; with no
//   material, the renderer draws with one of its own on that shader.
// - The bone follower (below) places an object on a bone.
// - The animated variant's Update steps its state by the scaled frame time, applies it and updates
//   the world transforms.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/object.h"

#include "platform/render/raster.h"
#include "platform/render/renderers.h"
#include "platform/skeleton/animation_state.h"
#include "platform/skeleton/skeleton.h"
#include "platform/skeleton/skeleton_component.h"

namespace vd::skel {

inline constexpr const char* kFlipShader = "Skeleton/Flip";
// The UI skeleton's: one pass, texture x vertex colour x "_Color", alpha blended.
inline constexpr const char* kUIFlipShader = "Skeleton/UIFlip";
// Registers "Skeleton/Flip" and "Skeleton/UIFlip" (once).
void RegisterSkeletonShaders();

class SkeletonRenderer : public render::SceneRenderer, public SkeletonComponent {
 public:
  std::string TypeName() const override { return "vd.SkeletonRenderer"; }
  // A new skeleton of the data in its setup pose, world transforms updated.
  virtual void SetSkeletonData(std::shared_ptr<SkeletonData> data);
  void SetSkeletonDataAsset(std::shared_ptr<SkeletonDataAsset> asset) override;
  Skeleton* GetSkeleton() const override { return skeleton_.get(); }
  std::weak_ptr<Skeleton> SkeletonShared() const override { return skeleton_; }
  render::Bounds bounds() const override;
  void Draw(const render::CameraView& view, render::RenderTarget& target, bool opaquePass) override;

 protected:
  std::shared_ptr<Skeleton> skeleton_;

 private:
  std::vector<float> world_;
  std::vector<render::RasterVertex> vertices_;
  std::vector<uint32_t> indices_;
  std::shared_ptr<Material> fallback_;
};

class AnimatedSkeletonRenderer : public SkeletonRenderer, public AnimationStateComponent {
 public:
  std::string TypeName() const override { return "vd.AnimatedSkeletonRenderer"; }
  void SetSkeletonData(std::shared_ptr<SkeletonData> data) override;
  void SetSkeletonDataAsset(std::shared_ptr<SkeletonDataAsset> asset) override;
  AnimationState* State() const override { return state_.get(); }
  std::weak_ptr<AnimationState> StateShared() const override { return state_; }
  void Update() override;

 private:
  std::shared_ptr<AnimationState> state_;
};

// Places its object on a bone of a scene skeleton after the skeletons updated (in LateUpdate): at the
// bone's origin in the world, turned by the bone's world rotation when followRotation is set. Nothing
// happens while the skeleton or the bone is missing.
class BoneFollower : public Component {
 public:
  std::string TypeName() const override { return "vd.BoneFollower"; }
  Ref<SkeletonRenderer> skeletonRenderer;
  std::string boneName;
  bool followRotation = true;
  void LateUpdate() override;
  // Places the object now.
  void Follow();
};

}  // namespace vd::skel
