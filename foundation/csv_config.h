#pragma once
// ZV::CSV: comma-separated tables read into a map from a typed row key to a typed row value, rows
// kept in file order.
//
// The tokeniser: a double quote toggles quoting anywhere in a token ("" inside quotes is one quote);
// a comma outside quotes ends a token; LF or CR ends a row, inside quotes or not, and swallows one
// following LF or CR; the quote state carries into the next row. Tokens are trimmed of Unicode
// white space (ill-formed UTF-8 is kept as it is). A row is read when it has more tokens than the
// skipped columns; a first token starting with "#" makes it a comment, the first comment naming the
// columns. A leading UTF-8 byte-order mark is dropped. A row holds at most 128 tokens; the rest are
// dropped with one line per row. A last line without a line break is read when it holds more than
// white space. A later row with the key of an earlier one replaces its value in place (one line).
//
// Items: texts take the token as it is; integers accept an optional sign and ASCII digits within
// the type's range, anything else reading as 0; floating-point items use '.' only. Main thread only
// (GetTemporal shares one key per kind).
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ZV::CSV {

using Tokens = std::span<const std::string_view>;

class IBaseCSVKey {
 public:
  virtual ~IBaseCSVKey() = default;
  virtual bool Parse(Tokens tokens, int32_t& index, int32_t count) = 0;
};

class IBaseCSVData {
 public:
  virtual ~IBaseCSVData() = default;
  virtual bool Parse(Tokens tokens, int32_t& index, int32_t count) = 0;
};

namespace detail {

// An integer: optional sign, then one or more ASCII digits, within the range of T; else nullopt.
template <std::integral T>
std::optional<T> ParseInteger(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool negative = false;
  size_t i = 0;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return std::nullopt;
  if (negative && std::is_unsigned_v<T>) {
    for (size_t j = i; j < s.size(); ++j)
      if (s[j] != '0') return std::nullopt;
  }
  using U = std::make_unsigned_t<T>;
  const U limit = negative ? static_cast<U>(static_cast<U>(std::numeric_limits<T>::max()) + 1u)
                           : static_cast<U>(std::numeric_limits<T>::max());
  U value = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c < '0' || c > '9') return std::nullopt;
    const U digit = static_cast<U>(c - '0');
    if (value > (limit - digit) / 10u) return std::nullopt;
    value = static_cast<U>(value * 10u + digit);
  }
  if (!negative) return static_cast<T>(value);
  if constexpr (std::is_signed_v<T>) {
    if (value == limit) return std::numeric_limits<T>::min();
    return static_cast<T>(-static_cast<T>(value));
  }
  return T{0};
}

template <class T>
T ParseItem(std::string_view token) {
  if constexpr (std::is_same_v<T, std::string>) {
    return std::string(token);
  } else if constexpr (std::is_same_v<T, bool>) {
    return token == "true" || token == "True" || token == "TRUE";
  } else if constexpr (std::integral<T>) {
    return ParseInteger<T>(token).value_or(T{0});
  } else if constexpr (std::floating_point<T>) {
    T value{};
    const char* end = token.data() + token.size();
    auto [ptr, ec] = std::from_chars(token.data(), end, value);
    return (ec == std::errc() && ptr == end) ? value : T{0};
  } else {
    static_assert(sizeof(T) == 0, "unsupported table item type");
  }
}

template <class T>
size_t HashItem(const T& item) {
  return std::hash<T>{}(item);
}

}  // namespace detail

// No key: every row is its own.
class CSVEmptyKey final : public IBaseCSVKey {
 public:
  CSVEmptyKey() : id_(++s_next) {}
  bool Parse(Tokens, int32_t&, int32_t) override { return true; }
  bool Equals(const CSVEmptyKey& other) const { return id_ == other.id_; }
  bool operator==(const CSVEmptyKey& other) const { return Equals(other); }
  size_t Hash() const { return std::hash<uint64_t>{}(id_); }

 private:
  uint64_t id_;
  static inline uint64_t s_next = 0;
};

template <class... Items>
class CSVKey;

template <class T1>
class CSVKey<T1> final : public IBaseCSVKey {
 public:
  CSVKey() = default;
  explicit CSVKey(T1 item1) : Item1(std::move(item1)) {}
  T1 Item1{};
  bool Parse(Tokens tokens, int32_t& index, int32_t count) override {
    if (index >= count) return false;
    Item1 = detail::ParseItem<T1>(tokens[static_cast<size_t>(index++)]);
    return true;
  }
  bool Equals(const CSVKey& other) const { return Item1 == other.Item1; }
  bool operator==(const CSVKey& other) const { return Equals(other); }
  size_t Hash() const { return detail::HashItem(Item1); }
  static inline CSVKey temp;
  static const CSVKey& GetTemporal(T1 item1) {
    temp.Item1 = std::move(item1);
    return temp;
  }
};

