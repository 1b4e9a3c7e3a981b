#pragma once
// Asset bundles: files of the format in bundle_format.h, loaded by path, from which assets are
// loaded by their full path.
//
// Rules:
// - Opening a bundle reads its header and table only (the table is checked whole; see
//   bundle_format.h); payloads are read on demand with pread while the bundle is loaded. A bundle
//   that fails a check does not load, with one error line (or, for the quiet form, the reason in
//   the caller's text).
// - A process-wide set holds every loaded bundle until it is unloaded, whether or not anyone keeps
//   the handle. Two bundles of one bundle name are never loaded together: loading a file whose
//   bundle name is already loaded (the same file again, or a copy of it) fails with an error line,
//   as the engine does.
// - Asset lookup: by full path, ASCII case-insensitive ("assets/zvresources/ui/a.png"), or by object
//   name when no asset has that path. LoadAsset(path, type) answers the asset when it is of the type
//   (AssetType::Any matches all), else its first sub-asset of the type (a sprite of a texture), else
//   none. LoadAssetWithSubAssets answers the asset (when of the type) followed by its sub-assets of
//   the type, in table order; empty when the path is unknown.
// - Loaded objects stay resident in their bundle: loading the same path again answers the same
//   object until it is unloaded by UnloadAsset (vd::UnloadAsset), by Unload(true), or by
//   Application::UnloadUnusedAssets when nothing else holds it. Unload(false) forgets the loaded
//   objects without destroying them: they live while someone holds them, and loading the bundle
//   again makes new objects. Unload(true) destroys them (holders see them as none).
// - Payload forms: text, bytes, audio: the file's bytes; textures: PNG or JPEG bytes; sprites:
//   {"rect":[x,y,w,h], "pivot":[px,py] (normalised), "border":[l,b,r,t], "pixelsPerUnit":n,
//   "texture":"<sub-asset texture name>" (atlases), "vertices":[x,y,...], "triangles":[i,...]};
//   atlases: their sprites are the sprite sub-assets; materials: {"shader":name, "keywords":[...],
//   "floats":{}, "colors":{n:[r,g,b,a]}, "vectors":{n:[x,y,z,w]}, "textures":{n:"full path"}}
//   (texture paths resolve in this bundle, then in the other loaded bundles); shaders:
//   {"name":shader name} (a built-in shader of that name is answered as it is); templates: an
//   object tree in the scene-file form; data assets: {"className":name, "fields":{...}}; scenes: a
//   scene file. A scene of a loaded bundle can be loaded by name through SceneManager (the bundles'
//   scene source is added when the first bundle loads).
// - Asynchronous forms complete in a later frame: the work runs on the main thread in the invoke
//   phase of the first frame after the request (never in the frame of the request), so a routine
//   that waits on the operation resumes in the frame after that. Without frames nothing completes.
// - Main thread only.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/asset_types.h"
#include "platform/assets/bundle_format.h"
#include "platform/core/routine.h"

namespace vd {

class AssetBundle;

class AssetBundleCreateRequest : public AsyncOperation {
 public:
  explicit AssetBundleCreateRequest(std::string path) : path_(std::move(path)) {}
  // The loaded bundle once done; none when the file could not be loaded.
  const std::shared_ptr<AssetBundle>& assetBundle() const { return bundle_; }
  const std::string& path() const { return path_; }

 private:
  friend class AssetBundle;
  std::string path_;
  std::shared_ptr<AssetBundle> bundle_;
};

class AssetBundleRequest : public AsyncOperation {
 public:
  // The asset once done (none when missing); allAssets holds the sub-assets too for the
  // with-sub-assets form.
  const std::shared_ptr<Asset>& asset() const { return asset_; }
  const std::vector<std::shared_ptr<Asset>>& allAssets() const { return all_; }

 private:
  friend class AssetBundle;
  std::shared_ptr<Asset> asset_;
  std::vector<std::shared_ptr<Asset>> all_;
};

class AssetBundle : public Asset {
 public:
  // Loads the bundle at path; none with one error line when it cannot be loaded.
  static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path);
  // The same, without a log line: the reason goes to *failure.
  static std::shared_ptr<AssetBundle> LoadFromFile(const std::string& path, std::string* failure);
  static std::shared_ptr<AssetBundleCreateRequest> LoadFromFileAsync(const std::string& path);
  // Whether the file would load as a bundle (header and table checked; nothing is registered and no
  // payload is read).
  static bool IsBundleFile(const std::string& path);
  static std::vector<std::shared_ptr<AssetBundle>> GetAllLoadedAssetBundles();
  static void UnloadAllAssetBundles(bool unloadAllObjects);

