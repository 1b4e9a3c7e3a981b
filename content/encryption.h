#pragma once
// ZV::Util::Encryption: the byte scrambler of the "_e.bytes" companion assets.
//
// Every call starts from the same 4-byte table, a build setting (CMake cache variable
// VD_SCRAMBLE_KEY) shared by the runtime and the content tool. Byte i is XORed with
// t = table[i mod 4] XOR (i mod 256), and t is stored back into table[i mod 4]; the key stream
// depends on the index only, so the same call scrambles and unscrambles.
//
// A companion of a resource path P is P with its last "." and everything after it replaced by
// "_e.bytes" (Lua/main.txt -> Lua/main_e.bytes). A path without "." has no companion.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#ifndef VD_SCRAMBLE_KEY
#define VD_SCRAMBLE_KEY 0x5A, 0x3C, 0xC3, 0xA5
#endif

namespace ZV::Util {

class Encryption {
 public:
  static constexpr std::array<uint8_t, 4> kInitialTable = {VD_SCRAMBLE_KEY};
  // Scrambles or unscrambles in place; an empty array stays unchanged.
  static void ProcessBytes(std::span<uint8_t> bytes);
  static void ProcessBytes(std::vector<uint8_t>& bytes) { ProcessBytes(std::span<uint8_t>(bytes)); }
};

constexpr std::string_view kEncryptedSuffix = "_e.bytes";
// The companion path of a path, or none for a path without ".".
std::optional<std::string> EncryptedCompanionPath(std::string_view path);

}  // namespace ZV::Util
