/*
 * Packs glyph bitmaps into one picture, in rows called shelves that fill from left to right. Place
 * reserves an area, growing the picture when needed, and Write then fills it. version_ moves with
 * the pixels, uvStamp_ when size or layout makes earlier texture coordinates wrong.
 */
#include "platform/text/glyph_atlas.h"

#include <cstring>

namespace vd::text {

namespace {
constexpr int kGap = 1;  // clear pixels between glyphs, so bilinear reads never bleed
}

GlyphAtlas::GlyphAtlas() : pixels_(std::size_t(width_) * height_, 0) {}

bool GlyphAtlas::Grow() {
  // Doubles the shorter side, width first: 256 by 256 becomes 512 by 256, then 512 by 512.
  const bool wider = width_ <= height_;
  const int w = wider ? width_ * 2 : width_;
  const int h = wider ? height_ : height_ * 2;
  if (w > kMaxSize || h > kMaxSize) return false;
  std::vector<uint8_t> grown(std::size_t(w) * h, 0);
  // Copied row by row because the row length changes; glyphs keep their pixel positions.
  for (int y = 0; y < height_; ++y)
    std::memcpy(grown.data() + std::size_t(y) * w, pixels_.data() + std::size_t(y) * width_, width_);
  pixels_ = std::move(grown);
  width_ = w;
  height_ = h;
  ++version_;
  ++uvStamp_;
  return true;
}

std::optional<RectInt> GlyphAtlas::Place(int w, int h) {
  if (w <= 0 || h <= 0 || w + kGap > kMaxSize || h + kGap > kMaxSize) return std::nullopt;
  const int needW = w + kGap, needH = h + kGap;
  for (;;) {
    // The lowest shelf that holds the glyph without wasting more than half its height.
    Shelf* best = nullptr;
    // A need of 20 rows accepts shelves of 20 to 32.
    for (Shelf& s : shelves_)
      if (s.height >= needH && s.height <= needH * 3 / 2 + 2 && s.used + needW <= width_ &&
          (!best || s.height < best->height))
        best = &s;
    if (best) {
      RectInt r{best->used, best->y, w, h};
      best->used += needW;
      return r;
    }
    if (needW <= width_ && shelvesTop_ + needH <= height_) {
      shelves_.push_back({shelvesTop_, needH, needW});
      RectInt r{0, shelvesTop_, w, h};
      shelvesTop_ += needH;
      return r;
    }
    if (!Grow()) return std::nullopt;
  }
}

void GlyphAtlas::Write(const RectInt& area, const uint8_t* topRowFirst, int pitch) {
  for (int row = 0; row < area.height; ++row) {
    // Flips the rows: with y 10 and height 3, the top row lands in 12.
    const int y = area.y + area.height - 1 - row;
    std::memcpy(pixels_.data() + std::size_t(y) * width_ + area.x, topRowFirst + std::ptrdiff_t(row) * pitch,
                area.width);
  }
  ++version_;
}

void GlyphAtlas::Clear() {
  width_ = height_ = kInitialSize;
  pixels_.assign(std::size_t(width_) * height_, 0);
  shelves_.clear();
  shelvesTop_ = 0;
  ++version_;
  ++uvStamp_;
}

}  // namespace vd::text
