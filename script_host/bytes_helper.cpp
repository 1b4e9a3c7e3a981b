/*
 * Writes numbers into byte arrays by turning each value into an unsigned integer of the same width
 * and passing it to one shared template that checks the range and stores the bytes.
 */
#include "script_host/bytes_helper.h"

#include <bit>
#include <stdexcept>
#include <string>

namespace {

template <class U>
void StoreLittleEndian(std::span<uint8_t> bytes, int32_t p, U bits) {
  constexpr size_t width = sizeof(U);
  // A negative p is refused before it is cast, and p > size before the subtraction, which would
  // otherwise wrap. With 10 bytes, p = 8 and width 4, 10 - 8 = 2 is less than 4, so it throws.
  if (p < 0 || static_cast<size_t>(p) > bytes.size() || bytes.size() - static_cast<size_t>(p) < width)
    throw std::out_of_range("[BytesHelper] store of " + std::to_string(width) + " bytes at " + std::to_string(p) +
                            " outside an array of " + std::to_string(bytes.size()));
  // Shifting makes the result independent of the machine's byte order: 0x12345678 is stored as 78
  // 56 34 12.
  for (size_t i = 0; i < width; ++i) bytes[static_cast<size_t>(p) + i] = static_cast<uint8_t>(bits >> (8 * i));
}

}  // namespace

void BytesHelper::MoveToBytes(std::span<uint8_t> bytes, int32_t p, int64_t value) {
  StoreLittleEndian(bytes, p, static_cast<uint64_t>(value));
}
void BytesHelper::MoveToBytes(std::span<uint8_t> bytes, int32_t p, int32_t value) {
  StoreLittleEndian(bytes, p, static_cast<uint32_t>(value));
}
void BytesHelper::MoveToBytes(std::span<uint8_t> bytes, int32_t p, uint32_t value) { StoreLittleEndian(bytes, p, value); }
// bit_cast keeps the bit pattern instead of converting the number: 1.0f is 0x3F800000, stored as
// 00 00 80 3F.
void BytesHelper::MoveToBytes(std::span<uint8_t> bytes, int32_t p, float value) {
  StoreLittleEndian(bytes, p, std::bit_cast<uint32_t>(value));
}
void BytesHelper::MoveToBytes(std::span<uint8_t> bytes, int32_t p, double value) {
  StoreLittleEndian(bytes, p, std::bit_cast<uint64_t>(value));
}
void BytesHelper::MoveToBytes(std::span<uint8_t> bytes, int32_t p, int16_t value) {
  StoreLittleEndian(bytes, p, static_cast<uint16_t>(value));
}
void BytesHelper::MoveToBytes(std::span<uint8_t> bytes, int32_t p, uint16_t value) { StoreLittleEndian(bytes, p, value); }
void BytesHelper::MoveToBytes(std::span<uint8_t> bytes, int32_t p, int8_t value) {
  StoreLittleEndian(bytes, p, static_cast<uint8_t>(value));
}
