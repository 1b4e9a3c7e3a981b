#pragma once
// Fonts: FreeType faces read from files, shaped by HarfBuzz, with fallback per character, and the
// glyphs they draw cached in one A8 atlas.
//
// Rules:
// - A Font is a list of families in fallback order; each family is a regular face file and,
//   optionally, a bold one. A character is drawn by the first family whose face (the bold one for
//   bold text, when the family has it) has a glyph for it; when none has, the first family draws its
//   missing-glyph box (glyph 0, ".notdef").
// - A face file that is missing, over kMaxFileBytes, not a font or without a Unicode character map is
//   skipped with one error line "[Font] cannot read font file <path>: <reason>". With no face read the
//   font is empty() and lays out no text; nothing else fails.
// - Bold without a bold face is drawn emboldened (the outline grown by size / 24, the advance by as
//   much); italic is the upright outline sheared by kItalicShear (the oblique faces are not among the
//   fonts we ship).
// - Glyphs are cached by face, size, style and glyph: each is rasterised once into the atlas. When the
//   atlas is full at its largest size it is cleared (layouts made before must be made again: see
//   GlyphAtlas::uvStamp).
// - Shaped runs are cached by family, size, style and characters (runs up to kMaxCachedRun
//   characters; at most kMaxCachedRuns runs and kMaxCachedRunGlyphs glyphs, the cache emptied when
//   full), so laying out a text
//   again does not shape it again. A run is shaped without the text around it.
// - Line metrics (ascent, descent) come from the first face read, so mixed scripts share one baseline
//   grid.
// - Main thread only.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/text/glyph_atlas.h"

namespace vd::text {

enum class GlyphStyle : uint8_t { Regular = 0, Bold = 1, Italic = 2, BoldItalic = 3 };

struct FontFamilyFiles {
  std::string regular;
  int regularIndex = 0;  // face index in a collection (.ttc)
  std::string bold;      // empty: emboldened regular
  int boldIndex = 0;
};

// A glyph as shaped: its face, glyph id and pen movement in 1/64 pixel.
struct ShapedGlyph {
  uint32_t character;  // index of the first character of its cluster
  uint32_t glyph;
  int16_t family;      // index into the font's families
  int32_t advance, xOffset, yOffset;
};

// A glyph in the atlas: its box relative to the pen on the baseline (y up), and where its pixels are.
struct CachedGlyph {
  int16_t left = 0, top = 0;  // bitmap's top-left corner from the pen position
  uint16_t width = 0, height = 0;
  uint16_t x = 0, y = 0;      // bottom-left of its pixels in the atlas
};

struct LineMetrics {
  float ascent, descent;  // both positive, in pixels
};

class Font {
 public:
  static constexpr std::size_t kMaxFileBytes = 64u << 20;
  static constexpr float kItalicShear = 0.2f;
  static constexpr int kMaxGlyphPixels = 2048;  // a glyph bitmap wider or taller is not drawn
  static constexpr std::size_t kMaxCachedRun = 256;
  static constexpr std::size_t kMaxCachedRuns = 4096;
  static constexpr std::size_t kMaxCachedRunGlyphs = 65536;

  explicit Font(std::vector<FontFamilyFiles> families);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // DejaVu Sans (with its bold face) then WenQuanYi Micro Hei, from their Debian paths; read once.
  static std::shared_ptr<Font> Default();
  static std::vector<FontFamilyFiles> DefaultFamilies();

  bool empty() const { return families_.empty(); }
  int familyCount() const { return int(families_.size()); }
  const GlyphAtlas& atlas() const { return atlas_; }

  // The first family with a glyph for the character in the style; -1 when none has one.
  int FamilyFor(char32_t c, bool bold);
  LineMetrics Metrics(int pixelSize) const;
  // Shapes characters [start, start + count) of `text` in one family, size and style, appending to
  // `out`. Clusters index `text`.
  void Shape(std::span<const char32_t> text, std::size_t start, std::size_t count, int family, GlyphStyle style,
             int pixelSize, std::vector<ShapedGlyph>& out);
  // The cached glyph, rasterising it on first use; null when it cannot be placed in the atlas.
  // `cleared` is set when the atlas had to be cleared for it (earlier results are then stale).
  const CachedGlyph* Glyph(int family, GlyphStyle style, int pixelSize, uint32_t glyph, bool& cleared);

 private:
  struct Face;
  struct Family {
    int regular = -1, bold = -1;
  };
  Face* FaceOf(int family, bool bold) const;
  Face* ReadFace(const std::string& path, int index);
  bool Rasterise(Face& face, bool emboldened, bool italic, int pixelSize, uint32_t glyph, CachedGlyph& out);

  void* library_ = nullptr;  // FT_Library
  std::vector<std::unique_ptr<Face>> faces_;
  std::vector<Family> families_;
  std::unordered_map<char32_t, int16_t> familyOf_[2];  // by bold
  std::unordered_map<uint64_t, CachedGlyph> glyphs_;
  // Small direct-mapped fronts of the two maps above, for the lookups of every character and glyph.
  struct FamilySlot {
    char32_t c = ~char32_t(0);
    int16_t family = -1;
  };
  struct GlyphSlot {
    uint64_t key = ~uint64_t(0);
    const CachedGlyph* glyph = nullptr;
  };
  std::array<FamilySlot, 512> familySlots_[2];
  std::array<GlyphSlot, 1024> glyphSlots_;
  std::unordered_map<std::u32string, std::vector<ShapedGlyph>> runs_;  // clusters from the run's start
  std::u32string runKey_;
  std::size_t runGlyphs_ = 0;
  void* buffer_ = nullptr;  // hb_buffer_t, kept between calls
  GlyphAtlas atlas_;
};

}  // namespace vd::text
