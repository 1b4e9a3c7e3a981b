// An atlas text from arbitrary bytes: the check and the reading agree, every region lies inside its
// page with uvs in 0..1, and the written text reads back as the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/skeleton/atlas.h"
#include "tests/fuzz/silent_log.h"

VD_FUZZ_SILENT_INIT

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  const bool refused = vd::skel::CheckAtlasText(text).has_value();
  auto atlas = vd::skel::ParseAtlasText(text, "fuzz");
  Check(refused == (atlas == nullptr));
  if (!atlas) return 0;
  for (const auto& r : atlas->Regions()) {
    Check(r->page != nullptr);
    for (float f : {r->u, r->v, r->u2, r->v2}) Check(f >= 0 && f <= 1);
    Check(r->u <= r->u2 && r->v2 <= r->v);
  }
  const std::string written = vd::skel::WriteAtlasText(*atlas);
  auto again = vd::skel::ParseAtlasText(written, "again");
  Check(again != nullptr && vd::skel::WriteAtlasText(*again) == written);
  return 0;
}