template <class T1, class T2>
class CSVKey<T1, T2> final : public IBaseCSVKey {
 public:
  CSVKey() = default;
  CSVKey(T1 item1, T2 item2) : Item1(std::move(item1)), Item2(std::move(item2)) {}
  T1 Item1{};
  T2 Item2{};
  bool Parse(Tokens tokens, int32_t& index, int32_t count) override {
    if (count - index < 2) return false;
    Item1 = detail::ParseItem<T1>(tokens[static_cast<size_t>(index++)]);
    Item2 = detail::ParseItem<T2>(tokens[static_cast<size_t>(index++)]);
    return true;
  }
  bool Equals(const CSVKey& other) const { return Item1 == other.Item1 && Item2 == other.Item2; }
  bool operator==(const CSVKey& other) const { return Equals(other); }
  size_t Hash() const { return detail::HashItem(Item1) ^ detail::HashItem(Item2); }
  static inline CSVKey temp;
  static const CSVKey& GetTemporal(T1 item1, T2 item2) {
    temp.Item1 = std::move(item1);
    temp.Item2 = std::move(item2);
    return temp;
  }
};

template <class T1, class T2, class T3>
class CSVKey<T1, T2, T3> final : public IBaseCSVKey {
 public:
  CSVKey() = default;
  CSVKey(T1 item1, T2 item2, T3 item3) : Item1(std::move(item1)), Item2(std::move(item2)), Item3(std::move(item3)) {}
  T1 Item1{};
  T2 Item2{};
  T3 Item3{};
  bool Parse(Tokens tokens, int32_t& index, int32_t count) override {
    if (count - index < 3) return false;
    Item1 = detail::ParseItem<T1>(tokens[static_cast<size_t>(index++)]);
    Item2 = detail::ParseItem<T2>(tokens[static_cast<size_t>(index++)]);
    Item3 = detail::ParseItem<T3>(tokens[static_cast<size_t>(index++)]);
    return true;
  }
  bool Equals(const CSVKey& other) const {
    return Item1 == other.Item1 && Item2 == other.Item2 && Item3 == other.Item3;
  }
  bool operator==(const CSVKey& other) const { return Equals(other); }
  size_t Hash() const { return detail::HashItem(Item1) ^ detail::HashItem(Item2) ^ detail::HashItem(Item3); }
  static inline CSVKey temp;
  static const CSVKey& GetTemporal(T1 item1, T2 item2, T3 item3) {
    temp.Item1 = std::move(item1);
    temp.Item2 = std::move(item2);
    temp.Item3 = std::move(item3);
    return temp;
  }
};

template <class... Items>
class CSVData;

template <class T1>
class CSVData<T1> final : public IBaseCSVData {
 public:
  T1 Item1{};
  bool Parse(Tokens tokens, int32_t& index, int32_t count) override {
    if (index >= count) return false;
    Item1 = detail::ParseItem<T1>(tokens[static_cast<size_t>(index++)]);
    return true;
  }
};

template <class T1, class T2>
class CSVData<T1, T2> final : public IBaseCSVData {
 public:
  T1 Item1{};
  T2 Item2{};
  bool Parse(Tokens tokens, int32_t& index, int32_t count) override {
    if (count - index < 2) return false;
    Item1 = detail::ParseItem<T1>(tokens[static_cast<size_t>(index++)]);
    Item2 = detail::ParseItem<T2>(tokens[static_cast<size_t>(index++)]);
    return true;
  }
};

template <class T>
class CSVArrayData final : public IBaseCSVData {
 public:
  std::vector<T> Items;
  // Every token from the index on; the index stays.
  bool Parse(Tokens tokens, int32_t& index, int32_t count) override {
    if (index >= count) return false;
    Items.clear();
    Items.reserve(static_cast<size_t>(count - index));
    for (int32_t i = index; i < count; ++i) Items.push_back(detail::ParseItem<T>(tokens[static_cast<size_t>(i)]));
    return true;
  }
};

// The row-by-row reader shared by every table shape.
class CSVReader {
 public:
  static constexpr int32_t kMaxTokens = 128;
  virtual ~CSVReader() = default;

  static bool isComment(std::string_view firstToken) { return !firstToken.empty() && firstToken[0] == '#'; }
  // The token with Unicode white space removed at both ends (ill-formed bytes are never removed).
  static std::string_view Trim(std::string_view token);

 protected:
  // Tokenises the text, handing each row on to ParseComment or ParseData.
  void ReadText(std::string_view text);
  // The table's text: scrambled content by path, or a built-in text resource; nullopt when missing.
  static std::optional<std::string> LoadText(const std::string& name, bool useReourceLoad);
  virtual bool ParseComment(Tokens tokens, int32_t count) = 0;
  virtual bool ParseData(Tokens tokens, int32_t count) = 0;
  void LogNotFound(const std::string& name) const;
  void LogKeyFailed() const;
  void LogValueFailed() const;
  void LogDuplicate() const;

 public:
  std::optional<std::vector<std::string>> columnName;
  std::string filename;
  int32_t columnsToSkip = 0;

  // The position of the column among the named ones; -1 for null, no header or an unknown name.
  int32_t ColumnNameToIndex(const char* name) const;
  int32_t ColumnNameToIndex(std::string_view name) const;
};

template <class K>
struct CSVKeyHash {
  size_t operator()(const K& key) const { return key.Hash(); }
};

