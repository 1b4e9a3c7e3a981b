#pragma once
// BytesHelper: raw little-endian stores into a byte array, for byte arrays that scripts fill.
//
// MoveToBytes(bytes, p, value) stores value's bytes at p .. p + width - 1, least significant
// first, with no alignment needed. The caller keeps p >= 0 and p + width <= bytes.size(); a store
// outside the array is refused with std::out_of_range and writes nothing.
#include <cstdint>
#include <span>

class BytesHelper {
 public:
  static void MoveToBytes(std::span<uint8_t> bytes, int32_t p, int64_t value);
  static void MoveToBytes(std::span<uint8_t> bytes, int32_t p, int32_t value);
  static void MoveToBytes(std::span<uint8_t> bytes, int32_t p, uint32_t value);
  static void MoveToBytes(std::span<uint8_t> bytes, int32_t p, float value);
  static void MoveToBytes(std::span<uint8_t> bytes, int32_t p, double value);
  static void MoveToBytes(std::span<uint8_t> bytes, int32_t p, int16_t value);
  static void MoveToBytes(std::span<uint8_t> bytes, int32_t p, uint16_t value);
  static void MoveToBytes(std::span<uint8_t> bytes, int32_t p, int8_t value);
};
