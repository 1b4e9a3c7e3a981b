#pragma once
// The UI skeleton: a canvas graphic that draws a skeleton (skeleton space = the graphic's own space,
// canvas units) and owns the animation state that poses it.
//
// Rules:
// - Each frame (Update) the state steps by the scaled frame time and is applied, the world transforms
//   are updated and the mesh is marked dirty.
// - A vertex's colour is graphic colour x skeleton colour x slot colour x attachment tint.
// - The texture drawn is the page picture of the first attachment in draw order that has one; the
//   material is the graphic's (null: the canvas's default). allowMultipleCanvasRenderers is kept for
//   callers that split the draw by page.
#include <memory>
#include <string>

#include "platform/skeleton/animation_state.h"
#include "platform/skeleton/skeleton.h"
#include "platform/skeleton/skeleton_component.h"
#include "platform/ui/graphic.h"

namespace vd::skel {

class SkeletonGraphic : public ui::Graphic, public SkeletonComponent, public AnimationStateComponent {
 public:
  std::string TypeName() const override { return "vd.UI.SkeletonGraphic"; }
  void SetSkeletonData(std::shared_ptr<SkeletonData> data);
  void SetSkeletonDataAsset(std::shared_ptr<SkeletonDataAsset> asset) override;
  Skeleton* GetSkeleton() const override { return skeleton_.get(); }
  std::weak_ptr<Skeleton> SkeletonShared() const override { return skeleton_; }
  AnimationState* State() const override { return state_.get(); }
  std::weak_ptr<AnimationState> StateShared() const override { return state_; }
  bool allowMultipleCanvasRenderers = false;

  void Update() override;
  std::shared_ptr<Texture2D> mainTexture() const override;

 protected:
  void OnPopulateMesh(ui::VertexList& vertices) override;

 private:
  std::shared_ptr<Skeleton> skeleton_;
  std::shared_ptr<AnimationState> state_;
  std::vector<float> world_;
};

}  // namespace vd::skel
