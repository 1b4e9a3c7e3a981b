/*
 * Folds the units into two interleaved lanes and joins them at the end; the UTF-8 overload
 * converts and forwards, so a text hashes alike in both forms.
 */
#include "content/sprite_name_hash.h"

#include <limits>

#include "platform/core/utf8.h"

namespace ZV {

int32_t SpriteNameHash(std::u16string_view units) {
  uint32_t h1 = 5381, h2 = 5381;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t u = units[i];
    if (u == 0) break;
    if (i % 2 == 0)
      h1 = (h1 * 33u) ^ u;
    else
      h2 = (h2 * 33u) ^ u;
  }
  return static_cast<int32_t>(h1 + h2 * 1566083941u);
}

int32_t SpriteNameHash(std::string_view utf8) { return SpriteNameHash(vd::utf8::ToUtf16(utf8)); }

int32_t SpriteSheetKey(int32_t hash) {
  if (hash == std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::max();
  // The minimum was handled above, so this negation cannot overflow.
  return hash < 0 ? -hash : hash;
}

}  // namespace ZV
