/*
 * Loads font faces, chooses a family per character, shapes runs into glyphs and draws those glyphs
 * into the atlas. A caller asks FamilyFor for the family, passes it to Shape, then hands the
 * resulting glyph ids to Glyph, which returns the box and atlas position to draw. FreeType and
 * HarfBuzz work on the same file bytes, held by each face. Results are cached at each step, and an
 * atlas that runs full empties the glyph caches with it, so pointers from earlier Glyph calls are
 * then dead.
 */
#include "platform/text/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/core/log.h"
#include "platform/core/log_text.h"

namespace vd::text {

// FreeType and HarfBuzz both read the font out of data without copying it, so the bytes must stay
// unchanged in place as long as the handles live.
struct Font::Face {
  std::string path;
  std::vector<unsigned char> data;
  FT_Face ft = nullptr;
  hb_blob_t* blob = nullptr;
  hb_face_t* hbFace = nullptr;
  hb_font_t* hbFont = nullptr;
  int pixelSize = 0;       // the size FreeType is set to
  bool drawFailed = false;  // one line per face when its glyphs cannot be drawn

  // Runs before data is freed, and releases users before what they use. The null checks matter
  // because ReadFace can drop a face that is half set up.
  ~Face() {
    if (hbFont) hb_font_destroy(hbFont);
    if (hbFace) hb_face_destroy(hbFace);
    if (blob) hb_blob_destroy(blob);
    if (ft) FT_Done_Face(ft);
  }
};

namespace {

void CannotRead(const std::string& path, const std::string& reason) {
  Log::Error("[Font] cannot read font file " + TextForLog(path) + ": " + reason);
}

// Packs the glyph id in bits 0 to 31, the size in 32 to 40, the style in 41 and 42 and the family
// from 43. Nine bits of size keep 0 to 511 apart.
uint64_t GlyphKey(int family, GlyphStyle style, int pixelSize, uint32_t glyph) {
  return (uint64_t(family & 0xFF) << 43) | (uint64_t(style) << 41) | (uint64_t(pixelSize & 0x1FF) << 32) | glyph;
}

// Counts in 1/64 pixel: size 24 gives 64, one pixel, and size 48 gives two.
int32_t Embolden(int pixelSize) { return int32_t(std::lround(pixelSize * 64 / 24.0)); }

}  // namespace

Font::Face* Font::ReadFace(const std::string& path, int index) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) {
    CannotRead(path, "missing");
    return nullptr;
  }
  const auto size = std::filesystem::is_regular_file(status) ? std::filesystem::file_size(path, ec) : 0;
  if (!std::filesystem::is_regular_file(status) || ec) {
    CannotRead(path, "not a file");
    return nullptr;
  }
  // Checked before the buffer is sized, so an oversized file costs no memory.
  if (size > kMaxFileBytes) {
    CannotRead(path, "over the cap of " + std::to_string(kMaxFileBytes) + " bytes");
    return nullptr;
  }
  auto face = std::make_unique<Face>();
  face->path = path;
  face->data.resize(size);
  std::ifstream in(path, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(face->data.data()), std::streamsize(size))) {
    CannotRead(path, "read failed");
    return nullptr;
  }
  if (FT_New_Memory_Face(static_cast<FT_Library>(library_), face->data.data(), FT_Long(size), index, &face->ft) !=
      0) {
    // Keeps the destructor from releasing a face that was never opened.
    face->ft = nullptr;
    CannotRead(path, "not a font");
    return nullptr;
  }
  // FamilyFor looks characters up through the Unicode map chosen here, and Metrics divides by
  // units_per_EM, so neither may be missing.
  if (FT_Select_Charmap(face->ft, FT_ENCODING_UNICODE) != 0 || !FT_IS_SCALABLE(face->ft) ||
      face->ft->units_per_EM == 0) {
    CannotRead(path, "no scalable Unicode face");
    return nullptr;
  }
  face->blob = hb_blob_create(reinterpret_cast<const char*>(face->data.data()), unsigned(size),
                              HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  face->hbFace = hb_face_create(face->blob, unsigned(index));
  face->hbFont = hb_font_create(face->hbFace);
  // The list holds pointers, so the returned face stays where it is when the list grows.
  faces_.push_back(std::move(face));
  return faces_.back().get();
}

Font::Font(std::vector<FontFamilyFiles> families) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) {
    Log::Error("[Font] FreeType did not start");
    return;
  }
  library_ = lib;
  buffer_ = hb_buffer_create();
  for (const FontFamilyFiles& files : families) {
    // Without its regular face a family is dropped whole, and its bold file is not even tried.
    if (!ReadFace(files.regular, files.regularIndex)) continue;
    Family fam;
    fam.regular = int(faces_.size()) - 1;
    if (!files.bold.empty() && ReadFace(files.bold, files.boldIndex)) fam.bold = int(faces_.size()) - 1;
    families_.push_back(fam);
    // Stops at 255 families, so that an index fits the eight bits it has in the glyph and run
    // keys.
    if (families_.size() == 0xFF) break;
  }
}

