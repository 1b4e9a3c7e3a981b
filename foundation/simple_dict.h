#pragma once
// ZV::DataStructure::SimpleDict<T>: a compact map from int32 keys to values in two parallel
// arrays. Entries are appended (duplicates allowed); lookups scan from position 0 until Sort,
// then bisect until the next Add.
//
// Rules:
// - A full map doubles its arrays (a map made with capacity 0 grows to 1).
// - Sort is stable, and a bisecting lookup answers the first entry of a key, so a key added twice
//   answers its first value before and after Sort.
// - Get, with a position outside 0 to Count - 1, throws std::out_of_range.
// Single-threaded; no locks.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace ZV::DataStructure {

template <class T>
class SimpleDict {
 public:
  explicit SimpleDict(int32_t capacity) {
    if (capacity < 0) throw std::out_of_range("[SimpleDict] negative capacity");
    arr.resize(static_cast<size_t>(capacity));
    key.resize(static_cast<size_t>(capacity));
    capticy = capacity;
  }

  int32_t Count() const { return count; }
  int32_t Capticy() const { return capticy; }

  void Add(int32_t k, T value) {
    if (count == capticy) {
      if (capticy > std::numeric_limits<int32_t>::max() / 2) throw std::length_error("[SimpleDict] too many entries");
      int32_t grown = capticy == 0 ? 1 : capticy * 2;
      arr.resize(static_cast<size_t>(grown));
      key.resize(static_cast<size_t>(grown));
      capticy = grown;
    }
    arr[static_cast<size_t>(count)] = std::move(value);
    key[static_cast<size_t>(count)] = k;
    ++count;
    sorted = false;
  }

  void Sort() {
    std::vector<size_t> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key[a] < key[b]; });
    std::vector<T> values(order.size());
    std::vector<int32_t> keys(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
      values[i] = std::move(arr[order[i]]);
      keys[i] = key[order[i]];
    }
    std::move(values.begin(), values.end(), arr.begin());
    std::copy(keys.begin(), keys.end(), key.begin());
    sorted = true;
  }

  bool Contains(int32_t k) const { return Find(k) >= 0; }

  bool TryGetValue(int32_t k, T& value) const {
    int32_t at = Find(k);
    value = at >= 0 ? arr[static_cast<size_t>(at)] : T{};
    return at >= 0;
  }

  const T& Get(int32_t position) const {
    if (position < 0 || position >= count) throw std::out_of_range("[SimpleDict] position out of range");
    return arr[static_cast<size_t>(position)];
  }

  void Clear() {
    std::fill_n(arr.begin(), count, T{});
    std::fill_n(key.begin(), count, 0);
    count = 0;
  }

 private:
  int32_t Find(int32_t k) const {
    auto first = key.begin(), last = key.begin() + count;
    if (sorted) {
      auto it = std::lower_bound(first, last, k);
      return it != last && *it == k ? static_cast<int32_t>(it - first) : -1;
    }
    auto it = std::find(first, last, k);
    return it != last ? static_cast<int32_t>(it - first) : -1;
  }

  std::vector<T> arr;
  std::vector<int32_t> key;
  int32_t count = 0;
  int32_t capticy = 0;
  bool sorted = false;
};

}  // namespace ZV::DataStructure
