// Reading a table of 10,000 rows x 12 columns (integer key, texts, one quoted cell a row) into a
// keyed table, against a plain memchr split of the same bytes into lines and fields.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/count_allocations.h"
#include "foundation/csv_config.h"

namespace {

// Both benchmarks read one shared text built on first use, before either timed loop, so their
// bytes per second compare directly. The table side pays for quotes, keys and storage, while the
// split side only finds separators and stores nothing.
constexpr int kRows = 10000;

const std::string& Text() {
  static const std::string text = [] {
    std::string t = "#id,name,kind,a,b,c,d,e,f,note,g,h\n";
    for (int r = 0; r < kRows; ++r) {
      t += std::to_string(r + 1);
      t += ",item_" + std::to_string(r) + ",weapon,alpha,beta,gamma,delta,";
      t += std::to_string(r * 7) + "," + std::to_string(r % 13);
      // The quoted cell holds a comma and doubled quotes, so a reader that honours quotes sees 12
      // cells in a row, as in the header.
      t += ",\"a note, with a comma and \"\"quotes\"\"\",tail,end\n";
    }
    return t;
  }();
  return text;
}

using Table = ZV::CSV::CSVConfig<ZV::CSV::CSVKey<int32_t>, ZV::CSV::CSVArrayData<std::string>>;

void BM_CsvTable(benchmark::State& state) {
  const std::string& text = Text();
  size_t held = 0;
  long allocs = 0;
  for (auto _ : state) {
    const long before = g_allocs.load();
    Table table("bench.csv", 0, ZV::CSV::CSVText{text});
    // Overwritten rather than summed, so the counter reports the last iteration's construction
    // alone. The table's destruction at the end of the body is still timed.
    allocs = g_allocs.load() - before;
    held = table.HeldBytes();
    benchmark::DoNotOptimize(table.Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["allocs_per_row"] = static_cast<double>(allocs) / kRows;
  state.counters["table_bytes_per_text_byte"] = static_cast<double>(held) / static_cast<double>(text.size());
}
BENCHMARK(BM_CsvTable)->Unit(benchmark::kMillisecond);

void BM_MemchrLineFieldSplit(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) {
    const char* p = text.data();
    const char* end = p + text.size();
    size_t fields = 0, bytes = 0;
    while (p < end) {
      const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      if (!eol) eol = end;
      const char* f = p;
      // Using <= counts an empty last field too: at f == eol the search length is 0, so comma
      // becomes eol and f then steps past it. Quotes are ignored, so each data row yields 13
      // fields, not 12.
      while (f <= eol) {
        const char* comma = static_cast<const char*>(std::memchr(f, ',', static_cast<size_t>(eol - f)));
        if (!comma) comma = eol;
        bytes += static_cast<size_t>(comma - f);
        ++fields;
        f = comma + 1;
      }
      p = eol + 1;
    }
    benchmark::DoNotOptimize(fields);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MemchrLineFieldSplit)->Unit(benchmark::kMillisecond);

}  // namespace
