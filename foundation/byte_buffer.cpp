/*
 * Keeps bytes in an owned array that is replaced when a longer length is asked for. CopyData sets
 * the length through EnsureDataLength before it writes, so earlier contents need not survive
 * growth.
 */
#include "foundation/byte_buffer.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace ZV::Buffer {

ByteBuffer::ByteBuffer() : data(std::make_unique<uint8_t[]>(InitialCapacity)), capacity(InitialCapacity) {}

uint8_t ByteBuffer::DataAtIndex(int32_t index) const {
  return index < 0 || index >= len ? 0 : data[static_cast<size_t>(index)];
}

// Pinning only sets a flag; the address holds because the array stays where it is until it is
// replaced.
uint8_t* ByteBuffer::NativePtr() {
  if (!data) return nullptr;
  handle = true;
  return data.get();
}

uint8_t* ByteBuffer::NativePtrWithOffset(int32_t offset) {
  // Integer arithmetic: the address may lie outside the array and is only handed on.
  auto base = reinterpret_cast<uintptr_t>(NativePtr());
  return reinterpret_cast<uint8_t*>(base + static_cast<uintptr_t>(static_cast<intptr_t>(offset)));
}

void ByteBuffer::EnsureDataLength(int32_t srcLength) {
  if (srcLength < 0 || srcLength > MaxLength)
    throw std::length_error("[ByteBuffer] length out of range: " + std::to_string(srcLength));
  // A length of 300 gets 512 bytes. MaxLength is itself a power of two, so the doubling stops
  // there without overflowing int32.
  if (srcLength > capacity) {
    int32_t size = 1;
    while (size < srcLength) size <<= 1;
    // The pinned address dies with the old array.
    handle = false;
    data = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
    capacity = size;
  }
  len = srcLength;
}

void ByteBuffer::CopyData(std::span<const uint8_t> src, int32_t srcLength) {
  if (srcLength < 0 || src.size() < static_cast<size_t>(srcLength))
    throw std::invalid_argument("[ByteBuffer] source shorter than " + std::to_string(srcLength) + " bytes");
  EnsureDataLength(srcLength);
  if (srcLength > 0) std::memcpy(data.get(), src.data(), static_cast<size_t>(srcLength));
}

}  // namespace ZV::Buffer
