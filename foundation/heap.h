#pragma once
// Binary heaps and an indexed minimum priority queue (ZV::DataStructure).
//
// Elements order themselves: through a.CompareTo(b) (negative, zero, positive) when T has it,
// else through operator<. Heaps grow by ZV::Util::ArrayUtil::EnsureCapacity(Capacity, 8).
// Sifting moves an element only past strictly smaller (larger) ones; between equal children the
// first is taken.
//
// Failures: Peek/Pop of an empty heap, MinKey/Peek/Dequeue of an empty queue, and an outside
// index outside 0 to Capacity - 1 throw std::out_of_range; Enqueue of a queued index and Set of
// an index that is not queued throw std::invalid_argument. A failed call changes nothing, except
// that Enqueue grows a full queue before it checks the index.
// Single-threaded; no locks.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "foundation/array_util.h"

namespace ZV::DataStructure {

template <class T>
int CompareValues(const T& a, const T& b) {
  if constexpr (requires { a.CompareTo(b); }) {
    int c = a.CompareTo(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  } else {
    return a < b ? -1 : b < a ? 1 : 0;
  }
}

namespace detail {
inline int32_t GrownCapacity(int32_t capacity, int32_t size) {
  int32_t next = Util::ArrayUtil::EnsureCapacity(capacity, 8);
  if (next <= size) throw std::length_error("[Heap] capacity exhausted");
  return next;
}
}  // namespace detail

// Top is the smallest element when Max is false, the largest when true.
template <class T, bool Max>
class BinaryHeap {
 public:
  explicit BinaryHeap(int32_t capacity) {
    if (capacity < 0) throw std::out_of_range("[Heap] negative capacity");
    m_Elements.resize(static_cast<size_t>(capacity));
    m_Capacity = capacity;
  }

  int32_t Size() const { return m_Size; }
  int32_t Capacity() const { return m_Capacity; }

  void Push(T value) {
    if (m_Size >= m_Capacity) {
      m_Capacity = detail::GrownCapacity(m_Capacity, m_Size);
      Util::ArrayUtil::AllocMore(m_Elements, m_Capacity);
    }
    m_Elements[static_cast<size_t>(m_Size)] = std::move(value);
    SiftUp(m_Size);
    ++m_Size;
  }

  const T& Peek() const {
    if (m_Size == 0) throw std::out_of_range("[Heap] empty");
    return m_Elements[0];
  }

  T Pop() {
    if (m_Size == 0) throw std::out_of_range("[Heap] empty");
    --m_Size;
    T top = std::move(m_Elements[0]);
    m_Elements[0] = std::move(m_Elements[static_cast<size_t>(m_Size)]);
    m_Elements[static_cast<size_t>(m_Size)] = T{};
    SiftDown(0);
    return top;
  }

  void Clear() { m_Size = 0; }

 private:
  bool Before(const T& a, const T& b) const {
    int c = CompareValues(a, b);
    return Max ? c > 0 : c < 0;
  }
  T& At(int32_t i) { return m_Elements[static_cast<size_t>(i)]; }
  void SiftUp(int32_t i) {
    while (i > 0) {
      int32_t parent = (i - 1) / 2;
      if (!Before(At(i), At(parent))) return;
      std::swap(At(i), At(parent));
      i = parent;
    }
  }
  void SiftDown(int32_t i) {
    for (int32_t child = 2 * i + 1; child < m_Size; child = 2 * i + 1) {
      if (child + 1 < m_Size && Before(At(child + 1), At(child))) ++child;
      if (!Before(At(child), At(i))) return;
      std::swap(At(i), At(child));
      i = child;
    }
  }

  std::vector<T> m_Elements;
  int32_t m_Size = 0;
  int32_t m_Capacity = 0;
};

template <class T>
class MinHeap : public BinaryHeap<T, false> {
 public:
  using BinaryHeap<T, false>::BinaryHeap;
};

template <class T>
class MaxHeap : public BinaryHeap<T, true> {
 public:
  using BinaryHeap<T, true>::BinaryHeap;
};

// A minimum queue whose elements are addressed by an outside index 0 to Capacity - 1.
// Invariant: m_InverseHeap[m_Heap[p]] == p for every heap position p below Size.
template <class T>
class IndexedPriorityQueue {
 public:
  explicit IndexedPriorityQueue(int32_t capacity) {
    if (capacity < 0) throw std::out_of_range("[IndexedPriorityQueue] negative capacity");
    m_Elements.resize(static_cast<size_t>(capacity));
    m_Heap.resize(static_cast<size_t>(capacity));
    m_InverseHeap.resize(static_cast<size_t>(capacity));
    m_Capacity = capacity;
  }

  int32_t Size() const { return m_Size; }
  int32_t Capacity() const { return m_Capacity; }

  int32_t MinKey() const {
    if (m_Size == 0) throw std::out_of_range("[IndexedPriorityQueue] empty");
    return m_Heap[0];
  }
  const T& Peek() const { return m_Elements[static_cast<size_t>(MinKey())]; }

  const T& operator[](int32_t index) const {
    CheckIndex(index);
    return m_Elements[static_cast<size_t>(index)];
  }

  void Enqueue(int32_t index, T value) {
    if (m_Size >= m_Capacity) {
      int32_t grown = detail::GrownCapacity(m_Capacity, m_Size);
      Util::ArrayUtil::AllocMore(m_Elements, 8);
      Util::ArrayUtil::AllocMore(m_Heap, 8);
      Util::ArrayUtil::AllocMore(m_InverseHeap, 8);
      m_Capacity = grown;
    }
    CheckIndex(index);
    if (Contains(index)) throw std::invalid_argument("[IndexedPriorityQueue] index already queued");
    m_Elements[static_cast<size_t>(index)] = std::move(value);
    m_Heap[static_cast<size_t>(m_Size)] = index;
    m_InverseHeap[static_cast<size_t>(index)] = m_Size;
    SiftUp(m_Size);
    ++m_Size;
  }

  T Dequeue() {
    int32_t index = MinKey();
    --m_Size;
    T top = std::move(m_Elements[static_cast<size_t>(index)]);
    m_Elements[static_cast<size_t>(index)] = T{};
    int32_t last = m_Heap[static_cast<size_t>(m_Size)];
    m_Heap[0] = last;
    m_InverseHeap[static_cast<size_t>(last)] = 0;
    SiftDown(0);
    return top;
  }

  void Set(int32_t index, T value) {
    CheckIndex(index);
    if (!Contains(index)) throw std::invalid_argument("[IndexedPriorityQueue] index not queued");
    T& slot = m_Elements[static_cast<size_t>(index)];
    int c = CompareValues(value, slot);
    slot = std::move(value);
    int32_t pos = m_InverseHeap[static_cast<size_t>(index)];
    if (c < 0) SiftUp(pos);
    else if (c > 0) SiftDown(pos);
  }

  void Clear() {
    std::fill(m_Elements.begin(), m_Elements.end(), T{});
    std::fill(m_Heap.begin(), m_Heap.end(), 0);
    std::fill(m_InverseHeap.begin(), m_InverseHeap.end(), 0);
    m_Size = 0;
  }

 private:
  bool Contains(int32_t index) const {
    int32_t pos = m_InverseHeap[static_cast<size_t>(index)];
    return pos >= 0 && pos < m_Size && m_Heap[static_cast<size_t>(pos)] == index;
  }
  void CheckIndex(int32_t index) const {
    if (index < 0 || index >= m_Capacity) throw std::out_of_range("[IndexedPriorityQueue] index out of range");
  }
  const T& ElementAt(int32_t pos) const {
    return m_Elements[static_cast<size_t>(m_Heap[static_cast<size_t>(pos)])];
  }
  void SwapPositions(int32_t a, int32_t b) {
    std::swap(m_Heap[static_cast<size_t>(a)], m_Heap[static_cast<size_t>(b)]);
    m_InverseHeap[static_cast<size_t>(m_Heap[static_cast<size_t>(a)])] = a;
    m_InverseHeap[static_cast<size_t>(m_Heap[static_cast<size_t>(b)])] = b;
  }
  void SiftUp(int32_t i) {
    while (i > 0) {
      int32_t parent = (i - 1) / 2;
      if (CompareValues(ElementAt(i), ElementAt(parent)) >= 0) return;
      SwapPositions(i, parent);
      i = parent;
    }
  }
  void SiftDown(int32_t i) {
    for (int32_t child = 2 * i + 1; child < m_Size; child = 2 * i + 1) {
      if (child + 1 < m_Size && CompareValues(ElementAt(child + 1), ElementAt(child)) < 0) ++child;
      if (CompareValues(ElementAt(child), ElementAt(i)) >= 0) return;
      SwapPositions(i, child);
      i = child;
    }
  }

  std::vector<T> m_Elements;
  std::vector<int32_t> m_Heap;
  std::vector<int32_t> m_InverseHeap;
  int32_t m_Size = 0;
  int32_t m_Capacity = 0;
};

}  // namespace ZV::DataStructure
