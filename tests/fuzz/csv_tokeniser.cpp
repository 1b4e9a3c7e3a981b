// Arbitrary bytes through the CSV tokeniser at a few skipped-column counts: it always ends, never
// reads out of bounds, and the table stays bounded by the text (no row holds more than 128 tokens,
// no token is longer than the text, there are no more rows than line breaks plus one).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/csv_config.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t breaks = 0;
  for (char c : text) breaks += (c == '\n' || c == '\r');
  for (int32_t skip : {0, 1, 3}) {
    ZV::CSV::CSVConfig<ZV::CSV::CSVEmptyKey, ZV::CSV::CSVArrayData<std::string>> raw("fuzz", skip,
                                                                                     ZV::CSV::CSVText{text});
    Check(raw.Count() <= breaks + 1);
    size_t bytes = 0;
    for (const auto& [key, value] : raw) {
      Check(!value.Items.empty() && value.Items.size() <= 128);
      for (const auto& token : value.Items) bytes += token.size();
    }
    Check(bytes <= size);
    ZV::CSV::CSVConfig<ZV::CSV::CSVKey<int32_t, std::string>, ZV::CSV::CSVData<int64_t>> keyed(
        "fuzz", skip, ZV::CSV::CSVText{text});
    Check(keyed.Count() <= raw.Count());
    if (raw.columnName) Check(raw.columnName->size() <= 128);
  }
  return 0;
}
