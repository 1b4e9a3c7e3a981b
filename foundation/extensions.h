#pragma once
// Extension operations on texts, numbers, lists, dictionaries and sequences (no namespace, as
// the scripts see them).
//
// Texts are UTF-8; a missing text is nullopt. Comparisons are ordinal and case-sensitive; for
// well-formed UTF-8 a prefix or suffix of bytes is a prefix or suffix of UTF-16 code units, so
// they compare bytes. GetTime33HashCode runs over the UTF-16 code units of the text.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

class ZVStringExtension {
 public:
  using Text = std::optional<std::string_view>;

  static bool ZVStartsWith(Text a, Text b);
  static bool ZVEndsWith(Text a, Text b);
  // Whether a directory element of the path (the path without its last element) equals b.
  static bool ZVIsInFolder(Text a, Text b);
  // h = h * 33 + c over the UTF-16 code units, wrapping in 32 bits; 0 for a missing or empty text.
  static int32_t GetTime33HashCode(Text s);
};

class ZVNumberExtension {
 public:
  static bool HasValue(double v) { return std::isfinite(v); }
  static bool HasValue(float v) { return std::isfinite(v); }
};

class ZVListExtension {
 public:
  template <class T>
  static void AddUnique(std::vector<T>& list, const T& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
  }

  // A uniformly chosen element; the empty value for an empty list. The second argument has no
  // effect.
  template <class T>
  static T GetRandom(const std::vector<T>& list, const T& = T{}) {
    if (list.empty()) return T{};
    return list[RandomIndex(list.size())];
  }

  // Removes and answers the last element; throws std::out_of_range on an empty list.
  template <class T>
  static T Pop(std::vector<T>& list) {
    if (list.empty()) throw std::out_of_range("[ZVListExtension] Pop of an empty list");
    T last = std::move(list.back());
    list.pop_back();
    return last;
  }

 private:
  static size_t RandomIndex(size_t count);
};

class ZVDictionaryExtension {
 public:
  template <class Map, class K, class V>
  static void AddOrUpdate(Map& dict, const K& key, V&& value) {
    dict.insert_or_assign(key, std::forward<V>(value));
  }

  // The key's value; an absent key is first added with a default-made value.
  template <class Map, class K>
  static typename Map::mapped_type& SafeGetValue(Map& dict, const K& key) {
    return dict.try_emplace(key).first->second;
  }
};

class ZVLinqExtension {
 public:
  // The elements ordered by the selected key; equal keys keep their relative order.
  template <class Seq, class Selector>
  static auto Order(const Seq& sequence, Selector keySelector, bool ascending) {
    using T = std::decay_t<decltype(*std::begin(sequence))>;
    std::vector<T> out(std::begin(sequence), std::end(sequence));
    std::stable_sort(out.begin(), out.end(), [&](const T& a, const T& b) {
      return ascending ? keySelector(a) < keySelector(b) : keySelector(b) < keySelector(a);
    });
    return out;
  }
};
