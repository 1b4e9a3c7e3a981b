#pragma once
// An A8 glyph atlas: one coverage byte per pixel, bottom row first (pixel (0, 0) is the bottom-left,
// as in a texture), glyphs packed on shelves with one clear pixel between them.
//
// Rules:
// - It starts at kInitialSize × kInitialSize and doubles (the narrower side first) when a glyph does
//   not fit, up to kMaxSize × kMaxSize. Growing keeps every placed glyph at its pixel position, so
//   only the normalised UVs change.
// - version() changes whenever a pixel or the size changes: a drawer uploads the image again when it
//   differs from the one it holds.
// - uvStamp() changes when UVs handed out earlier stop being right (growth or Clear): a layout made
//   under another stamp must be made again.
// - Main thread only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/math.h"

namespace vd::text {

class GlyphAtlas {
 public:
  static constexpr int kInitialSize = 256;
  static constexpr int kMaxSize = 4096;

  GlyphAtlas();

  int width() const { return width_; }
  int height() const { return height_; }
  // width() × height() bytes, bottom row first.
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  std::size_t bytes() const { return pixels_.size(); }
  uint64_t version() const { return version_; }
  uint64_t uvStamp() const { return uvStamp_; }

  // A free w × h area (growing when needed); none when it does not fit even at the largest size.
  std::optional<RectInt> Place(int w, int h);
  // Writes a w × h coverage bitmap given top row first (rows `pitch` bytes apart) into `area`.
  void Write(const RectInt& area, const uint8_t* topRowFirst, int pitch);
  // Forgets every glyph: back to the initial size, all clear.
  void Clear();

 private:
  struct Shelf {
    int y, height, used;
  };
  bool Grow();

  int width_ = kInitialSize, height_ = kInitialSize;
  std::vector<uint8_t> pixels_;
  std::vector<Shelf> shelves_;
  int shelvesTop_ = 0;
  uint64_t version_ = 1, uvStamp_ = 1;
};

}  // namespace vd::text
