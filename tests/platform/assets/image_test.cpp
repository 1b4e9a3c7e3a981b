/*
 * Tests how Texture2D and DecodeImage read PNG and JPEG data, and what a texture keeps when
 * loading or resizing fails. Good images come from the texture's own encoder or from libjpeg. Bad
 * ones are cut or altered copies, or are built with a size that must be refused. Pixel rows count
 * from the bottom, so y = 0 is the lowest row.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include "platform/assets/asset_types.h"
#include "platform/core/log.h"
#include "tests/platform/assets/content_fixture.h"

using namespace vd;

namespace {

// A JPEG of w × h pixels of one colour, made with libjpeg.
std::vector<uint8_t> Jpeg(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error manager has to be in place before jpeg_create_compress, which may already report
  // through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output buffer itself; the caller has to free it.
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that has to be set first, and the quality
  // goes after them or it would be reset.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  for (int x = 0; x < w; ++x) {
    row[x * 3] = r;
    row[x * 3 + 1] = g;
    row[x * 3 + 2] = b;
  }
  // jpeg_write_scanlines advances next_scanline, which ends the loop; the same row serves for the
  // whole height.
  while (c.next_scanline < c.image_height) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  // mem and size are final once jpeg_finish_compress has run, so the copy can't be taken earlier.
  std::vector<uint8_t> out(mem, mem + size);
  jpeg_destroy_compress(&c);
  // jpeg_destroy_compress does not release the memory destination's buffer.
  std::free(mem);
  return out;
}

// A PNG file whose header claims w × h pixels (valid CRC) with one tiny data chunk: the decoder
// must refuse it from the header alone.
std::vector<uint8_t> PngHeaderOnly(uint32_t w, uint32_t h) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto be32 = [&](std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 3; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  std::vector<uint8_t> chunk = {'I', 'H', 'D', 'R'};
  be32(chunk, w);
  be32(chunk, h);
  chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
  // A PNG chunk's length counts its data but not its type: 4 + 4 + 5 = 13. The CRC below covers
  // both, so it runs over all 17 bytes of chunk.
  be32(out, 13);
  out.insert(out.end(), chunk.begin(), chunk.end());
  be32(out, static_cast<uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));
  std::vector<uint8_t> end = {'I', 'E', 'N', 'D'};
  be32(out, 0);
  out.insert(out.end(), end.begin(), end.end());
  be32(out, static_cast<uint32_t>(crc32(0, end.data(), 4)));
  return out;
}

}  // namespace

TEST(Image, PngRoundTripKeepsPixelsAndBottomRowFirst) {
  Texture2D t(3, 2);
  t.SetPixel(0, 0, {255, 0, 0, 255});    // bottom-left
  t.SetPixel(2, 1, {0, 0, 255, 128});    // top-right
  // A fully transparent pixel has to keep its colour through the round trip.
  t.SetPixel(1, 1, {10, 20, 30, 0});
  auto png = t.EncodeToPNG();
  ASSERT_FALSE(png.empty());

  Texture2D back(0, 0);
  ASSERT_TRUE(back.LoadImage(png));
  EXPECT_EQ(back.width(), 3);
  EXPECT_EQ(back.height(), 2);
  EXPECT_EQ(back.GetPixels32(), t.GetPixels32());

  // The file's first row is the texture's top row.
  auto decoded = DecodeImage(png, nullptr);
  ASSERT_TRUE(decoded);
  // Index 2 + 1 * 3 = 5 is the last of the six pixels, the top-right one.
  EXPECT_EQ(decoded->pixels[2 + 1 * 3], (Color32{0, 0, 255, 128}));
}

TEST(Image, JpegDecodes) {
  auto jpg = Jpeg(16, 8, 200, 100, 50);
  Texture2D t(0, 0);
  ASSERT_TRUE(t.LoadImage(jpg));
  EXPECT_EQ(t.width(), 16);
  EXPECT_EQ(t.height(), 8);
  Color32 c = t.GetPixel(5, 5);
  // JPEG is lossy, so the colours may be a little off. It has no alpha channel, so alpha comes
  // back as 255.
  EXPECT_NEAR(c.r, 200, 4);
  EXPECT_NEAR(c.g, 100, 4);
  EXPECT_NEAR(c.b, 50, 4);
  EXPECT_EQ(c.a, 255);
}

TEST(Image, BadImagesFailWithOneLineAndLeaveTheTextureAsItWas) {
  auto png = fixture::Png(8, 8);
  auto jpg = Jpeg(32, 32, 1, 2, 3);
  auto badCrc = png;
  // The signature, length, type and header data take 8 + 4 + 4 + 13 = 29 bytes, so index 30 falls
  // in the stored CRC, which takes 29 to 32.
  badCrc[30] ^= 0xFF;  // inside IHDR: the chunk CRC no longer matches
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The closing IEND chunk takes 12 bytes, so cutting 20 also removes 8 from the chunk before it.
  // In the case with too many pixels each side is within the limit, so the refusal has to come
  // from the product.
  std::vector<Case> cases = {
      {"empty", {}},
      {"not an image", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"png signature only", std::vector<uint8_t>(png.begin(), png.begin() + 8)},
      {"png cut in the data", std::vector<uint8_t>(png.begin(), png.end() - 20)},
      {"png bad header crc", badCrc},
      {"png too wide", PngHeaderOnly(kMaxTextureSize + 1, 1)},
      {"png too many pixels", PngHeaderOnly(kMaxTextureSize, kMaxTextureSize)},
      {"png no pixels", PngHeaderOnly(0, 5)},
      {"jpeg cut short", std::vector<uint8_t>(jpg.begin(), jpg.begin() + static_cast<long>(jpg.size() / 2))},
      {"jpeg header only", std::vector<uint8_t>(jpg.begin(), jpg.begin() + 3)},
      {"jpeg too wide", Jpeg(kMaxTextureSize + 1, 1, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Texture2D t(2, 2, "probe");
    t.SetPixel(0, 0, {9, 9, 9, 9});
    // Starts after the probe texture is set up, so the one warning counted is LoadImage's.
    ScopedLogCapture log;
    EXPECT_FALSE(t.LoadImage(c.bytes));
    EXPECT_EQ(log->Texts(LogLevel::Warning).size(), 1u);
    EXPECT_TRUE(log->Contains("[Texture2D] LoadImage failed for 'probe'"));
    EXPECT_EQ(t.width(), 2);
    EXPECT_EQ(t.GetPixel(0, 0), (Color32{9, 9, 9, 9}));
  }
}

TEST(Image, TextureSizeRules) {
  Texture2D t(4, 4);
  EXPECT_FALSE(t.Reinitialize(kMaxTextureSize + 1, 1));
  EXPECT_EQ(t.width(), 4);
  // A 4 × 4 texture needs exactly 16 colours. This relies on the refused Reinitialize having left
  // the size alone.
  EXPECT_FALSE(t.SetPixels32(std::vector<Color32>(15)));
  EXPECT_TRUE(t.SetPixels32(std::vector<Color32>(16, Color32{1, 2, 3, 4})));
  EXPECT_EQ(t.GetPixel(-5, 100), (Color32{1, 2, 3, 4}));  // clamped to the edge
  EXPECT_TRUE(Texture2D(0, 0).EncodeToPNG().empty());
}
