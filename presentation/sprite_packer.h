#pragma once
// Runtime sprite sheets: pictures loaded one by one at run time (icons, portraits) are copied into
// one render texture per tag, so that the UI draws them from one texture; ZVRuntimeImage shows a
// picture as a UV rectangle of its sheet.
//
// Rules:
// - ZV::SpritePacker::SpritePackerManager is a service on "SingletonManagers". A tag's Packer is made
//   on the tag's first use, from the tag's PackSheetFormat (SetSheetSize) or 2048 × 2048 RGBA8,
//   always with padding 4. SetSheetSize refuses a size below 1 or over the texture caps (one error
//   line) and takes effect only when the tag's sheet is made.
// - A picture is counted by the images that show it; one that nobody shows keeps its place until a
//   texture finds no room: then the unreferenced pictures are dropped and their places recycled, and
//   when that is not enough the sheet is rebuilt from the pictures left (map order, the order in
//   which they were first packed). A picture that finds no place on a rebuild is dropped like a
//   missing one: its images show nothing and its rectangles become zero; a later request packs it
//   afresh.
// - Sheets are render textures "PackedSheet[" + tag + "]" filled through "Hidden/Copy" with
//   "_MainTex_ST2" = (W / w, H / h, −x / w, −y / h). A loaded texture is unloaded from the resource
//   manager one frame after its copy. A sheet whose contents were lost is rebuilt when the
//   application regains focus.
// - Rectangle packer: free areas (which may overlap), padded sizes inside the packed extent, the
//   leftmost qualifying area with two exact-fit stops, splits right, left, below, above of the
//   padded target, containment pruning among the new pieces, removal by moving the last element into
//   the gap. Rectangle and size objects are reused from spare stacks: a warm packer allocates nothing.
// - Main thread only.
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/singleton_manager.h"
#include "platform/assets/asset_types.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/render/render_texture.h"

class ZVRuntimeImage;

namespace ZV::SpritePacker {

// A rectangle of whole pixels; right and bottom are kept beside x + width and y + height.
class IntRectangle {
 public:
  int x = 0, y = 0, width = 0, height = 0, right = 0, bottom = 0, id = 0;

  IntRectangle() = default;
  IntRectangle(int x_, int y_, int width_, int height_)
      : x(x_), y(y_), width(width_), height(height_), right(x_ + width_), bottom(y_ + height_) {}

  // (x / widthUnit, y / heightUnit, width / widthUnit, height / heightUnit).
  vd::Rect Normalize(float widthUnit, float heightUnit) const;
  // width ≥ rectWidth and height ≥ rectHeight.
  bool HoldRect(int rectWidth, int rectHeight) const { return width >= rectWidth && height >= rectHeight; }
  // Adds padding to width, height, right and bottom.
  void FillFreeRect(int padding) {
    width += padding;
    height += padding;
    right += padding;
    bottom += padding;
  }
  void Set(int x_, int y_, int width_, int height_) {
    x = x_, y = y_, width = width_, height = height_, right = x_ + width_, bottom = y_ + height_;
  }
  bool SamePlace(const IntRectangle& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
  bool operator==(const IntRectangle&) const = default;
};

// A size to be packed.
class SortableSize {
 public:
  int width = 0, height = 0;
  SortableSize() = default;
  SortableSize(int width_, int height_) : width(width_), height(height_) {}
};

// One picture in a sheet: its UV rectangle, its pixel rectangle and the images that show it.
class PackedSprite {
 public:
  // Adds the image unless it is there already (or none).
  void AddReference(ZVRuntimeImage* image);
  void RemoveReference(ZVRuntimeImage* image);
  // Images still alive that show the picture.
  int GetReferenceCount() const;
  // Every image shows nothing (ForceSetToEmpty), then the set is emptied.
  void ClearReferences();
  // Every image shows the sheet with rect as its UV rectangle.
  void RefreshReferences(const std::shared_ptr<vd::render::RenderTexture>& renderTexture);

  void Reset(const IntRectangle& intRect_, const vd::Rect& rect_) {
    intRect = intRect_;
    rect = rect_;
  }
  const IntRectangle& GetIntRect() const { return intRect; }
  const vd::Rect& GetUVRect() const { return rect; }

  vd::Rect rect{0, 0, 0, 0};
  IntRectangle intRect;
  std::vector<vd::Ref<ZVRuntimeImage>> imageReference;
};

// Free-area rectangle packer with a gap of mPadding pixels between packed rectangles.
class RectanglePacker {
 public:
  explicit RectanglePacker(int width, int height, int padding = 0);
  RectanglePacker(const RectanglePacker&) = delete;
  RectanglePacker& operator=(const RectanglePacker&) = delete;

  void Reset(int width, int height, int padding = 0);
  // A size object, from the spare stack when there is one.
  SortableSize* AllocateSize(int width, int height);
  // The packed rectangle (owned by the packer, valid until it is recycled or the packer is reset),
  // or none when no free area holds the size. The size goes back to the spare stack either way.
  const IntRectangle* PackRectangle(SortableSize* size);
  const IntRectangle* AddRectangle(int width, int height) { return PackRectangle(AllocateSize(width, height)); }
  // Packed rectangles equal to one of rects (place and size) become free areas again, grown by the
  // padding on their right and bottom.
  void RecyclingRectangles(const std::vector<IntRectangle>& rects);

  int rectangleCount() const { return static_cast<int>(mInsertedRectangles.size()); }
  int packedWidth() const { return mPackedWidth; }
  int packedHeight() const { return mPackedHeight; }
  int padding() const { return mPadding; }
  // Copies the index-th packed rectangle into `rectangle` (answered), or into a new one when none
  // is given (the caller owns it). None for an index out of range.
  IntRectangle* GetRectangle(int index, IntRectangle* rectangle = nullptr) const;
  int GetRectangleId(int index) const;

