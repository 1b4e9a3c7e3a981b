#include "presentation/sprite_packer.h"

#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

void PackedSprite::RemoveReference(ZVRuntimeImage* image) {
  std::erase_if(imageReference, [image](const vd::Ref<ZVRuntimeImage>& r) { return !r || r.get() == image; });
}

int PackedSprite::GetReferenceCount() const {
  int n = 0;
  for (const auto& r : imageReference)
    if (r) ++n;
  return n;
}

void PackedSprite::ClearReferences() {
  // ForceSetToEmpty may come back here through the image; work on the set taken out first.
  auto images = std::move(imageReference);
  imageReference.clear();
  for (auto& r : images)
    if (ZVRuntimeImage* image = r.get()) image->ForceSetToEmpty();
}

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

void RectanglePacker::Reset(int width, int height, int padding) {
  while (!mInsertedRectangles.empty()) {
    FreeRectangle(mInsertedRectangles.back());
    mInsertedRectangles.pop_back();
  }
  while (!mFreeAreas.empty()) {
    FreeRectangle(mFreeAreas.back());
    mFreeAreas.pop_back();
  }
  mFreeEdges.clear();
  mWidth = width;
  mHeight = height;
  mPackedWidth = 0;
  mPackedHeight = 0;
  mOutsideRectangle.Set(width + 1, height + 1, 0, 0);
  PushFreeArea(AllocateRectangle(0, 0, mWidth, mHeight));
  while (!mInsertList.empty()) {
    FreeSize(mInsertList.back());
    mInsertList.pop_back();
  }
  mPadding = padding;
  mNextId = 0;
}

IntRectangle* RectanglePacker::MakeRectangle() { return &mRectangleStore.emplace_back(); }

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

