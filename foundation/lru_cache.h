#pragma once
// Least-recently-used caches (ZV::DataStructure).
//
// LRUCache<K, V>: at most `capacity` entries; the list runs from the least recently used (front)
// to the most recently used (back); Get and TryGet refresh an entry. Add of a full cache evicts the
// front first; Add of a key that is present throws std::invalid_argument and changes nothing.
// LRUCacheReusable<K, V> keeps evicted item records (list nodes) on a stack and reuses them in
// AddWithReuse, so a full cache in steady use allocates nothing.
// Single-threaded; no locks.
#include <cstdint>
#include <list>
#include <stdexcept>
#include <unordered_map>

namespace ZV::DataStructure {

template <class K, class V>
struct LRUCacheItem {
  K key{};
  V value{};
};

template <class K, class V>
class LRUCache {
 public:
  using Item = LRUCacheItem<K, V>;

  explicit LRUCache(int32_t capacity) : capacity(capacity) {
    if (capacity < 1) throw std::invalid_argument("[LRUCache] capacity must be at least 1");
  }
  virtual ~LRUCache() = default;

  int32_t Count() const { return static_cast<int32_t>(cacheMap.size()); }

  V Get(const K& key) {
    V value{};
    TryGet(key, value);
    return value;
  }

  bool TryGet(const K& key, V& value) {
    auto it = cacheMap.find(key);
    if (it == cacheMap.end()) {
      value = V{};
      return false;
    }
    lruList.splice(lruList.end(), lruList, it->second);
    value = it->second->value;
    return true;
  }

  void Add(const K& key, V value) {
    MakeRoom(key);
    std::list<Item> record;
    record.push_back(Item{key, std::move(value)});
    Append(std::move(record));
  }

  // Evicts the least recently used entry and answers its value (the empty value when empty).
  virtual V RemoveFirst() {
    if (lruList.empty()) return V{};
    cacheMap.erase(lruList.front().key);
    V value = std::move(lruList.front().value);
    lruList.pop_front();
    return value;
  }

  void Clear() {
    cacheMap.clear();
    lruList.clear();
  }

 protected:
  // Refuses a present key, then evicts when full; answers the evicted value.
  V MakeRoom(const K& key) {
    if (cacheMap.count(key)) throw std::invalid_argument("[LRUCache] An item with the same key has already been added");
    return Count() >= capacity ? RemoveFirst() : V{};
  }
  // Moves the one node of `record` to the back of the list and into the map.
  void Append(std::list<Item> record) {
    auto node = record.begin();
    lruList.splice(lruList.end(), record, node);
    cacheMap.emplace(node->key, node);
  }

  int32_t capacity;
  std::unordered_map<K, typename std::list<Item>::iterator> cacheMap;
  std::list<Item> lruList;
};

template <class K, class V>
class LRUCacheReusable : public LRUCache<K, V> {
  using Base = LRUCache<K, V>;

 public:
  using Item = typename Base::Item;
  using Base::Base;

  // Adds the entry, evicting the least recently used one when full; answers the evicted value,
  // else the empty value.
  V AddWithReuse(const K& key, V value) {
    V evicted = this->MakeRoom(key);
    this->Append(GetLRUCacheItem(key, std::move(value)));
    return evicted;
  }

  V RemoveFirst() override {
    if (this->lruList.empty()) return V{};
    this->cacheMap.erase(this->lruList.front().key);
    V value = std::move(this->lruList.front().value);
    LRUCacheItemCacheList.splice(LRUCacheItemCacheList.begin(), this->lruList, this->lruList.begin());
    return value;
  }

  // A one-node record with key and value set: reused from the stack when it holds one.
  std::list<Item> GetLRUCacheItem(const K& key, V value) {
    std::list<Item> record;
    if (LRUCacheItemCacheList.empty()) {
      record.push_back(Item{key, std::move(value)});
    } else {
      record.splice(record.begin(), LRUCacheItemCacheList, LRUCacheItemCacheList.begin());
      record.front().key = key;
      record.front().value = std::move(value);
    }
    return record;
  }

 protected:
  std::list<Item> LRUCacheItemCacheList;
};

}  // namespace ZV::DataStructure
