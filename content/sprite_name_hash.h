#pragma once
// The sprite-name hash of the sprite-sheet information assets: a 32-bit hash over the UTF-16 code
// units of a name, computed by the runtime for lookups and by the content tool for the stored
// "atlasHash" arrays, so both must use this one function.
//
// h1 = h2 = 5381; units at even positions update h1 = h1 * 33 ^ unit, units at odd positions
// h2 = h2 * 33 ^ unit, stopping at the end or at the first unit 0; the hash is h1 + h2 * 1566083941,
// all in wrapping unsigned 32-bit arithmetic, read as signed ("abc" -> 1099313834).
#include <cstdint>
#include <string_view>

namespace ZV {

int32_t SpriteNameHash(std::u16string_view units);
// The hash of a UTF-8 text (converted to UTF-16 first).
int32_t SpriteNameHash(std::string_view utf8);
// |hash| as the key of a sheet; the most negative hash, which has no absolute value in 32 bits,
// maps to 2147483647 instead of overflowing.
int32_t SpriteSheetKey(int32_t hash);

}  // namespace ZV
