#pragma once
// Runtime skeleton atlases: single pictures that dress skeleton slots are copied at run time into
// one 2048 × 2048 render texture per atlas asset, so that a dressed skeleton still draws from few
// textures. ZVSkeletonAtlasAsset is a skeleton atlas asset whose only page is a ZvAtlasPage; each
// packed picture is a ZvAtlasRegion that attachments can be re-mapped onto.
//
// Rules:
// - A page is made on the asset's first PackSprite: "RuntimeAtlas", 2048 × 2048, padding 2, RGBA8,
//   drawn by the asset's primary material. A path is packed once per page (GetRegion first); its
//   region's ReferenceCount counts the packs.
// - Pack: the picture is loaded through the resource manager without caching. A missing picture
//   ("[Packer] <path> not found", warning), one larger than the page ("[Packer] A texture size is
//   bigger than the sprite sheet size!") or a missing copy shader ("[Packer] shader not found",
//   looked up before a place is taken) give no region; so does a full page, silently.
// - Free-rectangle packer: free areas may overlap; the search walks them last to first and takes
//   the leftmost that holds the size (padded inside the packed extent), stopping early on an exact
//   fit; a place splits every area it overlaps (with its padding) into the pieces right, left,
//   below and above it; pieces inside another piece are dropped; removal moves the last element
//   into the gap. Region objects of dropped areas are kept as spares and reused.
// - Region y counts texel rows from the page's bottom row: u = (x + 1) / W, v = (y + h − 1) / H,
//   u2 = (x + w − 1) / W, v2 = (y + 1) / H (the outer ring of texels of the place is left out).
// - The page picture is a render texture "PackedSheet[RuntimeAtlas]" filled through "Hidden/Copy";
//   texels outside a place are left as they are.
// - Clear releases the page picture and empties every list; the regions handed out are detached
//   (no page), so attachments made on them draw nothing rather than another picture. A region does
//   not keep its page alive: a page being destroyed detaches its regions too.
// - Main thread only.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/asset_types.h"
#include "platform/render/render_texture.h"
#include "platform/skeleton/skeleton_assets.h"

namespace vd::skel {

class ZvAtlasRegion : public AtlasRegion {
 public:
  int ReferenceCount = 0;
  int Right = 0;   // x + width
  int Bottom = 0;  // y + height
};

class ZvAtlasPage : public AtlasPage {
 public:
  ZvAtlasPage(std::string atlasName, int width, int height, int padding, render::RenderFormat format,
              std::shared_ptr<Material> material);
  ~ZvAtlasPage() override;
  ZvAtlasPage(const ZvAtlasPage&) = delete;
  ZvAtlasPage& operator=(const ZvAtlasPage&) = delete;

  // The region of the picture at the resource path, packed and copied; none on a failure (above).
  std::shared_ptr<ZvAtlasRegion> Pack(const std::string& path);
  std::shared_ptr<ZvAtlasRegion> GetRegion(std::string_view path) const;
  void Clear();
  void CopyTex2RT(const Texture2D& texture, const ZvAtlasRegion& region);

  // The packer's steps.
  std::shared_ptr<ZvAtlasRegion> PackRegion(int width, int height);
  int GetFreeAreaIndex(int spriteWidth, int spriteHeight) const;
  void GenerateNewFreeAreas(const std::shared_ptr<ZvAtlasRegion>& target,
                            std::vector<std::shared_ptr<ZvAtlasRegion>>& areas,
                            std::vector<std::shared_ptr<ZvAtlasRegion>>& results);
  void GenerateDividedAreas(const ZvAtlasRegion& divider, const std::shared_ptr<ZvAtlasRegion>& area,
                            std::vector<std::shared_ptr<ZvAtlasRegion>>& results);
  void FilterSelfSubAreas(std::vector<std::shared_ptr<ZvAtlasRegion>>& areas);
  std::shared_ptr<ZvAtlasRegion> AllocateRectangle(int x, int y, int targetWidth, int targetHeight);
  void FreeRectangle(std::shared_ptr<ZvAtlasRegion> region);

