#pragma once
// ZV::Util::ArrayUtil: the growth rule of the foundation's growable arrays.
// EnsureCapacity is one step of growth: 4 from 0 or less, doubling up to 256, +256 above that,
// never below minCapacity, and saturating at the largest int32 instead of wrapping.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ZV::Util {

class ArrayUtil {
 public:
  static int32_t EnsureCapacity(int32_t capacity, int32_t minCapacity);

  // Replaces the array by one of EnsureCapacity(length, minCapacity) elements, the old ones
  // copied to the same positions.
  template <class T>
  static void AllocMore(std::vector<T>& array, int32_t minCapacity) {
    std::vector<T> grown(static_cast<size_t>(EnsureCapacity(static_cast<int32_t>(array.size()), minCapacity)));
    std::move(array.begin(), array.end(), grown.begin());
    array = std::move(grown);
  }

  template <class T>
  static void Swap(T& a, T& b) {
    std::swap(a, b);
  }
};

}  // namespace ZV::Util
