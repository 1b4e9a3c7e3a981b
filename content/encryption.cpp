/*
 * XORs a buffer in place with an index-driven key stream and derives companion paths.
 */
#include "content/encryption.h"

namespace ZV::Util {

void Encryption::ProcessBytes(std::span<uint8_t> bytes) {
  std::array<uint8_t, 4> table = kInitialTable;
  for (size_t i = 0; i < bytes.size(); ++i) {
    uint8_t& slot = table[i % 4];
    // Each slot accumulates its indices (slot 0: 0, 4, 8), so processing must start at the
    // buffer's first byte.
    slot = static_cast<uint8_t>(slot ^ (i % 256));
    bytes[i] = static_cast<uint8_t>(bytes[i] ^ slot);
  }
}

std::optional<std::string> EncryptedCompanionPath(std::string_view path) {
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string out(path.substr(0, dot));
  out += kEncryptedSuffix;
  return out;
}

}  // namespace ZV::Util
