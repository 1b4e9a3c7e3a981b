// Arbitrary bytes through the UTF-8 decoder and the log escaping: both always end, the decoder's
// views agree with each other, repaired text is well-formed, and an escaped line holds no control
// byte and stays within its bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/core/log_text.h"
#include "platform/core/utf8.h"
#include "tests/fuzz/silent_log.h"

VD_FUZZ_SILENT_INIT

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::u16string wide = vd::utf8::ToUtf16(text);
  Check(wide.size() == vd::utf8::Utf16Length(text));
  const std::string repaired = vd::utf8::Repaired(text);
  Check(vd::utf8::Repaired(repaired) == repaired);
  Check(vd::utf8::ToUtf16(repaired) == wide);
  std::size_t read = 0;
  for (std::string_view rest = text; !rest.empty(); rest.remove_prefix(read)) {
    const vd::utf8::Decoded d = vd::utf8::Next(rest);
    read = d.length;
    Check(read >= 1 && read <= 4 && read <= rest.size());
    Check(d.valid || d.codePoint == vd::utf8::kReplacement);
  }
  const std::size_t bound = size == 0 ? 0 : data[0] % 64;
  const std::string shown = vd::TextForLog(text, bound);
  for (unsigned char c : shown) Check(c >= 0x20 && c != 0x7F);
  Check(shown.size() <= bound * 16 + 3);  // a character shows as at most four escaped bytes
  return 0;
}