namespace {

#if defined(__SSE2__)
// Lanes set where a > b, for four ints.
inline __m128i Greater(__m128i a, __m128i b) { return _mm_cmpgt_epi32(a, b); }
inline __m128i Load4(const int* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline int LaneMask(__m128i m) { return _mm_movemask_ps(_mm_castsi128_ps(m)); }
#endif

}  // namespace

int RectanglePacker::GetFreeAreaIndex(int width, int height) const {
  int bestX = mOutsideRectangle.x;
  int index = -1;
  const int paddedWidth = width + mPadding;
  const int paddedHeight = height + mPadding;
  const int* xs = mFreeEdges.x.data();
  const int* ys = mFreeEdges.y.data();
  const int* rights = mFreeEdges.right.data();
  const int* bottoms = mFreeEdges.bottom.data();
  // Whether area i qualifies: left of the best so far, and holding the size it needs there (inside
  // the packed region a rectangle keeps its gap to what is packed right of and below it). An area
  // that qualifies becomes the index and ends the walk when it fits exactly, else the best.
  auto visit = [&](int i) {
    const int fx = xs[i], fy = ys[i];
    const bool inside = (fx < mPackedWidth) | (fy < mPackedHeight);
    const int w = inside ? paddedWidth : width;
    const int h = inside ? paddedHeight : height;
    const int freeWidth = rights[i] - fx, freeHeight = bottoms[i] - fy;
    if (!((fx < bestX) & (w <= freeWidth) & (h <= freeHeight))) return false;
    index = i;
    if ((w == freeWidth && freeWidth <= freeHeight && rights[i] < mWidth) || (h == freeHeight && freeHeight <= freeWidth))
      return true;
    bestX = fx;
    return false;
  };
  int i = static_cast<int>(mFreeEdges.size()) - 1;
#if defined(__SSE2__)
  // Four areas at a time, from the last: lanes that cannot qualify are skipped without a branch each.
  const __m128i packedW = _mm_set1_epi32(mPackedWidth), packedH = _mm_set1_epi32(mPackedHeight);
  const __m128i pad = _mm_set1_epi32(mPadding), w0 = _mm_set1_epi32(width - 1), h0 = _mm_set1_epi32(height - 1);
  for (; i >= 3; i -= 4) {
    const int base = i - 3;
    const __m128i x = Load4(xs + base), y = Load4(ys + base);
    const __m128i inside = _mm_or_si128(Greater(packedW, x), Greater(packedH, y));
    const __m128i extra = _mm_and_si128(inside, pad);
    // w ≤ freeWidth  ⇔  freeWidth > w − 1
    const __m128i fits = _mm_and_si128(Greater(_mm_sub_epi32(Load4(rights + base), x), _mm_add_epi32(w0, extra)),
                                       Greater(_mm_sub_epi32(Load4(bottoms + base), y), _mm_add_epi32(h0, extra)));
    int lanes = LaneMask(_mm_and_si128(fits, Greater(_mm_set1_epi32(bestX), x)));
    while (lanes) {
      const int lane = 31 - __builtin_clz(static_cast<unsigned>(lanes));
      lanes &= ~(1 << lane);
      if (visit(base + lane)) return index;
    }
  }
#endif
  for (; i >= 0; --i)
    if (visit(i)) return index;
  return index;
}

const IntRectangle* RectanglePacker::PackRectangle(SortableSize* size) {
  if (!size) return nullptr;
  const int index = GetFreeAreaIndex(size->width, size->height);
  IntRectangle* target = nullptr;
  if (index >= 0) {
    const IntRectangle* area = mFreeAreas[static_cast<size_t>(index)];
    target = AllocateRectangle(area->x, area->y, size->width, size->height);
    target->id = mNextId++;
    GenerateNewFreeAreas(*target);
    // The new pieces, last first, to the end of the free areas.
    mFreeAreas.insert(mFreeAreas.end(), mNewFreeAreas.rbegin(), mNewFreeAreas.rend());
    mFreeEdges.x.insert(mFreeEdges.x.end(), mNewEdges.x.rbegin(), mNewEdges.x.rend());
    mFreeEdges.y.insert(mFreeEdges.y.end(), mNewEdges.y.rbegin(), mNewEdges.y.rend());
    mFreeEdges.right.insert(mFreeEdges.right.end(), mNewEdges.right.rbegin(), mNewEdges.right.rend());
    mFreeEdges.bottom.insert(mFreeEdges.bottom.end(), mNewEdges.bottom.rbegin(), mNewEdges.bottom.rend());
    mNewFreeAreas.clear();
    mNewEdges.clear();
    mInsertedRectangles.push_back(target);
    if (target->right > mPackedWidth) mPackedWidth = target->right;
    if (target->bottom > mPackedHeight) mPackedHeight = target->bottom;
  }
  FreeSize(size);
  return target;
}

void RectanglePacker::GenerateNewFreeAreas(const IntRectangle& target) {
  const int x = target.x, y = target.y;
  // Areas that only touch the target (or lie within its gap) count too.
  const int right = target.right + 1 + mPadding;
  const int bottom = target.bottom + 1 + mPadding;
  IntRectangle* divider = mPadding == 0 ? AllocateRectangle(target.x, target.y, target.width, target.height)
                                        : AllocateRectangle(target.x, target.y, target.width + mPadding, target.height + mPadding);
  // An area split at i is replaced by the last one, which was walked already and stays.
  auto split = [&](int i) {
    GenerateDividedAreas(*divider, *mFreeAreas[static_cast<size_t>(i)]);
    mFreeAreas[static_cast<size_t>(i)] = mFreeAreas.back();
    mFreeAreas.pop_back();
    mFreeEdges.RemoveAt(static_cast<size_t>(i));
  };
  int i = static_cast<int>(mFreeEdges.size()) - 1;
#if defined(__SSE2__)
  // Four areas at a time, from the last; areas below the block are not moved by its removals.
  const __m128i vx = _mm_set1_epi32(x), vy = _mm_set1_epi32(y), vr = _mm_set1_epi32(right), vb = _mm_set1_epi32(bottom);
  for (; i >= 3; i -= 4) {
    const int base = i - 3;
    const __m128i over = _mm_and_si128(
        _mm_and_si128(Greater(Load4(mFreeEdges.right.data() + base), vx), Greater(vr, Load4(mFreeEdges.x.data() + base))),
        _mm_and_si128(Greater(Load4(mFreeEdges.bottom.data() + base), vy), Greater(vb, Load4(mFreeEdges.y.data() + base))));
    int lanes = LaneMask(over);
    while (lanes) {
      const int lane = 31 - __builtin_clz(static_cast<unsigned>(lanes));
      lanes &= ~(1 << lane);
      split(base + lane);
    }
  }
#endif
  for (; i >= 0; --i) {
    const Edges area = mFreeEdges[static_cast<size_t>(i)];
    if ((x < area.right) & (right > area.x) & (y < area.bottom) & (bottom > area.y)) split(i);
  }
  FreeRectangle(divider);
  FilterSelfSubAreas();
}

void RectanglePacker::GenerateDividedAreas(const IntRectangle& divider, IntRectangle& area) {
  int count = 0;
  const int rightDelta = area.right - divider.right;
  if (rightDelta > 0) {
    PushNewFreeArea(AllocateRectangle(divider.right, area.y, rightDelta, area.height));
    ++count;
  }
  const int leftDelta = divider.x - area.x;
  if (leftDelta > 0) {
    PushNewFreeArea(AllocateRectangle(area.x, area.y, leftDelta, area.height));
    ++count;
  }
  const int bottomDelta = area.bottom - divider.bottom;
  if (bottomDelta > 0) {
    PushNewFreeArea(AllocateRectangle(area.x, divider.bottom, area.width, bottomDelta));
    ++count;
  }
  const int topDelta = divider.y - area.y;
  if (topDelta > 0) {
    PushNewFreeArea(AllocateRectangle(area.x, area.y, area.width, topDelta));
    ++count;
  }
  if (count == 0 && (divider.width < area.width || divider.height < area.height)) {
    // Only touched: the area stays free as it is.
    PushNewFreeArea(&area);
  } else {
    FreeRectangle(&area);
  }
}

void RectanglePacker::FilterSelfSubAreas() {
  int n = static_cast<int>(mNewEdges.size());
  if (n < 2) return;
#if defined(__SSE2__)
  // The columns padded to whole blocks of four with pieces that hold nothing, so that every test
  // runs four pieces at a time.
  const int cap = (n + 3) & ~3;
  if (mFilterScratch.size() < static_cast<size_t>(4 * cap)) mFilterScratch.resize(static_cast<size_t>(4 * cap));
  int* xs = mFilterScratch.data();
  int* ys = xs + cap;
  int* rights = ys + cap;
  int* bottoms = rights + cap;
  for (int j = 0; j < cap; ++j) {
    const bool real = j < n;
    xs[j] = real ? mNewEdges.x[static_cast<size_t>(j)] : std::numeric_limits<int>::max();
    ys[j] = real ? mNewEdges.y[static_cast<size_t>(j)] : std::numeric_limits<int>::max();
    rights[j] = real ? mNewEdges.right[static_cast<size_t>(j)] : std::numeric_limits<int>::min();
    bottoms[j] = real ? mNewEdges.bottom[static_cast<size_t>(j)] : std::numeric_limits<int>::min();
  }
  for (int i = n - 1; i >= 0; --i) {
    const __m128i fx = _mm_set1_epi32(xs[i]), fy = _mm_set1_epi32(ys[i]);
    const __m128i fr = _mm_set1_epi32(rights[i]), fb = _mm_set1_epi32(bottoms[i]);
    // Whether any other piece holds it.
    bool inside = false;
    for (int j = 0; j < n && !inside; j += 4) {
      const __m128i outside = _mm_or_si128(_mm_or_si128(Greater(Load4(xs + j), fx), Greater(Load4(ys + j), fy)),
                                           _mm_or_si128(Greater(fr, Load4(rights + j)), Greater(fb, Load4(bottoms + j))));
      int lanes = ~LaneMask(outside) & 15;
      if (i >= j && i < j + 4) lanes &= ~(1 << (i - j));
      inside = lanes != 0;
    }
    if (!inside) continue;
    FreeRectangle(mNewFreeAreas[static_cast<size_t>(i)]);
    mNewFreeAreas[static_cast<size_t>(i)] = mNewFreeAreas.back();
    mNewFreeAreas.pop_back();
    mNewEdges.RemoveAt(static_cast<size_t>(i));
    --n;
    xs[i] = xs[n], ys[i] = ys[n], rights[i] = rights[n], bottoms[i] = bottoms[n];
    xs[n] = ys[n] = std::numeric_limits<int>::max();
    rights[n] = bottoms[n] = std::numeric_limits<int>::min();
  }
#else
  for (int i = n - 1; i >= 0; --i) {
    const Edges f = mNewEdges[static_cast<size_t>(i)];
    bool inside = false;
    for (int j = 0; j < n && !inside; ++j) {
      const Edges a = mNewEdges[static_cast<size_t>(j)];
      inside = j != i && f.x >= a.x && f.y >= a.y && f.right <= a.right && f.bottom <= a.bottom;
    }
    if (!inside) continue;
    FreeRectangle(mNewFreeAreas[static_cast<size_t>(i)]);
    mNewFreeAreas[static_cast<size_t>(i)] = mNewFreeAreas.back();
    mNewFreeAreas.pop_back();
    mNewEdges.RemoveAt(static_cast<size_t>(i));
    --n;
  }
#endif
}

void RectanglePacker::RecyclingRectangles(const std::vector<IntRectangle>& rects) {
  for (const IntRectangle& given : rects) {
    for (size_t i = 0; i < mInsertedRectangles.size(); ++i) {
      IntRectangle* packed = mInsertedRectangles[i];
      if (!packed->SamePlace(given)) continue;
      mInsertedRectangles.erase(mInsertedRectangles.begin() + static_cast<std::ptrdiff_t>(i));
      packed->FillFreeRect(mPadding);
      PushFreeArea(packed);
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

PackedSprite& Packer::SpriteMap::Add(const std::string& path) {
  if (PackedSprite* existing = Find(path)) return *existing;
  entries_.emplace_back(path, PackedSprite{});
  auto it = std::prev(entries_.end());
  index_.emplace(std::string_view(it->first), it);
  return it->second;
}

void Packer::SpriteMap::Erase(std::string_view path) {
  auto it = index_.find(path);
  if (it == index_.end()) return;
  auto entry = it->second;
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
        if (r.width + padding >= tex->width() && r.height + padding >= tex->height()) {
          placed = Pack(tex->width(), tex->height());
          break;
        }
      }
    }
    Pool::ListPool<IntRectangle>::Release(std::move(freed));
  }
  if (!placed) {
    ReloadSprites();
    placed = Pack(tex->width(), tex->height());
    if (!placed) {
      const int rtWidth = renderTexture ? renderTexture->width() : width;
      const int rtHeight = renderTexture ? renderTexture->height() : height;
      Debug::LogErrorFormat("{0}x{1} RT can not afford to all of the texture", rtWidth, rtHeight);
      if (image) {
        image->SetTexture(tex);
        image->SetUVRect(defaultUV);
      }
      return;
    }
  }
  const IntRectangle rect = *placed;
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

void Packer::RemoveTextureReference(const std::string& path, ZVRuntimeImage* image) {
  if (PackedSprite* packed = packedSprites.Find(path)) packed->RemoveReference(image);
}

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

bool Packer::RenderTextureLost() const { return renderTexture && !renderTexture->IsCreated(); }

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
  if (!material) {
    Render::RegisterSystemShaders();
    auto shader = vd::Shader::Find(Render::shaders::kCopy);
    if (!shader) {
      Debug::LogError("[Packer] shader not found");
      return;
    }
    material = std::make_shared<vd::Material>(std::move(shader), "Hidden/Copy");
  }
  if (rect.width <= 0 || rect.height <= 0) return;
  const float W = static_cast<float>(width), H = static_cast<float>(height);
  const float w = static_cast<float>(rect.width), h = static_cast<float>(rect.height);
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
    if (auto f = sheetFormats.find(tag); f != sheetFormats.end()) sheet = f->second;
    it = spritePackers.emplace(tag, std::make_unique<Packer>(tag, sheet.width, sheet.height, kPadding, sheet.format)).first;
  }
  it->second->AddTextureAndReference(path, image);
}

