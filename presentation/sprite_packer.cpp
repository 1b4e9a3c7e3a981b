/*
 * Places textures into a shared sheet and tells images which part of it to show. A request enters
 * SpritePackerManager, which picks the Packer of its tag; the Packer asks its RectanglePacker for
 * a place, draws the texture there with CopyTex2RT, and hands the sheet and a UV rectangle to the
 * image. When no place is found it escalates: drop pictures without images, then rebuild the whole
 * sheet, then show the texture on its own. The sprite map and the rectangle packer describe the
 * same layout, so a step that drops a picture must also recycle its rectangle or reset the packer.
 */
#include "presentation/sprite_packer.h"

#include "content/resource_manager.h"
#include "foundation/coroutine_manager.h"
#include "foundation/debug.h"
#include "foundation/object_pool.h"
#include "platform/render/raster.h"
#include "platform/render/shader.h"
#include "presentation/shader_util.h"
#include "presentation/system_shaders.h"
#include "presentation/zv_runtime_image.h"

namespace ZV::SpritePacker {

// ---------------------------------------------------------------- rectangles

vd::Rect IntRectangle::Normalize(float widthUnit, float heightUnit) const {
  // Pixels become fractions of the sheet: x 512, y 0, 256 by 128 in a 2048 sheet gives (0.25, 0,
  // 0.125, 0.0625). Both units must be non-zero.
  return {static_cast<float>(x) / widthUnit, static_cast<float>(y) / heightUnit, static_cast<float>(width) / widthUnit,
          static_cast<float>(height) / heightUnit};
}

// ---------------------------------------------------------------- packed sprites

void PackedSprite::AddReference(ZVRuntimeImage* image) {
  if (!image) return;
  for (const auto& r : imageReference)
    if (r.get() == image) return;
  // Entries of images destroyed without being disabled are dropped as they are met.
  std::erase_if(imageReference, [](const vd::Ref<ZVRuntimeImage>& r) { return !r; });
  imageReference.emplace_back(image);
}

// Handles of destroyed images go out in the same sweep. The picture itself stays packed even when
// its last image leaves; FreeEmptySprites is what removes it.
void PackedSprite::RemoveReference(ZVRuntimeImage* image) {
  std::erase_if(imageReference, [image](const vd::Ref<ZVRuntimeImage>& r) { return !r || r.get() == image; });
}

// The handles are tested one by one because the vector's size may include images that were
// destroyed since the last add or remove.
int PackedSprite::GetReferenceCount() const {
  int n = 0;
  for (const auto& r : imageReference)
    if (r) ++n;
  return n;
}

void PackedSprite::ClearReferences() {
  // ForceSetToEmpty may come back here through the image; work on the set taken out first.
  auto images = std::move(imageReference);
  // A moved-from vector has no guaranteed contents, so it is emptied explicitly.
  imageReference.clear();
  for (auto& r : images)
    if (ZVRuntimeImage* image = r.get()) image->ForceSetToEmpty();
}

// Needed after a rebuild, when the picture may sit elsewhere: an image left with its old UV
// rectangle would show another picture's pixels.
void PackedSprite::RefreshReferences(const std::shared_ptr<vd::render::RenderTexture>& renderTexture) {
  for (auto& r : imageReference)
    if (ZVRuntimeImage* image = r.get()) {
      image->SetTexture(renderTexture);
      image->SetUVRect(rect);
    }
}

// ---------------------------------------------------------------- rectangle packer

RectanglePacker::RectanglePacker(int width, int height, int padding) : mOutsideRectangle(width + 1, height + 1, 0, 0) {
  Reset(width, height, padding);
}

// Back to one free area covering the whole sheet. Rectangle objects are put on the spare stack,
// not destroyed, so a pointer got earlier from PackRectangle would soon describe some other
// rectangle.
void RectanglePacker::Reset(int width, int height, int padding) {
  while (!mInsertedRectangles.empty()) {
    FreeRectangle(mInsertedRectangles.back());
    mInsertedRectangles.pop_back();
  }
  while (!mFreeAreas.empty()) {
    FreeRectangle(mFreeAreas.back());
    mFreeAreas.pop_back();
  }
  mWidth = width;
  mHeight = height;
  mPackedWidth = 0;
  mPackedHeight = 0;
  // A sentinel for GetFreeAreaIndex: its x lies one past the sheet width (2049 for 2048), so any
  // area inside the sheet counts as further left.
  mOutsideRectangle.Set(width + 1, height + 1, 0, 0);
  mFreeAreas.push_back(AllocateRectangle(0, 0, mWidth, mHeight));
  while (!mInsertList.empty()) {
    FreeSize(mInsertList.back());
    mInsertList.pop_back();
  }
  mPadding = padding;
  mNextId = 0;
}

// Spare objects are used first. The store is a deque because growing it at the end leaves the
// addresses of existing elements unchanged, and the lists hold bare pointers into it.
IntRectangle* RectanglePacker::AllocateRectangle(int x, int y, int width, int height) {
  IntRectangle* r;
  if (!mRectangleStack.empty()) {
    r = mRectangleStack.back();
    mRectangleStack.pop_back();
  } else {
    r = &mRectangleStore.emplace_back();
  }
  r->Set(x, y, width, height);
  // A reused object still carries the id of its former use.
  r->id = 0;
  return r;
}

SortableSize* RectanglePacker::AllocateSize(int width, int height) {
  SortableSize* s;
  if (!mSortableSizeStack.empty()) {
    s = mSortableSizeStack.back();
    mSortableSizeStack.pop_back();
  } else {
    s = &mSizeStore.emplace_back();
  }
  s->width = width;
  s->height = height;
  return s;
}

// Scans from the newest area to the oldest and returns an index into mFreeAreas, or -1. The
// comparison on x is strict, so among equally far left areas the one nearest the end of the list
// wins.
int RectanglePacker::GetFreeAreaIndex(int width, int height) const {
  const IntRectangle* best = &mOutsideRectangle;
  int index = -1;
  // The padding is asked for only inside the packed extent. A 2048 wide picture therefore fits an
  // empty 2048 sheet, since the extent is still 0, while beside a packed picture the same test
  // would want 2052.
  const int paddedWidth = width + mPadding;
  const int paddedHeight = height + mPadding;
  for (int i = static_cast<int>(mFreeAreas.size()) - 1; i >= 0; --i) {
    const IntRectangle* free = mFreeAreas[static_cast<size_t>(i)];
    // Inside the packed region a rectangle keeps its gap to what is packed right and below it.
    const bool inside = free->x < mPackedWidth || free->y < mPackedHeight;
    const int w = inside ? paddedWidth : width;
    const int h = inside ? paddedHeight : height;
    if (free->x < best->x && w <= free->width && h <= free->height) {
      index = i;
      // An exact fit ends the search at once, even if an area further left remains unvisited. The
      // index is already set, so best need not be updated.
      if ((w == free->width && free->width <= free->height && free->right < mWidth) ||
          (h == free->height && free->height <= free->width))
        break;
      best = free;
    }
  }
  return index;
}

// Takes the size object over: it returns to the spare stack on success and on failure, so the
// caller must not use it again.
const IntRectangle* RectanglePacker::PackRectangle(SortableSize* size) {
  if (!size) return nullptr;
  const int index = GetFreeAreaIndex(size->width, size->height);
  IntRectangle* target = nullptr;
  if (index >= 0) {
    const IntRectangle* area = mFreeAreas[static_cast<size_t>(index)];
    // The position is copied out of the area before the split, because GenerateNewFreeAreas can
    // put that area on the spare stack. The target has the bare size; the gap is added only when
    // free areas are cut.
    target = AllocateRectangle(area->x, area->y, size->width, size->height);
    target->id = mNextId++;
    GenerateNewFreeAreas(*target, mFreeAreas, mNewFreeAreas);
    // Draining from the back reverses the pieces and leaves the scratch list empty for the next
    // call, which relies on that.
    while (!mNewFreeAreas.empty()) {
      mFreeAreas.push_back(mNewFreeAreas.back());
      mNewFreeAreas.pop_back();
    }
    mInsertedRectangles.push_back(target);
    // The extent only grows here. Recycling a rectangle does not shrink it; Reset does.
    if (target->right > mPackedWidth) mPackedWidth = target->right;
    if (target->bottom > mPackedHeight) mPackedHeight = target->bottom;
  }
  FreeSize(size);
  return target;
}

// Free areas overlap, so a new target can cut several of them, and each one has to be checked.
// Leaving one uncut would let a later picture land on top of this one.
void RectanglePacker::GenerateNewFreeAreas(const IntRectangle& target, std::vector<IntRectangle*>& areas,
                                           std::vector<IntRectangle*>& results) {
  const int x = target.x, y = target.y;
  // Areas that only touch the target (or lie within its gap) count too.
  const int right = target.right + 1 + mPadding;
  const int bottom = target.bottom + 1 + mPadding;
  IntRectangle* divider = nullptr;
  if (mPadding == 0) {
    divider = AllocateRectangle(target.x, target.y, target.width, target.height);
  } else {
    divider = AllocateRectangle(target.x, target.y, target.width + mPadding, target.height + mPadding);
  }
  for (int i = static_cast<int>(areas.size()) - 1; i >= 0; --i) {
    IntRectangle* area = areas[static_cast<size_t>(i)];
    if (!(x >= area->right || right <= area->x || y >= area->bottom || bottom <= area->y)) {
      GenerateDividedAreas(*divider, *area, results);
      // The last element fills the hole. As the loop runs backwards, that element was already
      // examined, so none is skipped.
      areas[static_cast<size_t>(i)] = areas.back();
      areas.pop_back();
    }
  }
  FreeRectangle(divider);
  FilterSelfSubAreas(results);
}

// Right and left pieces keep the full height of the area, lower and upper ones its full width, so
// they overlap at the corners. A 1024 by 1024 picture with padding 4 at the origin of a 2048 sheet
// leaves (1028, 0, 1020, 2048) and (0, 1028, 2048, 1020). An area wholly covered by the divider
// leaves nothing.
void RectanglePacker::GenerateDividedAreas(const IntRectangle& divider, const IntRectangle& area,
                                           std::vector<IntRectangle*>& results) {
  int count = 0;
  const int rightDelta = area.right - divider.right;
  if (rightDelta > 0) {
    results.push_back(AllocateRectangle(divider.right, area.y, rightDelta, area.height));
    ++count;
  }
  const int leftDelta = divider.x - area.x;
  if (leftDelta > 0) {
    results.push_back(AllocateRectangle(area.x, area.y, leftDelta, area.height));
    ++count;
  }
  const int bottomDelta = area.bottom - divider.bottom;
  if (bottomDelta > 0) {
    results.push_back(AllocateRectangle(area.x, divider.bottom, area.width, bottomDelta));
    ++count;
  }
  const int topDelta = divider.y - area.y;
  if (topDelta > 0) {
    results.push_back(AllocateRectangle(area.x, area.y, area.width, topDelta));
    ++count;
  }
  if (count == 0 && (divider.width < area.width || divider.height < area.height)) {
    // Only touched: the area stays free as it is.
    results.push_back(const_cast<IntRectangle*>(&area));
  } else {
    // Freed only after the pieces are made: a spare object is handed out again by the next
    // AllocateRectangle, which would overwrite the area while it is still being read.
    FreeRectangle(const_cast<IntRectangle*>(&area));
  }
}

// Drops each piece that lies within another, since it offers no extra room. Of two equal pieces
// one survives, because the first is removed before the second is compared.
void RectanglePacker::FilterSelfSubAreas(std::vector<IntRectangle*>& areas) {
  for (int i = static_cast<int>(areas.size()) - 1; i >= 0; --i) {
    const IntRectangle* filtered = areas[static_cast<size_t>(i)];
    for (int j = static_cast<int>(areas.size()) - 1; j >= 0; --j) {
      if (i == j) continue;
      const IntRectangle* area = areas[static_cast<size_t>(j)];
      if (filtered->x >= area->x && filtered->y >= area->y && filtered->right <= area->right &&
          filtered->bottom <= area->bottom) {
        FreeRectangle(areas[static_cast<size_t>(i)]);
        areas[static_cast<size_t>(i)] = areas.back();
        areas.pop_back();
        break;
      }
    }
  }
}

// Matches by place and size, not by id. The freed rectangle becomes a free area as it is and is
// not merged with its neighbours.
void RectanglePacker::RecyclingRectangles(const std::vector<IntRectangle>& rects) {
  for (const IntRectangle& given : rects) {
    for (size_t i = 0; i < mInsertedRectangles.size(); ++i) {
      IntRectangle* packed = mInsertedRectangles[i];
      if (!packed->SamePlace(given)) continue;
      mInsertedRectangles.erase(mInsertedRectangles.begin() + static_cast<std::ptrdiff_t>(i));
      // The gap is given back too: a 100 by 50 picture with padding 4 leaves 104 by 54, which is
      // what GetFreeAreaIndex asks for when a picture of the same size comes next.
      packed->FillFreeRect(mPadding);
      mFreeAreas.push_back(packed);
      break;
    }
  }
}

IntRectangle* RectanglePacker::GetRectangle(int index, IntRectangle* rectangle) const {
  if (index < 0 || index >= rectangleCount()) return nullptr;
  const IntRectangle& packed = *mInsertedRectangles[static_cast<size_t>(index)];
  if (!rectangle) rectangle = new IntRectangle();
  *rectangle = packed;
  return rectangle;
}

// An index shifts when an earlier rectangle is recycled, while the id stays. Ids count up from 0,
// so -1 cannot be mistaken for one.
int RectanglePacker::GetRectangleId(int index) const {
  if (index < 0 || index >= rectangleCount()) return -1;
  return mInsertedRectangles[static_cast<size_t>(index)]->id;
}

// ---------------------------------------------------------------- sprite map

PackedSprite* Packer::SpriteMap::Find(std::string_view path) {
  auto it = index_.find(path);
  return it == index_.end() ? nullptr : &it->second->second;
}

const PackedSprite* Packer::SpriteMap::Find(std::string_view path) const {
  auto it = index_.find(path);
  return it == index_.end() ? nullptr : &it->second->second;
}

// An existing entry is returned unchanged and keeps its position in the order.
PackedSprite& Packer::SpriteMap::Add(const std::string& path) {
  if (PackedSprite* existing = Find(path)) return *existing;
  entries_.emplace_back(path, PackedSprite{});
  auto it = std::prev(entries_.end());
  // The key views the string stored in the list node, not the argument, which may go away. List
  // nodes do not move, so the view holds until the entry is erased.
  index_.emplace(std::string_view(it->first), it);
  return it->second;
}

void Packer::SpriteMap::Erase(std::string_view path) {
  auto it = index_.find(path);
  if (it == index_.end()) return;
  auto entry = it->second;
  // The index goes first, because its key views the string inside the entry.
  index_.erase(it);
  entries_.erase(entry);
}

std::list<Packer::SpriteMap::Entry>::iterator Packer::SpriteMap::erase(std::list<Entry>::iterator it) {
  index_.erase(std::string_view(it->first));
  return entries_.erase(it);
}

void Packer::SpriteMap::Clear() {
  index_.clear();
  entries_.clear();
}

// ---------------------------------------------------------------- packer

std::shared_ptr<vd::Material>& Packer::copyMat() {
  // One material serves all sheets. Its "_MainTex_ST2" is set anew before each draw, so nothing
  // carries over from one sheet to the next.
  static std::shared_ptr<vd::Material> material;
  return material;
}

Packer::Packer(std::string tag_, int width_, int height_, int padding_, vd::render::RenderFormat format_)
    : tag(std::move(tag_)), padding(padding_), width(width_), height(height_), format(format_) {
  Release();
}

Packer::~Packer() {
  // Images that still show the sheet let go of it; they keep no handle into this packer.
  for (auto& [path, sprite] : packedSprites) sprite.ClearReferences();
}

// The result points into the packer's own storage, so callers copy it before anything can reset or
// recycle.
const IntRectangle* Packer::Pack(int w, int h) {
  if (!rectPacker) rectPacker = std::make_unique<RectanglePacker>(width, height, padding);
  return rectPacker->PackRectangle(rectPacker->AllocateSize(w, h));
}

void Packer::UnloadNextFrame(const std::string& path) {
  if (CoroutineManager* coroutines = CoroutineManager::Instance())
    coroutines->PlayNextFrame([path] {
      if (ResourceManager* resources = ResourceManager::Instance()) resources->Unload(path);
    });
}

// A path that already has a place needs no load: the image just joins its references. Otherwise
// the texture is loaded, placed and copied. If loading fails or the texture exceeds the sheet, the
// image is left as it was.
void Packer::AddTextureAndReference(const std::string& path, ZVRuntimeImage* image) {
  if (PackedSprite* packed = packedSprites.Find(path)) {
    if (packed->intRect.width > 0 || packed->intRect.height > 0) {
      packed->AddReference(image);
      if (image) {
        image->SetTexture(renderTexture);
        image->SetUVRect(packed->rect);
      }
      return;
    }
    // Dropped on a rebuild: packed afresh.
    packedSprites.Erase(path);
  }
  ResourceManager* resources = ResourceManager::Instance();
  if (!resources) return;
  std::shared_ptr<vd::Texture2D> tex = resources->Load<vd::Texture2D>(path, false);
  if (vd::IsNone(tex) || tex->width() <= 0 || tex->height() <= 0) return;
  // Padding is left out here, since a picture as large as the sheet can still be placed when the
  // sheet is empty.
  if (tex->width() > width || tex->height() > height) {
    Debug::LogError("[Packer] A texture size is bigger than the sprite sheet size!");
    return;
  }
  const IntRectangle* placed = Pack(tex->width(), tex->height());
  if (!placed) {
    auto freed = Pool::ListPool<IntRectangle>::Get();
    FreeEmptySprites(freed.get());
    if (!freed->empty()) {
      rectPacker->RecyclingRectangles(*freed);
      for (const IntRectangle& r : *freed) {
        // A cheap filter before the second attempt, looser than the packer's own test. With
        // padding 4, a freed width of 100 lets a width of 103 through, though the packer asks 107
        // of that 104 wide area; Pack may thus still find nothing, and the rebuild below follows.
        if (r.width + padding >= tex->width() && r.height + padding >= tex->height()) {
          placed = Pack(tex->width(), tex->height());
          break;
        }
      }
    }
    Pool::ListPool<IntRectangle>::Release(std::move(freed));
  }
  if (!placed) {
    // By now the unreferenced pictures are gone from the map, so the rebuild places only those on
    // display and closes the holes between them.
    ReloadSprites();
    placed = Pack(tex->width(), tex->height());
    if (!placed) {
      const int rtWidth = renderTexture ? renderTexture->width() : width;
      const int rtHeight = renderTexture ? renderTexture->height() : height;
      Debug::LogErrorFormat("{0}x{1} RT can not afford to all of the texture", rtWidth, rtHeight);
      if (image) {
        // The image shows the loaded texture directly, with the full UV range. No entry is made,
        // so the next request for this path tries again, and the return comes before
        // UnloadNextFrame, so no unload is scheduled for a texture in use.
        image->SetTexture(tex);
        image->SetUVRect(defaultUV);
      }
      return;
    }
  }
  const IntRectangle rect = *placed;
  // Must come before SetTexture below: the first copy is what creates renderTexture.
  CopyTex2RT(*tex, rect);
  PackedSprite& sprite = packedSprites.Add(path);
  sprite.Reset(rect, rect.Normalize(static_cast<float>(width), static_cast<float>(height)));
  sprite.AddReference(image);
  if (image) {
    image->SetTexture(renderTexture);
    image->SetUVRect(sprite.rect);
  }
  UnloadNextFrame(path);
}

// No entry is erased here, so an image that calls back while a loop over packedSprites clears it
// does not upset that loop.
void Packer::RemoveTextureReference(const std::string& path, ZVRuntimeImage* image) {
  if (PackedSprite* packed = packedSprites.Find(path)) packed->RemoveReference(image);
}

// Images let go before the texture is destroyed, so none is left pointing at it. The Packer stays
// usable: the sheet and the rectangle packer are made again on the next picture.
void Packer::Release() {
  for (auto& [path, sprite] : packedSprites) sprite.ClearReferences();
  packedSprites.Clear();
  if (renderTexture) {
    renderTexture->Release();
    vd::UnloadAsset(renderTexture.get());
    renderTexture.reset();
  }
  rectPacker.reset();
}

// A sheet that was not created yet has nothing to lose and answers false.
bool Packer::RenderTextureLost() const { return renderTexture && !renderTexture->IsCreated(); }

// This changes only the map. The caller either passes the collected rectangles to
// RecyclingRectangles or resets the packer; otherwise their space stays taken.
void Packer::FreeEmptySprites(std::vector<IntRectangle>* freedRects) {
  for (auto it = packedSprites.begin(); it != packedSprites.end();) {
    if (it->second.GetReferenceCount() > 0) {
      ++it;
      continue;
    }
    if (freedRects) freedRects->push_back(it->second.intRect);
    it = packedSprites.erase(it);
  }
}

// Places each picture of the map again from an empty layout, loading its texture once more because
// the earlier copy was followed by an unload. Both callers run FreeEmptySprites first, so no work
// goes into pictures without images.
void Packer::ReloadSprites() {
  if (rectPacker)
    rectPacker->Reset(width, height, padding);
  else
    rectPacker = std::make_unique<RectanglePacker>(width, height, padding);
  ResourceManager* resources = ResourceManager::Instance();
  for (auto& [path, sprite] : packedSprites) {
    std::shared_ptr<vd::Texture2D> tex = resources ? resources->Load<vd::Texture2D>(path, false) : nullptr;
    const IntRectangle* placed = nullptr;
    if (vd::IsNone(tex)) {
      Debug::LogErrorFormat("[Packer] {0} not found when reload", path);
    } else {
      placed = Pack(tex->width(), tex->height());
      if (!placed) Debug::LogErrorFormat("[Packer] {0} no space found when reload", path);
      UnloadNextFrame(path);
    }
    if (!placed) {
      // Its old place may be taken by a picture packed before it in this rebuild.
      sprite.ClearReferences();
      sprite.Reset(IntRectangle(0, 0, 0, 0), vd::Rect(0, 0, 0, 0));
      continue;
    }
    // The new place may differ from the old one, so the pixels are drawn first and the images then
    // receive the new UV rectangle.
    const IntRectangle rect = *placed;
    CopyTex2RT(*tex, rect);
    sprite.Reset(rect, rect.Normalize(static_cast<float>(width), static_cast<float>(height)));
    sprite.RefreshReferences(renderTexture);
  }
}

void Packer::CopyTex2RT(const vd::Texture2D& tex, const IntRectangle& rect) {
  if (!renderTexture) {
    renderTexture = vd::render::RenderTexture::Create(width, height, 0, format, "PackedSheet[" + tag + "]");
    if (!renderTexture) return;
  }
  std::shared_ptr<vd::Material>& material = copyMat();
  // The material is stored only when the shader was found, so a failed lookup is repeated on the
  // next copy.
  if (!material) {
    Render::RegisterSystemShaders();
    auto shader = vd::Shader::Find(Render::shaders::kCopy);
    if (!shader) {
      Debug::LogError("[Packer] shader not found");
      return;
    }
    material = std::make_shared<vd::Material>(std::move(shader), "Hidden/Copy");
  }
  // Guards the divisions by w and h below.
  if (rect.width <= 0 || rect.height <= 0) return;
  const float W = static_cast<float>(width), H = static_cast<float>(height);
  const float w = static_cast<float>(rect.width), h = static_cast<float>(rect.height);
  // A scale and an offset that map the rectangle's part of the sheet onto 0 to 1 of the source.
  // For (512, 256) with 256 by 128 in a 2048 sheet this is (8, 16, -2, -2): the left edge at u
  // 0.25 gives 0.25 * 8 - 2 = 0 and the right edge at 0.375 gives 1.
  material->SetVector("_MainTex_ST2", {W / w, H / h, -static_cast<float>(rect.x) / w, -static_cast<float>(rect.y) / h});
  // The pass runs over the whole sheet and leaves every texel outside the rectangle as it is, so
  // the draw is clipped to the rectangle: the same pixels for a fraction of the work.
  const vd::render::RasterVertex quad[4] = {{{0, 0, 0}, 1, vd::Color::white(), {0, 0}, {0, 0}},
                                            {{0, H, 0}, 1, vd::Color::white(), {0, 1}, {0, 1}},
                                            {{W, H, 0}, 1, vd::Color::white(), {1, 1}, {1, 1}},
                                            {{W, 0, 0}, 1, vd::Color::white(), {1, 0}, {1, 0}}};
  static constexpr uint32_t kQuad[6] = {0, 1, 2, 2, 3, 0};
  vd::render::DrawState state;
  state.scissor = vd::RectInt{rect.x, rect.y, rect.width, rect.height};
  state.mainTexture = &tex;
  vd::render::RenderTarget target = renderTexture->target();
  vd::render::DrawTriangles(target, quad, kQuad, *material, 0, state);
}

// ---------------------------------------------------------------- manager

void SpritePackerManager::AddTextureAndReference(const std::string& path, const std::string& tag, ZVRuntimeImage* image) {
  if (path.empty() || !image) return;
  auto it = spritePackers.find(tag);
  if (it == spritePackers.end()) {
    PackSheetFormat sheet;
    // The format is read only at this point, so a tag without an entry gets the defaults of
    // PackSheetFormat.
    if (auto f = sheetFormats.find(tag); f != sheetFormats.end()) sheet = f->second;
    it = spritePackers.emplace(tag, std::make_unique<Packer>(tag, sheet.width, sheet.height, kPadding, sheet.format)).first;
  }
  it->second->AddTextureAndReference(path, image);
}

// Looks the tag up without making a sheet for it, so a late removal after ReleaseAll does nothing.
void SpritePackerManager::RemoveTextureReference(const std::string& path, const std::string& tag, ZVRuntimeImage* image) {
  if (path.empty() || !image) return;
  if (auto it = spritePackers.find(tag); it != spritePackers.end()) it->second->RemoveTextureReference(path, image);
}

// A later call for the same tag replaces the stored format. A sheet that exists keeps its size
// until ReleaseAll drops it; the formats themselves survive that call.
bool SpritePackerManager::SetSheetSize(const std::string& tag, int width, int height, vd::render::RenderFormat format) {
  if (width <= 0 || height <= 0 || !vd::render::RenderSizeAllowed(width, height)) {
    Debug::LogErrorFormat("[SpritePackerManager] sheet size {0}x{1} for tag {2} is out of range", width, height, tag);
    return false;
  }
  sheetFormats[tag] = PackSheetFormat{width, height, format};
  return true;
}

void SpritePackerManager::ReleaseAll() {
  // The map is taken out first. Images emptied by Release may call back into
  // RemoveTextureReference, which then finds no packer and leaves the loop undisturbed.
  auto packers = std::move(spritePackers);
  spritePackers.clear();
  for (auto& [tag, packer] : packers) packer->Release();
}

void SpritePackerManager::OnApplicationFocus(bool focused) {
  if (!focused) return;
  for (auto& [tag, packer] : spritePackers) {
    if (!packer->RenderTextureLost()) continue;
    // No rectangles are collected, because ReloadSprites resets the packer anyway.
    packer->FreeEmptySprites(nullptr);
    packer->ReloadSprites();
  }
}

void SpritePackerManager::OnDestroy() {
  // The images are emptied while the manager is still whole, before the base class does its part.
  ReleaseAll();
  SingletonManager<SpritePackerManager>::OnDestroy();
}

// The map's transparent comparison lets the view be looked up without building a string. The
// pointer is good until ReleaseAll.
Packer* SpritePackerManager::GetPacker(std::string_view tag) {
  auto it = spritePackers.find(tag);
  return it == spritePackers.end() ? nullptr : it->second.get();
}

}  // namespace ZV::SpritePacker
