/*
 * Packs single pictures into one render texture at run time and hands out regions whose UVs point
 * at the copies. PackSprite makes the page if there is none and calls Pack, which loads the
 * picture, reserves a place through PackRegion, draws into it with CopyTex2RT and fills in the
 * region. Reserving picks a free area and then splits the free areas that the padded place
 * overlaps. _mFreeAreas and _freeEdges are parallel lists, so a change to one needs the same
 * change in the other. Places are not freed singly; room comes back with the new page made after
 * the asset's Clear.
 */
#include "presentation/zv_skeleton_atlas.h"

#include <algorithm>

#include "content/resource_manager.h"
#include "platform/core/log.h"
#include "platform/render/raster.h"
#include "platform/render/shader.h"
#include "presentation/shader_util.h"
#include "presentation/system_shaders.h"

namespace vd::skel {

// ---------------------------------------------------------------- page

ZvAtlasPage::ZvAtlasPage(std::string atlasName, int width_, int height_, int padding, render::RenderFormat format_,
                         std::shared_ptr<Material> material)
    : format(format_), _padding(padding), _mWidth(width_), _primaryMaterial(std::move(material)) {
  name = std::move(atlasName);
  width = width_;
  height = height_;
  minFilter = magFilter = PageFilter::Bilinear;
  uWrap = vWrap = PageWrap::Clamp;
  // One past the page's width, 2049 for a 2048 page: as the starting bestX in GetFreeAreaIndex it
  // loses to every area on the page.
  _mOutsideRegion.x = width_ + 1;
  _mOutsideRegion.y = height_ + 1;
  _mOutsideRegion.Right = _mOutsideRegion.x;
  _mOutsideRegion.Bottom = _mOutsideRegion.y;
  _mFreeAreas.push_back(AllocateRectangle(0, 0, width_, height_));
  _freeEdges.push_back(EdgesOf(*_mFreeAreas.back()));
}

ZvAtlasPage::~ZvAtlasPage() {
  // Callers may still hold regions, and their page pointer does not own the page, so it would
  // dangle after this.
  for (auto& region : _mInsertedRegion) region->page.reset();
}

std::string& ZvAtlasPage::CopyShaderName() {
  static std::string name = ZV::Render::shaders::kCopy;
  return name;
}

Material* ZvAtlasPage::EnsureCopyMaterial() {
  // A material once made is kept, so changing CopyShaderName() later does not affect it. A failed
  // lookup is not remembered: the next call searches, and logs, again.
  if (_copyMat) return _copyMat.get();
  ZV::Render::RegisterSystemShaders();
  std::shared_ptr<Shader> shader = Shader::Find(CopyShaderName());
  if (!shader) {
    Log::Error("[Packer] shader not found");
    return nullptr;
  }
  _copyMat = std::make_shared<Material>(std::move(shader), ZV::Render::shaders::kCopy);
  return _copyMat.get();
}

// Takes a new place on each successful call, even for a path packed before, so callers ask
// GetRegion first.
std::shared_ptr<ZvAtlasRegion> ZvAtlasPage::Pack(const std::string& path) {
  ZV::ResourceManager* resources = ZV::ResourceManager::Instance();
  std::shared_ptr<Texture2D> texture = resources ? resources->Load<Texture2D>(path, false) : nullptr;
  if (IsNone(texture) || texture->width() < 1 || texture->height() < 1) {
    Log::Warning("[Packer] " + path + " not found");
    return nullptr;
  }
  if (texture->width() > width || texture->height() > height) {
    Log::Error("[Packer] A texture size is bigger than the sprite sheet size!");
    return nullptr;
  }
  // Without the copy shader a place would be taken for a picture that never arrives.
  if (!EnsureCopyMaterial()) return nullptr;
  std::shared_ptr<ZvAtlasRegion> region = PackRegion(texture->width(), texture->height());
  if (!region) return nullptr;
  region->name = path;
  // Not owning: the page outlives its regions' hold, since it detaches them when cleared or destroyed.
  region->page = std::shared_ptr<AtlasPage>(std::shared_ptr<AtlasPage>(), this);
  region->rotate = false;
  region->degrees = 0;
  region->width = region->originalWidth = texture->width();
  region->height = region->originalHeight = texture->height();
  _packedSprites[path] = region;
  CopyTex2RT(*texture, *region);
  const float W = static_cast<float>(width), H = static_cast<float>(height);
  const int x = region->x, y = region->y, w = region->width, h = region->height;
  // v is the edge with the higher row and v2 the lower one. A 100 × 50 picture at (0, 0) on a 2048
  // page gets u = 1/2048, u2 = 99/2048, v = 49/2048 and v2 = 1/2048. One texel in from the border,
  // bilinear filtering blends only texels of this picture.
  region->u = static_cast<float>(x + 1) / W;
  region->v = static_cast<float>(y + h - 1) / H;
  region->u2 = static_cast<float>(x + w - 1) / W;
  region->v2 = static_cast<float>(y + 1) / H;
  ++region->ReferenceCount;
  return region;
}

std::shared_ptr<ZvAtlasRegion> ZvAtlasPage::GetRegion(std::string_view path) const {
  auto it = _packedSprites.find(path);
  return it == _packedSprites.end() ? nullptr : it->second;
}

void ZvAtlasPage::Clear() {
  // The material lets go of the page picture before it is released, so it does not keep pointing
  // at a released texture.
  if (_primaryMaterial) _primaryMaterial->SetTexture("_MainTex", nullptr);
  if (_renderTexture) {
    _renderTexture->Release();
    UnloadAsset(_renderTexture.get());
    _renderTexture.reset();
  }
  texture.reset();
  // Attachments keep the regions: without a page they draw nothing.
  for (auto& region : _mInsertedRegion) region->page.reset();
  // No free area is put back, so a cleared page takes no further picture; the asset drops it and
  // makes another.
  _mRegionStack.clear();
  _mFreeAreas.clear();
  _freeEdges.clear();
  _packedSprites.clear();
  _mNewFreeAreas.clear();
  _mInsertedRegion.clear();
}

void ZvAtlasPage::CopyTex2RT(const Texture2D& source, const ZvAtlasRegion& region) {
  if (!_renderTexture) {
    _renderTexture = render::RenderTexture::Create(width, height, 0, format, "PackedSheet[" + name + "]");
    if (!_renderTexture) return;
  }
  Material* copy = EnsureCopyMaterial();
  if (copy && region.width > 0 && region.height > 0) {
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    const float w = static_cast<float>(region.width), h = static_cast<float>(region.height);
    // Scale and offset that turn page UVs into picture UVs. For a picture 100 wide at x = 200 on a
    // 2048 page, u = 200/2048 becomes 0 and u = 300/2048 becomes 1.
    copy->SetVector(render::PropertyName(ZV::Util::ShaderUtil::ID_MainTex_ST2),
                    {W / w, H / h, -static_cast<float>(region.x) / w, -static_cast<float>(region.y) / h});
    // The pass leaves every texel outside the place as it is, so the draw over the whole page is
    // clipped to the place: the same pixels for a fraction of the work.
    const render::RasterVertex quad[4] = {{{0, 0, 0}, 1, Color::white(), {0, 0}, {0, 0}},
                                          {{0, H, 0}, 1, Color::white(), {0, 1}, {0, 1}},
                                          {{W, H, 0}, 1, Color::white(), {1, 1}, {1, 1}},
                                          {{W, 0, 0}, 1, Color::white(), {1, 0}, {1, 0}}};
    static constexpr uint32_t kQuad[6] = {0, 1, 2, 2, 3, 0};
    render::DrawState state;
    state.scissor = RectInt{region.x, region.y, region.width, region.height};
    state.mainTexture = &source;
    render::RenderTarget target = _renderTexture->target();
    render::DrawTriangles(target, quad, kQuad, *copy, 0, state);
  }
  if (_primaryMaterial) _primaryMaterial->SetTexture("_MainTex", _renderTexture);
  rendererObject = _primaryMaterial;
  texture = _renderTexture;
}

// ---------------------------------------------------------------- packer

std::shared_ptr<ZvAtlasRegion> ZvAtlasPage::PackRegion(int w, int h) {
  const int i = GetFreeAreaIndex(w, h);
  if (i < 0) return nullptr;
  const ZvAtlasRegion& area = *_mFreeAreas[static_cast<std::size_t>(i)];
  // The place sits at the area's x, y corner and has the size without padding. The area must not
  // be read after the split below, which may hand its object back as a spare.
  std::shared_ptr<ZvAtlasRegion> region = AllocateRectangle(area.x, area.y, w, h);
  GenerateNewFreeAreas(region, _mFreeAreas, _mNewFreeAreas);
  while (!_mNewFreeAreas.empty()) {
    // The edges are read before the move empties the pointer, and both lists grow together to keep
    // their indices equal.
    _freeEdges.push_back(EdgesOf(*_mNewFreeAreas.back()));
    _mFreeAreas.push_back(std::move(_mNewFreeAreas.back()));
    _mNewFreeAreas.pop_back();
  }
  _mInsertedRegion.push_back(region);
  _mPackedWidth = std::max(_mPackedWidth, region->Right);
  _mPackedHeight = std::max(_mPackedHeight, region->Bottom);
  return region;
}

// Returns an index into _mFreeAreas, or -1 when nothing fits. On equal x the area met first, the
// one with the higher index, stays chosen.
int ZvAtlasPage::GetFreeAreaIndex(int w, int h) const {
  int bestX = _mOutsideRegion.x;
  int index = -1;
  for (int i = static_cast<int>(_freeEdges.size()) - 1; i >= 0; --i) {
    const Edges& area = _freeEdges[static_cast<std::size_t>(i)];
    if (area.x >= bestX) continue;
    // Beyond the packed extent in both directions no padding is asked for, so on an empty page a
    // 2048 × 2048 picture still fits. After a 100 × 50 picture, the area at (102, 0) starts below
    // row 50 and counts as inside: it is 1946 wide and takes pictures up to 1944.
    const bool inside = area.x < _mPackedWidth || area.y < _mPackedHeight;
    const int needW = inside ? w + _padding : w;
    const int needH = inside ? h + _padding : h;
    if (area.width < needW || area.height < needH) continue;
    // An exact width ends the search although areas not yet walked may lie further left. An area
    // that reaches the page's right edge does not end it this way.
    if (area.width == needW && area.width <= area.height && area.right < _mWidth) return i;
    bestX = area.x;
    index = i;
    if (area.height == needH && area.height <= area.width) return i;
  }
  return index;
}

void ZvAtlasPage::GenerateNewFreeAreas(const std::shared_ptr<ZvAtlasRegion>& target,
                                       std::vector<std::shared_ptr<ZvAtlasRegion>>& areas,
                                       std::vector<std::shared_ptr<ZvAtlasRegion>>& results) {
  // Without padding the place itself cuts the areas; otherwise a padded copy is made at the first
  // overlap.
  std::shared_ptr<ZvAtlasRegion> divider = _padding == 0 ? target : nullptr;
  const int right = target->Right + _padding, bottom = target->Bottom + _padding;
  // The free list's edges are walked and kept in step with it; another list is read directly.
  const bool freeList = &areas == &_mFreeAreas;
  // Walking down makes the removal below sound: the last element, moved into the gap, has already
  // been looked at.
  for (int i = static_cast<int>(areas.size()) - 1; i >= 0; --i) {
    const std::size_t at = static_cast<std::size_t>(i);
    const Edges e = freeList ? _freeEdges[at] : EdgesOf(*areas[at]);
    if (!(e.x < right && e.right > target->x && e.y < bottom && e.bottom > target->y)) continue;
    if (!divider)
      divider = AllocateRectangle(target->x, target->y, target->width + _padding, target->height + _padding);
    GenerateDividedAreas(*divider, areas[at], results);
    areas[at] = std::move(areas.back());
    areas.pop_back();
    if (freeList) {
      _freeEdges[at] = _freeEdges.back();
      _freeEdges.pop_back();
    }
  }
  // Only the padded copy becomes a spare. With padding 0 the divider is the placed region itself,
  // and recycling it would let a later allocation overwrite its position.
  if (_padding != 0 && divider) FreeRectangle(std::move(divider));
  FilterSelfSubAreas(results);
}

void ZvAtlasPage::GenerateDividedAreas(const ZvAtlasRegion& divider, const std::shared_ptr<ZvAtlasRegion>& area,
                                       std::vector<std::shared_ptr<ZvAtlasRegion>>& results) {
  bool made = false;
  // Pieces span the area's full height or width, so they may overlap. A 102 × 52 divider at (0, 0)
  // in an empty 2048 page leaves (102, 0, 1946, 2048) and (0, 52, 2048, 1996); the left and above
  // pieces have no size and are skipped.
  auto piece = [&](int x, int y, int w, int h) {
    if (w < 1 || h < 1) return;
    results.push_back(AllocateRectangle(x, y, w, h));
    made = true;
  };
  piece(divider.Right, area->y, area->Right - divider.Right, area->height);
  piece(area->x, area->y, divider.x - area->x, area->height);
  piece(area->x, divider.Bottom, area->width, area->Bottom - divider.Bottom);
  piece(area->x, area->y, area->width, divider.y - area->y);
  // The area is freed only after all pieces are cut, since an allocation could otherwise reuse its
  // object while its edges are still being read.
  if (made || (divider.width >= area->width && divider.height >= area->height))
    FreeRectangle(area);
  else
    results.push_back(area);
}

void ZvAtlasPage::FilterSelfSubAreas(std::vector<std::shared_ptr<ZvAtlasRegion>>& areas) {
  for (int i = static_cast<int>(areas.size()) - 1; i >= 0; --i) {
    const ZvAtlasRegion& a = *areas[static_cast<std::size_t>(i)];
    for (int j = static_cast<int>(areas.size()) - 1; j >= 0; --j) {
      if (j == i) continue;
      const ZvAtlasRegion& o = *areas[static_cast<std::size_t>(j)];
      // Equal areas count as contained: one of the two is dropped, and the other then no longer
      // meets its twin and stays.
      if (a.x >= o.x && a.y >= o.y && a.Right <= o.Right && a.Bottom <= o.Bottom) {
        FreeRectangle(std::move(areas[static_cast<std::size_t>(i)]));
        areas[static_cast<std::size_t>(i)] = std::move(areas.back());
        areas.pop_back();
        break;
      }
    }
  }
}

std::shared_ptr<ZvAtlasRegion> ZvAtlasPage::AllocateRectangle(int x, int y, int w, int h) {
  std::shared_ptr<ZvAtlasRegion> r;
  if (!_mRegionStack.empty()) {
    r = std::move(_mRegionStack.back());
    _mRegionStack.pop_back();
  } else {
    r = std::make_shared<ZvAtlasRegion>();
  }
  // A spare keeps its other fields from earlier use; only position, size and edges are set here.
  r->x = x, r->y = y, r->width = w, r->height = h;
  r->Right = x + w;
  r->Bottom = y + h;
  return r;
}

// The caller must be done with the region, since the next AllocateRectangle rewrites it.
void ZvAtlasPage::FreeRectangle(std::shared_ptr<ZvAtlasRegion> region) { _mRegionStack.push_back(std::move(region)); }

// ---------------------------------------------------------------- asset

std::shared_ptr<ZVSkeletonAtlasAsset> ZVSkeletonAtlasAsset::CreateRuntimeInstance(const std::shared_ptr<Material>& material) {
  auto asset = std::make_shared<ZVSkeletonAtlasAsset>();
  // A copy, because the page sets "_MainTex" on its material and the caller's own must not change
  // with it.
  if (material) asset->_materialList.push_back(std::make_shared<Material>(*material));
  return asset;
}

std::shared_ptr<ZvAtlasRegion> ZVSkeletonAtlasAsset::PackSprite(const std::string& path) {
  // The page stays even when Pack fails, so IsLoaded() is true from the first call on.
  if (!_page)
    _page = std::make_shared<ZvAtlasPage>(kAtlasName, kPageSize, kPageSize, kPadding, render::RenderFormat::RGBA8,
                                          PrimaryMaterial());
  return _page->Pack(path);
}

std::shared_ptr<ZvAtlasRegion> ZVSkeletonAtlasAsset::GetRegion(std::string_view path) const {
  return _page ? _page->GetRegion(path) : nullptr;
}

void ZVSkeletonAtlasAsset::Clear() {
  if (!_page) return;
  // Cleared explicitly because others may hold the page through Page(), and because the
  // destructor's own body only detaches regions.
  _page->Clear();
  _page.reset();
}

}  // namespace vd::skel