void SpritePackerManager::RemoveTextureReference(const std::string& path, const std::string& tag, ZVRuntimeImage* image) {
  if (path.empty() || !image) return;
  if (auto it = spritePackers.find(tag); it != spritePackers.end()) it->second->RemoveTextureReference(path, image);
}

bool SpritePackerManager::SetSheetSize(const std::string& tag, int width, int height, vd::render::RenderFormat format) {
  if (width <= 0 || height <= 0 || !vd::render::RenderSizeAllowed(width, height)) {
    Debug::LogErrorFormat("[SpritePackerManager] sheet size {0}x{1} for tag {2} is out of range", width, height, tag);
    return false;
  }
  sheetFormats[tag] = PackSheetFormat{width, height, format};
  return true;
}

void SpritePackerManager::ReleaseAll() {
  auto packers = std::move(spritePackers);
  spritePackers.clear();
  for (auto& [tag, packer] : packers) packer->Release();
}

void SpritePackerManager::OnApplicationFocus(bool focused) {
  if (!focused) return;
  for (auto& [tag, packer] : spritePackers) {
    if (!packer->RenderTextureLost()) continue;
    packer->FreeEmptySprites(nullptr);
    packer->ReloadSprites();
  }
}

void SpritePackerManager::OnDestroy() {
  ReleaseAll();
  SingletonManager<SpritePackerManager>::OnDestroy();
}

Packer* SpritePackerManager::GetPacker(std::string_view tag) {
  auto it = spritePackers.find(tag);
  return it == spritePackers.end() ? nullptr : it->second.get();
}

}  // namespace ZV::SpritePacker