  // Tests and diagnostics.
  const std::vector<std::shared_ptr<ZvAtlasRegion>>& FreeAreas() const { return _mFreeAreas; }
  const std::vector<std::shared_ptr<ZvAtlasRegion>>& InsertedRegions() const { return _mInsertedRegion; }
  const std::shared_ptr<render::RenderTexture>& PageTexture() const { return _renderTexture; }
  int PackedWidth() const { return _mPackedWidth; }
  int PackedHeight() const { return _mPackedHeight; }
  std::size_t SpareCount() const { return _mRegionStack.size(); }
  // The copy material shared by every page (none until the first copy finds its shader).
  static std::shared_ptr<Material>& CopyMaterial() { return _copyMat; }
  // The shader name the copy material is made from ("Hidden/Copy"; tests point it elsewhere).
  static std::string& CopyShaderName();

  render::RenderFormat format = render::RenderFormat::RGBA8;

 private:
  // The copy material, made on first use; none (one error line) when its shader is missing.
  static Material* EnsureCopyMaterial();

  int _padding = 0;
  int _mPackedWidth = 0;
  int _mPackedHeight = 0;
  int _mWidth = 0;
  ZvAtlasRegion _mOutsideRegion;
  std::map<std::string, std::shared_ptr<ZvAtlasRegion>, std::less<>> _packedSprites;
  std::vector<std::shared_ptr<ZvAtlasRegion>> _mRegionStack;
  std::vector<std::shared_ptr<ZvAtlasRegion>> _mFreeAreas;
  // The free areas' edges in the same order, so the searches walk one contiguous array.
  struct Edges {
    int x, y, width, height, right, bottom;
  };
  std::vector<Edges> _freeEdges;
  static Edges EdgesOf(const ZvAtlasRegion& r) { return {r.x, r.y, r.width, r.height, r.Right, r.Bottom}; }
  std::vector<std::shared_ptr<ZvAtlasRegion>> _mNewFreeAreas;
  std::vector<std::shared_ptr<ZvAtlasRegion>> _mInsertedRegion;
  std::shared_ptr<render::RenderTexture> _renderTexture;
  std::shared_ptr<Material> _primaryMaterial;
  static inline std::shared_ptr<Material> _copyMat;
};

class ZVSkeletonAtlasAsset : public AtlasAssetBase {
 public:
  static constexpr const char* kAtlasName = "RuntimeAtlas";
  static constexpr int kPageSize = 2048;
  static constexpr int kPadding = 2;

  std::string TypeName() const override { return "vd.ZVSkeletonAtlasAsset"; }
  // A new asset whose material list holds a new material copied from `material` (none: empty list).
  static std::shared_ptr<ZVSkeletonAtlasAsset> CreateRuntimeInstance(const std::shared_ptr<Material>& material);

  // Makes the page on first use, then packs the picture into it.
  std::shared_ptr<ZvAtlasRegion> PackSprite(const std::string& path);
  std::shared_ptr<ZvAtlasRegion> GetRegion(std::string_view path) const;
  const std::shared_ptr<ZvAtlasPage>& Page() const { return _page; }

  bool IsLoaded() const override { return _page != nullptr; }
  std::vector<std::shared_ptr<Material>> Materials() const override { return _materialList; }
  int MaterialCount() const override { return static_cast<int>(_materialList.size()); }
  std::shared_ptr<Material> PrimaryMaterial() const override {
    return _materialList.empty() ? nullptr : _materialList.front();
  }
  // The asset keeps its page itself: it has no atlas of the runtime's kind.
  std::shared_ptr<Atlas> GetAtlas() override { return nullptr; }
  void Clear() override;

 private:
  std::shared_ptr<ZvAtlasPage> _page;
  std::vector<std::shared_ptr<Material>> _materialList;
};

}  // namespace vd::skel