  // The free areas as they are (tests and diagnostics).
  const std::vector<IntRectangle*>& freeAreas() const { return mFreeAreas; }

 private:
  int GetFreeAreaIndex(int width, int height) const;
  void GenerateNewFreeAreas(const IntRectangle& target, std::vector<IntRectangle*>& areas, std::vector<IntRectangle*>& results);
  void GenerateDividedAreas(const IntRectangle& divider, const IntRectangle& area, std::vector<IntRectangle*>& results);
  void FilterSelfSubAreas(std::vector<IntRectangle*>& areas);
  IntRectangle* AllocateRectangle(int x, int y, int width, int height);
  void FreeRectangle(IntRectangle* r) { mRectangleStack.push_back(r); }
  void FreeSize(SortableSize* s) { mSortableSizeStack.push_back(s); }

  int mWidth = 0;
  int mHeight = 0;
  int mPadding = 8;
  int mPackedWidth = 0;
  int mPackedHeight = 0;
  std::vector<SortableSize*> mInsertList;
  std::vector<IntRectangle*> mInsertedRectangles;
  std::vector<IntRectangle*> mFreeAreas;
  std::vector<IntRectangle*> mNewFreeAreas;
  IntRectangle mOutsideRectangle;
  std::vector<SortableSize*> mSortableSizeStack;
  std::vector<IntRectangle*> mRectangleStack;
  // Storage of every rectangle and size object made (stable addresses).
  std::deque<IntRectangle> mRectangleStore;
  std::deque<SortableSize> mSizeStore;
  int mNextId = 0;
};

// One sheet: a tag's render texture and the pictures packed into it.
class Packer {
 public:
  static inline const vd::Rect defaultUV{0, 0, 1, 1};
  // The copy material, made on first use from "Hidden/Copy" (none when the shader is missing).
  static std::shared_ptr<vd::Material>& copyMat();

  Packer(std::string tag, int width, int height, int padding, vd::render::RenderFormat format);
  ~Packer();
  Packer(const Packer&) = delete;
  Packer& operator=(const Packer&) = delete;

  void AddTextureAndReference(const std::string& path, ZVRuntimeImage* image);
  void RemoveTextureReference(const std::string& path, ZVRuntimeImage* image);
  // Every picture's images show nothing; the map is emptied, the sheet destroyed, the packer forgotten.
  void Release();
  // The sheet exists and has lost its contents.
  bool RenderTextureLost() const;
  // Moves the pixel rectangle of every unreferenced picture into freedRects (when given) and removes
  // those pictures.
  void FreeEmptySprites(std::vector<IntRectangle>* freedRects);
  void ReloadSprites();
  void CopyTex2RT(const vd::Texture2D& tex, const IntRectangle& rect);

  // Pictures in the order they were first packed.
  class SpriteMap {
   public:
    using Entry = std::pair<const std::string, PackedSprite>;
    PackedSprite* Find(std::string_view path);
    const PackedSprite* Find(std::string_view path) const;
    PackedSprite& Add(const std::string& path);
    void Erase(std::string_view path);
    void Clear();
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::list<Entry>::iterator begin() { return entries_.begin(); }
    std::list<Entry>::iterator end() { return entries_.end(); }
    std::list<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::list<Entry>::const_iterator end() const { return entries_.end(); }
    std::list<Entry>::iterator erase(std::list<Entry>::iterator it);

   private:
    std::list<Entry> entries_;
    std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;
  };

  SpriteMap packedSprites;
  std::string tag;
  int padding = 4;
  int width = 0;
  int height = 0;
  vd::render::RenderFormat format = vd::render::RenderFormat::RGBA8;
  std::shared_ptr<vd::render::RenderTexture> renderTexture;
  std::unique_ptr<RectanglePacker> rectPacker;

 private:
  // Packs the size in the packer (made first when there is none); none when nothing holds it.
  const IntRectangle* Pack(int w, int h);
  // The path is unloaded from the resource manager in the next frame.
  static void UnloadNextFrame(const std::string& path);
};

class SpritePackerManager : public SingletonManager<SpritePackerManager> {
 public:
  static constexpr const char* kServiceName = "ZV.SpritePacker.SpritePackerManager";
  static constexpr int kDefaultSheetSize = 2048;
  static constexpr int kPadding = 4;

  struct PackSheetFormat {
    int width = kDefaultSheetSize;
    int height = kDefaultSheetSize;
    vd::render::RenderFormat format = vd::render::RenderFormat::RGBA8;
  };

  std::string TypeName() const override { return kServiceName; }
  // The service when it was made already, else none (nothing is made).
  static SpritePackerManager* InstanceIfMade() { return mInstance.get(); }

  void AddTextureAndReference(const std::string& path, const std::string& tag, ZVRuntimeImage* image);
  void RemoveTextureReference(const std::string& path, const std::string& tag, ZVRuntimeImage* image);
  // False (one error line, nothing stored) for a size below 1 or over the texture caps.
  bool SetSheetSize(const std::string& tag, int width, int height,
                    vd::render::RenderFormat format = vd::render::RenderFormat::RGBA8);
  void ReleaseAll();

  void OnApplicationFocus(bool focused) override;
  void OnDestroy() override;

  // The tag's sheet, or none (tests and diagnostics).
  Packer* GetPacker(std::string_view tag);

  std::map<std::string, std::unique_ptr<Packer>, std::less<>> spritePackers;
  std::map<std::string, PackSheetFormat, std::less<>> sheetFormats;
};

}  // namespace ZV::SpritePacker
