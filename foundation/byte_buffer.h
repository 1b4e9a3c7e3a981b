#pragma once
// ZV::Buffer::ByteBuffer: the growable byte array that carries game-server messages and byte data
// for scripts.
//
// Rules:
// - A new buffer has a 256-byte array and length 0. The array is replaced, never resized in
//   place: EnsureDataLength(n) sets the length to n and, when the array is smaller, replaces it
//   by one of the next power of two >= n without copying (a buffer never shrinks). Lengths below 0
//   or above MaxLength are refused with std::length_error and change nothing.
// - NativePtr answers the address of the array's first byte and pins the array; the address stays
//   the same until FreeNativePtr or a replacement of the array.
// - CopyData refuses (std::invalid_argument, nothing changed) a source shorter than the length.
// - DataAtIndex outside 0 to Length - 1 answers 0.
// - One thread at a time owns a buffer; it takes no lock.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace ZV::Buffer {

class ByteBuffer {
 public:
  static constexpr int32_t InitialCapacity = 256;
  static constexpr int32_t MaxLength = int32_t{1} << 30;

  ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // The whole array: its size is the capacity, not the length.
  std::span<uint8_t> Data() { return {data.get(), static_cast<size_t>(capacity)}; }
  std::span<const uint8_t> Data() const { return {data.get(), static_cast<size_t>(capacity)}; }
  int32_t Length() const { return len; }

  uint8_t DataAtIndex(int32_t index) const;
  uint8_t* NativePtr();
  // NativePtr plus offset; the address is not checked against the array.
  uint8_t* NativePtrWithOffset(int32_t offset);
  void FreeNativePtr() { handle = false; }
  bool IsPinned() const { return handle; }

  void EnsureDataLength(int32_t srcLength);
  void CopyData(std::span<const uint8_t> src, int32_t srcLength);
  // The first Length bytes as one byte string.
  std::string DataAsString() const { return std::string(reinterpret_cast<const char*>(data.get()), static_cast<size_t>(len)); }

 private:
  std::unique_ptr<uint8_t[]> data;
  int32_t capacity = 0;
  int32_t len = 0;
  bool handle = false;  // the pin
};

}  // namespace ZV::Buffer
