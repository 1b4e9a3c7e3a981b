#pragma once
// Skeleton handles for scripts: SkeletonWrap, a plain singleton that hands out one SkeletonEntry
// per scene object, and SkeletonEntry, through which a script plays animations on tracks, swaps,
// dresses, clears and tints slots, sets sorting, reaches bones and the first IK constraint, and
// captures a screen area as a PNG in Base64.
//
// Rules:
// - The cache keys on the object's instance id; an object destroyed in the scene stays cached until
//   it is dropped. An entry holds its component weakly: once the component is gone every operation
//   does nothing and answers 0, "" or none.
// - An object without a skeleton component gets one built from the base skeleton (_skeletonJson,
//   _baseAtlas; loaded from kBaseSkeletonPath and kBaseAtlasPath when nobody set them) at scale 0.01.
//   Without a base skeleton that reads: one error line and none.
// - Pictures that dress slots (SetSkeletonSkin) are packed into the runtime atlases of _baseAtlas
//   (MakeAtlas); a new runtime atlas is kept only when it packed the picture. The attachments made
//   for them are cached per entry by region object, so one picture makes one attachment.
// - Operations that need something (a current track entry, a skin, a region, an animated scene
//   skeleton) fail before they change anything: std::runtime_error naming the operation and what is
//   missing.
// - Slot colours are hex "RRGGBB" divided by 255 and a decimal alpha; a colour of fewer than six hex
//   digits or an alpha that is not a number: one error line, nothing coloured.
// - Timed starts and captures run as routines of ZV.CoroutineManager; both end by themselves when
//   their component goes.
// - Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/asset_types.h"
#include "platform/core/object.h"
#include "platform/core/scene.h"
#include "platform/render/camera.h"
#include "platform/skeleton/skeleton_component.h"
#include "platform/skeleton/skeleton_graphic.h"
#include "platform/skeleton/skeleton_renderer.h"
#include "presentation/zv_skeleton_atlas.h"

namespace vd::skel {

class SkeletonEntry {
 public:
  using CutAction = std::function<void(const std::string&)>;

  explicit SkeletonEntry(Component* component);

  // The component driven (none once it is gone).
  Component* Entry() const { return entry_.get(); }
  void SetEntry(Component* component) { entry_ = Ref<Component>(component); }
  int CharacterID = 0;

  void SetNewData(Component* component);
  void Clear();
  void SwapSkeletonSlot(const std::string& slotName, std::string_view regionName);
  void SetSkeletonSkin(std::string_view slots, std::string_view res, const std::string& spritePath,
                       std::string_view skinName);
  void ClearAllSlot();
  void ClearSlot(std::string_view slots);
  void SetRenderQueue(int order);
  void AttachSkin(std::string_view slots, std::string_view config, const std::string& path, std::string_view skinName);
  void PerViewSkin();
  void SkeletonSpeed(float speed);
  std::string GetRandomAnimationName(std::string_view filter);
  float PlayAnimation(std::string_view animationName, bool loop, int scaleX, int scaleY);
  float SetAnimationStart(std::string_view animationName, float start);
  float PlayAnimationOnTrack(std::string_view animationName, bool loop, int track, int scaleX, int scaleY);
  Bone* GetBone(std::string_view name);
  void AddToBone(Component* other, std::string_view name);
  void RemoveFromBone(Component* other, std::string_view name);
  float GetRotateMix();
  void SetBoneRotation(float mix);
  float PlayTrackAnimation(std::string_view animationName, bool loop, float totalTime, float duration, int track, float t);
  float AtStartPlayAnimation(std::string_view animationName, int track);
  void SetOrder(std::string_view layer, int order);
  void SetSlotsColor(std::string_view slots, std::string_view color, std::string_view alpha);
  void SetEntrySkin(std::string_view name);
  std::string GetEntrySkinName();
  float GetFaceID();
  void OnCutImage(render::Camera* viewer, float scale, Vector3 center, CutAction action);
  void SetAnimationReset();
  // The attachment for a region: made once per region object from the first base given.
  std::shared_ptr<Attachment> MakeAttachment(const std::shared_ptr<AtlasRegion>& region,
                                             const std::shared_ptr<Attachment>& baseAttachment);

  const std::shared_ptr<Material>& material() const { return _material; }
  std::size_t CachedAttachmentCount() const { return _cachedAttachments.size(); }

 private:
  SkeletonComponent* Owner() const;
  Skeleton* Skel() const;
  AnimationState* State() const;
  // Takes the component: applies its state once and makes the entry's flip material.
  void Adopt(Component* component);

  Ref<Component> entry_;
  std::shared_ptr<Material> _material;
  std::map<std::weak_ptr<AtlasRegion>, std::shared_ptr<Attachment>, std::owner_less<std::weak_ptr<AtlasRegion>>>
      _cachedAttachments;
};

class SkeletonWrap {
 public:
  static constexpr const char* kBaseSkeletonPath = "Skeletons/Base/base_skeleton.json";
  static constexpr const char* kBaseAtlasPath = "Skeletons/Base/base.atlas.txt";
  static constexpr float kBaseScale = 0.01f;

  static SkeletonWrap& GetSingleton() { return *GetSingletonShared(); }
  static const std::shared_ptr<SkeletonWrap>& GetSingletonShared();
  // Drops the instance (host resets between tests); the next GetSingleton makes a new one.
  static void ResetSingleton();

  SkeletonWrap();

  std::shared_ptr<SkeletonEntry> GetSkeletonComponent(SceneObject* object, bool graphic);
  std::shared_ptr<SkeletonEntry> GetSkeletonComponent(SceneObject* object);
  void DropEntry(SceneObject* object);
  void ClearAllCache();
  std::shared_ptr<ZvAtlasRegion> MakeAtlas(const std::string& path);
  void SetAlpha(SceneObject* object, float alpha);

  std::shared_ptr<Material> _normal;
  std::shared_ptr<Material> _graphic;
  std::shared_ptr<TextAsset> _skeletonJson;
  std::vector<std::shared_ptr<AtlasAssetBase>> _baseAtlas;
  std::map<int, std::shared_ptr<SkeletonEntry>> _skeletonCache;

 private:
  // Loads the base skeleton from the resources when nobody set one; false when there is none.
  bool EnsureBaseSkeleton();
  bool baseTried_ = false;
};

// The object's first skeleton component, or none.
SkeletonComponent* FindSkeletonComponent(const SceneObject* object);

}  // namespace vd::skel