// Marks a table read from a text in memory instead of from a resource.
struct CSVText {
  std::string_view text;
};

template <class K, class V>
class CSVConfig final : public CSVReader {
  static_assert(std::is_base_of_v<IBaseCSVKey, K> && std::is_base_of_v<IBaseCSVData, V>);

 public:
  using value_type = std::pair<K, V>;

  CSVConfig(std::string name, int32_t skipColumns, bool useReourceLoad) {
    Setup(std::move(name), skipColumns);
    std::optional<std::string> text = LoadText(filename, useReourceLoad);
    Read(text ? std::string_view(*text) : std::string_view());
  }
  CSVConfig(std::string name, int32_t skipColumns, CSVText text) {
    Setup(std::move(name), skipColumns);
    Read(text.text);
  }

  size_t Count() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  auto begin() const { return rows_.begin(); }
  auto end() const { return rows_.end(); }
  const V* Find(const K& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &rows_[it->second].second;
  }
  bool ContainsKey(const K& key) const { return index_.contains(key); }
  bool TryGetValue(const K& key, V& value) const {
    const V* found = Find(key);
    if (found) value = *found;
    return found != nullptr;
  }
  // The row's value; throws std::out_of_range for a missing key.
  const V& at(const K& key) const {
    if (const V* found = Find(key)) return *found;
    throw std::out_of_range("key not in " + filename);
  }

  // Bytes the table holds beyond its own object: rows, keys' and values' texts and arrays, index.
  size_t HeldBytes() const;

  bool ParseComment(Tokens tokens, int32_t count) override {
    if (columnName) return true;
    std::vector<std::string> names;
    for (int32_t i = columnsToSkip; i < count; ++i) names.emplace_back(tokens[static_cast<size_t>(i)]);
    if (columnsToSkip == 0 && !names.empty() && !names[0].empty() && names[0][0] == '#') names[0].erase(0, 1);
    columnName = std::move(names);
    return true;
  }

  bool ParseData(Tokens tokens, int32_t count) override {
    int32_t index = columnsToSkip;
    K key;
    if (!key.Parse(tokens, index, count)) {
      LogKeyFailed();
      return false;
    }
    V value;
    if (!value.Parse(tokens, index, count)) {
      LogValueFailed();
      return false;
    }
    auto [it, added] = index_.try_emplace(key, rows_.size());
    if (!added) {
      LogDuplicate();
      rows_[it->second].second = std::move(value);
      return true;
    }
    rows_.emplace_back(std::move(key), std::move(value));
    return true;
  }

 private:
  void Setup(std::string name, int32_t skipColumns) {
    filename = std::move(name);
    columnsToSkip = skipColumns < 0 ? 0 : skipColumns;
  }
  void Read(std::string_view text) {
    if (text.empty()) {
      LogNotFound(filename);
      return;
    }
    // Room for one row a line up front: no rehash or regrowth while reading.
    size_t lines = 1;
    for (const char* p = text.data(), *end = p + text.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr; ++p)
      ++lines;
    rows_.reserve(lines);
    index_.reserve(lines);
    ReadText(text);
  }

  std::vector<value_type> rows_;
  std::unordered_map<K, size_t, CSVKeyHash<K>> index_;
};

namespace detail {
template <class T>
size_t ItemBytes(const T& item) {
  if constexpr (std::is_same_v<T, std::string>)
    return item.capacity() > 15 ? item.capacity() + 1 : 0;
  else
    return 0;
}
template <class T>
size_t ItemBytes(const std::vector<T>& items) {
  size_t n = items.capacity() * sizeof(T);
  for (const T& item : items) n += ItemBytes(item);
  return n;
}
template <class... Items>
size_t KeyBytes(const CSVKey<Items...>& key) {
  if constexpr (sizeof...(Items) == 1) return ItemBytes(key.Item1);
  else if constexpr (sizeof...(Items) == 2) return ItemBytes(key.Item1) + ItemBytes(key.Item2);
  else return ItemBytes(key.Item1) + ItemBytes(key.Item2) + ItemBytes(key.Item3);
}
inline size_t KeyBytes(const CSVEmptyKey&) { return 0; }
template <class... Items>
size_t ValueBytes(const CSVData<Items...>& value) {
  if constexpr (sizeof...(Items) == 1) return ItemBytes(value.Item1);
  else return ItemBytes(value.Item1) + ItemBytes(value.Item2);
}
template <class T>
size_t ValueBytes(const CSVArrayData<T>& value) {
  return ItemBytes(value.Items);
}
}  // namespace detail

template <class K, class V>
size_t CSVConfig<K, V>::HeldBytes() const {
  size_t n = rows_.capacity() * sizeof(value_type);
  for (const auto& [key, value] : rows_) n += detail::KeyBytes(key) * 2 + detail::ValueBytes(value);
  // The index: one node of key and position per row, and its buckets.
  n += index_.size() * (sizeof(K) + sizeof(size_t) + 2 * sizeof(void*)) + index_.bucket_count() * sizeof(void*);
  return n;
}

}  // namespace ZV::CSV