Font::~Font() {
  // Faces must be closed before the library that made them; left to the member destructors, they
  // would go after it.
  faces_.clear();
  if (buffer_) hb_buffer_destroy(static_cast<hb_buffer_t*>(buffer_));
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

std::vector<FontFamilyFiles> Font::DefaultFamilies() {
  return {{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 0},
          {"/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 0, "", 0}};
}

std::shared_ptr<Font> Font::Default() {
  static const std::shared_ptr<Font> font = std::make_shared<Font>(DefaultFamilies());
  return font;
}

// Expects a valid index: the -1 that FamilyFor gives for an unknown character has to be replaced
// first.
Font::Face* Font::FaceOf(int family, bool bold) const {
  const Family& f = families_[std::size_t(family)];
  return faces_[std::size_t(bold && f.bold >= 0 ? f.bold : f.regular)].get();
}

int Font::FamilyFor(char32_t c, bool bold) {
  // Slots are chosen by the low nine bits, so 'A' (65) and character 577 share one and push each
  // other out; the map behind still knows both.
  FamilySlot& slot = familySlots_[bold ? 1 : 0][c & 511];
  if (slot.c == c) return slot.family;
  auto& cache = familyOf_[bold ? 1 : 0];
  int found = -1;
  if (auto it = cache.find(c); it != cache.end()) {
    found = it->second;
  } else {
    for (int i = 0; i < familyCount() && found < 0; ++i)
      if (FT_Get_Char_Index(FaceOf(i, bold)->ft, FT_ULong(c)) != 0) found = i;
    // A miss is stored too, as -1. Once the map is full, further characters are searched again
    // whenever their slot is lost.
    if (cache.size() < 65536) cache.emplace(c, int16_t(found));
  }
  slot = {c, int16_t(found)};
  return found;
}

LineMetrics Font::Metrics(int pixelSize) const {
  if (faces_.empty()) return {0, 0};
  const FT_Face f = faces_.front()->ft;
  const float scale = float(pixelSize) / float(f->units_per_EM);
  // FreeType's descender is negative below the baseline, hence the sign. With 2000 units per em,
  // ascender 1800 and descender -400, size 20 gives 18 and 4.
  return {float(f->ascender) * scale, float(-f->descender) * scale};
}

void Font::Shape(std::span<const char32_t> text, std::size_t start, std::size_t count, int family, GlyphStyle style,
                 int pixelSize, std::vector<ShapedGlyph>& out) {
  const bool cacheable = count <= kMaxCachedRun;
  if (cacheable) {
    // The first element packs family, style and size; the characters follow, so equal text in
    // another size is another key.
    runKey_.assign(1, char32_t(uint32_t(family) | uint32_t(style) << 8 | uint32_t(pixelSize) << 16));
    runKey_.append(text.data() + start, count);
    if (auto it = runs_.find(runKey_); it != runs_.end()) {
      for (ShapedGlyph g : it->second) {
        // Stored runs count characters from their own start: entry 2 of a run starting at 10
        // becomes 12.
        g.character += uint32_t(start);
        out.push_back(g);
      }
      return;
    }
  }
  const bool bold = (uint8_t(style) & uint8_t(GlyphStyle::Bold)) != 0;
  const Family& fam = families_[std::size_t(family)];
  Face& face = *FaceOf(family, bold);
  auto* buf = static_cast<hb_buffer_t*>(buffer_);
  hb_buffer_clear_contents(buf);
  hb_buffer_add_codepoints(buf, reinterpret_cast<const uint32_t*>(text.data() + start), int(count), 0, int(count));
  // Set before the guess, which fills in just what is still unset: script and language.
  hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
  hb_buffer_guess_segment_properties(buf);
  // At 64 units per pixel, advances and offsets come out in 1/64 pixel.
  hb_font_set_scale(face.hbFont, pixelSize * 64, pixelSize * 64);
  // One glyph per character where the font allows it: a ligature would merge two characters' quads.
  static const hb_feature_t kFeatures[] = {{HB_TAG('l', 'i', 'g', 'a'), 0, 0, ~0u},
                                           {HB_TAG('c', 'l', 'i', 'g'), 0, 0, ~0u}};
  hb_shape(face.hbFont, buf, kFeatures, 2);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
  const int32_t extra = bold && fam.bold < 0 ? Embolden(pixelSize) : 0;
  const std::size_t first = out.size();
  // A glyph with no advance, such as a combining mark, keeps zero; widening it would move the pen
  // after the mark.
  for (unsigned i = 0; i < n; ++i)
    out.push_back({info[i].cluster, info[i].codepoint, int16_t(family),
                   pos[i].x_advance + (pos[i].x_advance != 0 ? extra : 0), pos[i].x_offset, pos[i].y_offset});
  if (cacheable) {
    if (runs_.size() >= kMaxCachedRuns || runGlyphs_ + n > kMaxCachedRunGlyphs) {
      runs_.clear();
      runGlyphs_ = 0;
    }
    runGlyphs_ += n;
    // Stored before the start is added below, so the same run can be reused at another position.
    runs_.emplace(runKey_, std::vector<ShapedGlyph>(out.begin() + std::ptrdiff_t(first), out.end()));
  }
  for (std::size_t i = first; i < out.size(); ++i) out[i].character += uint32_t(start);
}

// Leaves the bitmap in the face's glyph slot, where Glyph picks it up; no other glyph of this face
// may be loaded in between.
bool Font::Rasterise(Face& face, bool emboldened, bool italic, int pixelSize, uint32_t glyph, CachedGlyph& out) {
  if (face.pixelSize != pixelSize) {
    if (FT_Set_Pixel_Sizes(face.ft, 0, FT_UInt(pixelSize)) != 0) return false;
    face.pixelSize = pixelSize;
  }
  // Embedded bitmaps are refused because emboldening and shearing need an outline.
  if (FT_Load_Glyph(face.ft, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0) return false;
  FT_GlyphSlot slot = face.ft->glyph;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  if (emboldened) FT_Outline_Embolden(&slot->outline, Embolden(pixelSize));
  if (italic) {
    // Fixed point with 0x10000 as 1: a point 10 pixels above the baseline moves 2 pixels right.
    FT_Matrix shear{0x10000, FT_Fixed(kItalicShear * 0x10000), 0, 0x10000};
    FT_Outline_Transform(&slot->outline, &shear);
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Bitmap& bm = slot->bitmap;
  // A negative pitch means rows stored bottom up, while the atlas expects the top row first.
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.pitch < 0) return false;
  if (bm.width > unsigned(kMaxGlyphPixels) || bm.rows > unsigned(kMaxGlyphPixels)) return false;
  out = {};
  out.left = int16_t(std::clamp(slot->bitmap_left, -30000, 30000));
  out.top = int16_t(std::clamp(slot->bitmap_top, -30000, 30000));
  out.width = uint16_t(bm.width);
  out.height = uint16_t(bm.rows);
  return true;
}

const CachedGlyph* Font::Glyph(int family, GlyphStyle style, int pixelSize, uint32_t glyph, bool& cleared) {
  const uint64_t key = GlyphKey(family, style, pixelSize, glyph);
  // The shift keeps the top 10 bits of the product, 0 to 1023, one for each slot.
  GlyphSlot& slot = glyphSlots_[(key * 0x9E3779B97F4A7C15ull) >> 54];
  if (slot.key == key) return slot.glyph;
  if (auto it = glyphs_.find(key); it != glyphs_.end()) {
    // Map entries stay in place when the map grows, so the pointer holds until glyphs_ is cleared.
    slot = {key, &it->second};
    return &it->second;
  }
  const bool bold = (uint8_t(style) & uint8_t(GlyphStyle::Bold)) != 0;
  const bool italic = (uint8_t(style) & uint8_t(GlyphStyle::Italic)) != 0;
  Face& face = *FaceOf(family, bold);
  CachedGlyph g;
  if (!Rasterise(face, bold && families_[std::size_t(family)].bold < 0, italic, pixelSize, glyph, g)) {
    if (!face.drawFailed) {
      face.drawFailed = true;
      Log::Error("[Font] glyph " + std::to_string(glyph) + " of " + TextForLog(face.path) + " cannot be drawn");
    }
    return &glyphs_.emplace(key, CachedGlyph{}).first->second;  // drawn as nothing from now on
  }
  // A glyph without pixels, such as a space, is cached but takes no atlas room.
  if (g.width > 0 && g.height > 0) {
    std::optional<RectInt> area = atlas_.Place(g.width, g.height);
    if (!area) {
      atlas_.Clear();
      glyphs_.clear();
      // These slots point into glyphs_, so they must be emptied along with it.
      glyphSlots_.fill(GlyphSlot{});
      // Set here but not reset on other paths, so the caller clears the flag before the call.
      cleared = true;
      area = atlas_.Place(g.width, g.height);
      if (!area) return nullptr;
    }
    g.x = uint16_t(area->x);
    g.y = uint16_t(area->y);
    atlas_.Write(*area, face.ft->glyph->bitmap.buffer, face.ft->glyph->bitmap.pitch);
  }
  return &glyphs_.emplace(key, g).first->second;
}

}  // namespace vd::text
