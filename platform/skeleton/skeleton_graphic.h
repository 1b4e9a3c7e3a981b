#pragma once
// The UI skeleton: a canvas graphic that draws a skeleton (skeleton space = the graphic's own space,
// canvas units) and owns the animation state that poses it.
//
// Rules:
// - Each frame (Update) the state steps by the scaled frame time and is applied, the world transforms
//   are updated and the mesh is marked dirty.
// - A vertex's colour is graphic colour x skeleton colour x slot colour x attachment tint.
// - Without allowMultipleCanvasRenderers the whole skeleton is one mesh drawn with the page picture of
//   the first attachment in draw order that has one; the material is the graphic's (null: the
//   canvas's default).
// - With allowMultipleCanvasRenderers the draw order is cut into runs of slots whose attachments
//   share a page picture (slots that show nothing do not cut a run). The graphic draws the first run;
//   each further run is drawn by a child object "SkeletonPart N" (N from 1) holding a
//   SkeletonGraphicPart, stretched over the graphic's rectangle with the graphic's pivot, so the
//   canvas makes one batch per run, in draw order, before the graphic's other children. Parts take
//   the graphic's material, are no raycast targets, are made when a run needs one (in Update and
//   when the mesh is built) and draw nothing while there are fewer runs.
#include <memory>
#include <string>
#include <vector>

#include "platform/skeleton/animation_state.h"
#include "platform/skeleton/skeleton.h"
#include "platform/skeleton/skeleton_component.h"
#include "platform/ui/graphic.h"

namespace vd::skel {

class SkeletonGraphicPart;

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

  // The runs as last cut (allowMultipleCanvasRenderers): how many, and the page picture of each.
  int RunCount() const { return static_cast<int>(runs_.size()); }
  std::shared_ptr<Texture2D> RunTexture(int run) const;

 protected:
  void OnPopulateMesh(ui::VertexList& vertices) override;

 private:
  friend class SkeletonGraphicPart;
  struct Run {
    int first = 0, end = 0;  // draw order positions
    std::shared_ptr<Texture2D> texture;
  };
  void CutRuns();
  void FitParts();
  // Adds the triangles of the slots at draw order positions [first, end).
  void Populate(ui::VertexList& vl, int first, int end);

  std::shared_ptr<Skeleton> skeleton_;
  std::shared_ptr<AnimationState> state_;
  std::vector<float> world_;
  std::vector<Run> runs_;
  std::vector<Ref<SkeletonGraphicPart>> parts_;
};

// One further run of a UI skeleton's draw order (see SkeletonGraphic).
class SkeletonGraphicPart : public ui::Graphic {
 public:
  std::string TypeName() const override { return "vd.UI.SkeletonGraphicPart"; }
  std::shared_ptr<Material> material() const override;
  std::shared_ptr<Texture2D> mainTexture() const override;

 protected:
  void OnPopulateMesh(ui::VertexList& vertices) override;

 private:
  friend class SkeletonGraphic;
  Ref<SkeletonGraphic> owner_;
  int run_ = -1;
};

}  // namespace vd::skel
