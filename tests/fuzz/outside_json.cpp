// Arbitrary bytes through the bounded JSON reader: it always ends, refuses exactly the texts
// whose count is deeper than its bound, and a parsed tree is never deeper than that count, so
// printing it back stays within the bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/outside_json.h"
#include "tests/fuzz/silent_log.h"

VD_FUZZ_SILENT_INIT

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}

// The nesting of arrays and objects of a tree, walked without recursion.
std::size_t TreeDepth(const nlohmann::json& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const nlohmann::json*, std::size_t>> todo = {{&root, 0}};
  while (!todo.empty()) {
    auto [node, depth] = todo.back();
    todo.pop_back();
    if (!node->is_structured()) continue;
    ++depth;
    if (depth > deepest) deepest = depth;
    for (const auto& child : *node) todo.emplace_back(&child, depth);
  }
  return deepest;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t bound = size == 0 ? 0 : data[0] % 80;
  const std::size_t depth = vd::JsonNestingDepth(text);
  Check(vd::JsonNestingDepth(text, bound) == std::min(depth, bound));
  const vd::OutsideJson got = vd::ParseOutsideJson(text, "", bound);  // "" logs nothing
  Check((got.fault == vd::OutsideJsonFault::TooDeep) == (depth > bound));
  Check(got.parsed() != got.value.is_discarded());
  if (got.parsed()) {
    // The count never falls short of the tree. The parser takes a NUL byte for the end of the
    // text, so what follows one is counted but not read.
    const std::size_t tree = TreeDepth(got.value);
    Check(tree <= depth);
    Check(tree == depth || text.find('\0') != std::string_view::npos);
    Check(!got.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).empty());
  }
  return 0;
}
