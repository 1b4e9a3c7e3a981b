// PNG and JPEG decoding, PNG encoding. Images are outside input: the size is checked against the
// caps before any pixel memory is taken, and every decoder complaint is a failure.
#include <png.h>
// jpeglib.h needs FILE and size_t declared first.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>

#include "platform/assets/asset_types.h"

namespace vd {

namespace {

bool CheckSize(uint64_t w, uint64_t h, std::string* reason) {
  if (w == 0 || h == 0) {
    *reason = "image has no pixels";
    return false;
  }
  if (w > kMaxTextureSize || h > kMaxTextureSize || w * h > static_cast<uint64_t>(kMaxTexturePixels)) {
    *reason = "image of " + std::to_string(w) + "x" + std::to_string(h) + " is larger than allowed";
    return false;
  }
  return true;
}

// Rows of an image file come top first; textures keep the bottom row first.
void FlipRowsInto(const uint8_t* rgba, int w, int h, std::vector<Color32>& out) {
  out.resize(static_cast<size_t>(w) * h);
  size_t rowBytes = static_cast<size_t>(w) * 4;
  for (int y = 0; y < h; ++y) std::memcpy(&out[static_cast<size_t>(h - 1 - y) * w], rgba + y * rowBytes, rowBytes);
}

std::optional<DecodedImage> DecodePng(std::span<const uint8_t> bytes, std::string* reason) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    *reason = std::string("PNG: ") + image.message;
    return std::nullopt;
  }
  if (!CheckSize(image.width, image.height, reason)) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    *reason = std::string("PNG: ") + image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  // The simplified reader reports recoverable damage as a warning; damaged images are refused.
  if (PNG_IMAGE_FAILED(image) || (image.warning_or_error & PNG_IMAGE_WARNING)) {
    *reason = std::string("PNG: ") + image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  DecodedImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  FlipRowsInto(rgba.data(), out.width, out.height, out.pixels);
  png_image_free(&image);
  return out;
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegFail(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings (level -1) mean corrupt data that libjpeg would paper over; treat them as errors.
void JpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0) JpegFail(cinfo);
}

std::optional<DecodedImage> DecodeJpeg(std::span<const uint8_t> bytes, std::string* reason) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  std::memset(&err, 0, sizeof err);
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  err.mgr.emit_message = JpegMessage;
  // Only trivially destructible locals live across the jump points below.
  std::vector<uint8_t>* volatile rgba = nullptr;
  if (setjmp(err.jump)) {
    *reason = std::string("JPEG: ") + err.message;
    delete rgba;
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (!CheckSize(cinfo.image_width, cinfo.image_height, reason)) {
    jpeg_destroy_decompress(&cinfo);
    return std::nullopt;
  }
  cinfo.out_color_space = JCS_EXT_RGBA;
  // Progressive images keep coefficient buffers; keep the decoder within a bound of its own.
  cinfo.mem->max_memory_to_use = 512L * 1024 * 1024;
  jpeg_start_decompress(&cinfo);
  int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
  rgba = new std::vector<uint8_t>(static_cast<size_t>(w) * h * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = rgba->data() + static_cast<size_t>(cinfo.output_scanline) * w * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  DecodedImage out;
  out.width = w;
  out.height = h;
  FlipRowsInto(rgba->data(), w, h, out.pixels);
  delete rgba;
  return out;
}

}  // namespace

std::optional<DecodedImage> DecodeImage(std::span<const uint8_t> bytes, std::string* reason) {
  std::string local;
  if (!reason) reason = &local;
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) return DecodePng(bytes, reason);
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return DecodeJpeg(bytes, reason);
  *reason = "not a PNG or JPEG image";
  return std::nullopt;
}

std::vector<uint8_t> Texture2D::EncodeToPNG() const {
  if (width_ == 0 || height_ == 0) return {};
  std::vector<uint8_t> rgba(static_cast<size_t>(width_) * height_ * 4);
  size_t rowBytes = static_cast<size_t>(width_) * 4;
  for (int y = 0; y < height_; ++y)
    std::memcpy(rgba.data() + static_cast<size_t>(height_ - 1 - y) * rowBytes, &pixels_[static_cast<size_t>(y) * width_], rowBytes);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width_);
  image.height = static_cast<png_uint_32>(height_);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, rgba.data(), 0, nullptr)) return {};
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

}  // namespace vd