  const std::string& bundleName() const { return table_.bundleName; }
  const std::string& filePath() const { return path_; }
  const BundleTable& table() const { return table_; }

  // Full paths of the assets, in table order.
  std::vector<std::string> GetAllAssetNames() const;
  std::vector<std::string> GetAllScenePaths() const;
  bool Contains(std::string_view path) const;

  std::shared_ptr<Asset> LoadAsset(std::string_view path, AssetType type = AssetType::Any);
  template <class T>
  std::shared_ptr<T> LoadAsset(std::string_view path) {
    return std::dynamic_pointer_cast<T>(LoadAsset(path, KindOf<T>()));
  }
  std::vector<std::shared_ptr<Asset>> LoadAssetWithSubAssets(std::string_view path, AssetType type = AssetType::Any);
  template <class T>
  std::vector<std::shared_ptr<T>> LoadAssetWithSubAssets(std::string_view path) {
    std::vector<std::shared_ptr<T>> out;
    for (auto& a : LoadAssetWithSubAssets(path, KindOf<T>()))
      if (auto t = std::dynamic_pointer_cast<T>(a)) out.push_back(std::move(t));
    return out;
  }
  std::shared_ptr<AssetBundleRequest> LoadAssetAsync(std::string_view path, AssetType type = AssetType::Any);
  std::shared_ptr<AssetBundleRequest> LoadAssetWithSubAssetsAsync(std::string_view path, AssetType type = AssetType::Any);

  // Unloads the bundle (it is destroyed and leaves the set of loaded bundles), with or without the
  // objects loaded from it (see the rules above). A second call does nothing.
  void Unload(bool unloadAllLoadedObjects);

  // Number of objects loaded from this bundle and still resident (tests, benchmarks).
  size_t residentCount() const;

  std::string TypeName() const override { return "vd.AssetBundle"; }

  // The kind that a typed request of T asks for.
  template <class T>
  static constexpr AssetType KindOf() {
    if constexpr (requires { T::kAssetType; })
      return T::kAssetType;
    else if constexpr (std::is_same_v<T, TextAsset>)
      return AssetType::Text;
    else
      return AssetType::Any;
  }

  // Engine-internal: UnloadAsset calls this before destroying an asset.
  static void ForgetLoadedAsset(const Asset* asset);
  // Engine-internal: the work of Application::UnloadUnusedAssets for bundles.
  static void ReleaseUnusedAssets();

  ~AssetBundle() override;

 protected:
  void OnDestroyObject() override;

 private:
  struct Slot {
    std::shared_ptr<Asset> resident;
  };
  AssetBundle(std::string path, int fd, BundleTable table);
  static std::shared_ptr<AssetBundle> Open(const std::string& path, bool registerIt, std::string* failure);
  static void Pump();
  std::shared_ptr<AssetBundleRequest> QueueAssetRequest(std::string_view path, AssetType type, bool withSubAssets);
  static void EnsureHooks();

  int Find(std::string_view path) const;
  size_t SlotOf(int entry, int sub) const { return slotBase_[entry] + static_cast<size_t>(sub + 1); }
  std::optional<std::vector<uint8_t>> ReadPayload(uint64_t offset, uint64_t size) const;
  std::shared_ptr<Asset> LoadMain(int entry);
  std::shared_ptr<Asset> LoadSub(int entry, int sub);
  std::shared_ptr<Asset> Make(int entry, int sub);
  std::shared_ptr<Asset> Keep(size_t slot, std::shared_ptr<Asset> asset);
  void DropSlots(bool destroy);
  std::shared_ptr<Texture2D> ResolveTexture(const std::string& path);

  std::string path_;
  int fd_ = -1;
  BundleTable table_;
  std::vector<size_t> slotBase_;
  std::vector<Slot> slots_;
  bool unloaded_ = false;
};

}  // namespace vd
