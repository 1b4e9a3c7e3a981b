/*
 * Gives a texture optional depth and stencil planes, lends all of them to drawing as raw pointers,
 * and recycles textures through a process-wide pool. Storage can be lost while the object lives
 * on; target(), GetTemporary and ReadBack call Create to refill it before use. A temporary goes
 * from GetTemporary through ReleaseTemporary to EndFrame, which drops it once it has stayed free
 * long enough. The pool also holds the active texture, which ReadBack copies from, or from the
 * screen when there is none.
 */
#include "platform/render/render_texture.h"

#include <algorithm>
#include <string>

#include "platform/core/log.h"
#include "platform/render/screen_buffer.h"

namespace vd::render {

bool RenderSizeAllowed(int width, int height) {
  // The product is taken in 64 bits so that two large sides cannot wrap around and pass the pixel
  // limit.
  return width >= 1 && height >= 1 && width <= kMaxTextureSize && height <= kMaxTextureSize &&
         int64_t{width} * height <= kMaxTexturePixels;
}

// A null depth or stencil is fine and means the target has none; one that is present must match
// the colour's pixel count. A texture whose storage was lost fails here, since its pixel vector is
// empty.
bool RenderTarget::valid() const {
  if (!color || color->width() <= 0 || color->height() <= 0) return false;
  const size_t n = static_cast<size_t>(color->width()) * color->height();
  if (color->pixels().size() != n) return false;
  if (depth && depth->size() != n) return false;
  if (stencil && stencil->size() != n) return false;
  return true;
}

void RenderTarget::ClearColor(Color32 c) {
  if (color) std::fill(color->mutablePixels().begin(), color->mutablePixels().end(), c);
}
void RenderTarget::ClearDepth(float d) {
  if (depth) std::fill(depth->begin(), depth->end(), d);
}
void RenderTarget::ClearStencil(uint8_t s) {
  if (stencil) std::fill(stencil->begin(), stencil->end(), s);
}

// ---------------------------------------------------------------- RenderTexture

std::shared_ptr<RenderTexture> RenderTexture::Create(int width, int height, int depthBits, RenderFormat format,
                                                     std::string name) {
  if (!RenderSizeAllowed(width, height)) {
    Log::Error("[RenderTexture] refused size " + std::to_string(width) + " x " + std::to_string(height));
    return nullptr;
  }
  return std::make_shared<RenderTexture>(width, height, depthBits, format, std::move(name));
}

RenderTexture::RenderTexture(int width, int height, int depthBits, RenderFormat format, std::string name)
    : Texture2D(0, 0, std::move(name)), depthBits_(depthBits > 0 ? depthBits : 0), format_(format) {
  SetFilter(TextureFilter::Bilinear);
  // The base starts at 0 x 0 and gets its size here. created_ is set only when the size is allowed
  // and Reinitialize succeeds, so depth and stencil are never allocated without colour.
  if (RenderSizeAllowed(width, height) && Reinitialize(width, height)) {
    created_ = true;
    if (hasDepth()) {
      depth_.assign(static_cast<size_t>(width) * height, 1.0f);
      stencil_.assign(static_cast<size_t>(width) * height, 0);
    }
  }
}

bool RenderTexture::Create() {
  // Existing storage is left as it is, so calling this again never erases a picture. Only lost
  // storage is refilled: transparent black, depth 1 (far), stencil 0.
  if (created_) return true;
  if (IsDestroyed() || width() <= 0 || height() <= 0) return false;
  const size_t n = static_cast<size_t>(width()) * height();
  mutablePixels().assign(n, Color32{0, 0, 0, 0});
  if (hasDepth()) {
    depth_.assign(n, 1.0f);
    stencil_.assign(n, 0);
  }
  created_ = true;
  return true;
}

void RenderTexture::LoseForTest() {
  created_ = false;
  // Swapping with an empty temporary frees the memory; clear() would keep the capacity.
  std::vector<Color32>().swap(mutablePixels());
  std::vector<float>().swap(depth_);
  std::vector<uint8_t>().swap(stencil_);
}

// The pointers lead into this object's own members, so the result must not outlive the texture or
// be used across a loss of its storage.
RenderTarget RenderTexture::target() {
  if (!created_) Create();
  RenderTarget t;
  t.color = this;
  if (hasDepth() && created_) {
    t.depth = &depth_;
    t.stencil = &stencil_;
  }
  return t;
}

// ---------------------------------------------------------------- the pool

namespace {

struct PoolEntry {
  std::shared_ptr<RenderTexture> rt;
  bool inUse = false;
  // Value of Pool::frame at the last release; it means something only while inUse is false.
  int64_t releasedAt = 0;
};

struct Pool {
  std::vector<PoolEntry> entries;
  int64_t frame = 0;
  std::shared_ptr<RenderTexture> active;
};

Pool& ThePool() {
  static Pool p;
  return p;
}

}  // namespace

std::shared_ptr<RenderTexture> RenderTexture::GetTemporary(int width, int height, int depthBits, RenderFormat format) {
  auto& pool = ThePool();
  // Matches what the constructor stores. Without it a request for -1 would never equal an entry's
  // 0 and would add a new texture each time.
  depthBits = depthBits > 0 ? depthBits : 0;
  for (auto& e : pool.entries) {
    if (e.inUse || e.rt->width() != width || e.rt->height() != height || e.rt->depthBits() != depthBits ||
        e.rt->format() != format)
      continue;
    e.inUse = true;
    // Does nothing if the storage is still there, so a reused texture arrives with its previous
    // user's pixels, depth and stencil. Clear it if that matters.
    e.rt->Create();
    return e.rt;
  }
  auto rt = Create(width, height, depthBits, format, "TempBuffer " + std::to_string(width) + "x" + std::to_string(height));
  if (rt) pool.entries.push_back({rt, true, 0});
  return rt;
}

void RenderTexture::ReleaseTemporary(const std::shared_ptr<RenderTexture>& rt) {
  if (!rt) return;
  auto& pool = ThePool();
  // A texture that is not from the pool, or was already released, matches no entry and is ignored;
  // a second release therefore does not restart its age.
  for (auto& e : pool.entries)
    if (e.rt == rt && e.inUse) {
      e.inUse = false;
      e.releasedAt = pool.frame;
      return;
    }
}

void RenderTexture::EndFrame() {
  auto& pool = ThePool();
  ++pool.frame;
  std::erase_if(pool.entries, [&](const PoolEntry& e) {
    // An entry released at frame 10 goes when the counter reaches 10 + kTemporaryFramesKept.
    // Entries in use stay, however old.
    return !e.inUse && pool.frame - e.releasedAt >= kTemporaryFramesKept;
  });
}

int RenderTexture::PoolSize() { return static_cast<int>(ThePool().entries.size()); }
int RenderTexture::PoolFree() {
  return static_cast<int>(std::count_if(ThePool().entries.begin(), ThePool().entries.end(),
                                        [](const PoolEntry& e) { return !e.inUse; }));
}
// Forgets entries in use too. Their holders keep them alive, and releasing them later does
// nothing.
void RenderTexture::ClearPool() { ThePool().entries.clear(); }

std::shared_ptr<RenderTexture> RenderTexture::active() { return ThePool().active; }
void RenderTexture::SetActive(std::shared_ptr<RenderTexture> rt) { ThePool().active = std::move(rt); }

// ---------------------------------------------------------------- read-back

bool ReadBack(Texture2D& into, RectInt from, int x, int y) {
  if (!into.isReadable()) {
    Log::Error("[RenderTexture] read-back into '" + into.name() + "', which is not readable");
    return false;
  }
  // This local reference keeps the source alive for the whole copy.
  auto activeRt = RenderTexture::active();
  Texture2D* src = activeRt ? static_cast<Texture2D*>(activeRt.get()) : &ScreenBuffer::texture();
  if (activeRt && !activeRt->IsCreated()) activeRt->Create();
  // Clip the source rectangle to the source, then to the destination, in 64 bits: the rectangle
  // and the place come from callers and may reach past the int range.
  const int64_t offX = int64_t{x} - from.x, offY = int64_t{y} - from.y;
  // With from.x = -2, width 10 and x = 0, offX is 2. For a destination 8 wide and a source of at
  // least 6, x0 = 0 and x1 = 6, so source columns 0 to 5 land in 2 to 7.
  const int64_t x0 = std::max({int64_t{from.x}, int64_t{0}, -offX});
  const int64_t y0 = std::max({int64_t{from.y}, int64_t{0}, -offY});
  const int64_t x1 = std::min({int64_t{from.x} + from.width, int64_t{src->width()}, into.width() - offX});
  const int64_t y1 = std::min({int64_t{from.y} + from.height, int64_t{src->height()}, into.height() - offY});
  // A partial overlap is copied without complaint; only an empty one fails, which includes a zero
  // or negative width or height.
  if (x0 >= x1 || y0 >= y1) {
    Log::Error("[RenderTexture] read-back rectangle outside the source or the destination");
    return false;
  }
  const auto& sp = src->pixels();
  auto& dp = into.mutablePixels();
  for (int64_t row = y0; row < y1; ++row)
    std::copy(sp.begin() + static_cast<ptrdiff_t>(row) * src->width() + x0,
              sp.begin() + static_cast<ptrdiff_t>(row) * src->width() + x1,
              dp.begin() + static_cast<ptrdiff_t>(row + offY) * into.width() + x0 + offX);
  return true;
}

}  // namespace vd::render
