#pragma once
// Object pools (ZV::Pool).
//
// ObjectPool<T> keeps idle objects on a stack (last given back, first taken) and makes new ones
// through its creator. It owns only the idle objects: Get hands one out as a unique_ptr and
// Release takes it back (null is ignored; an object is given back once, to the pool it came
// from). Capacity counts the objects the pool made and still counts; Clear drops the idle ones.
//
// The static pools: ListPool<T> (lists cleared on take and give-back), StringBuilderPool
// (builders emptied on take and give-back) and ByteBufferPool (buffers as they were given back:
// array, length, contents and pin). Idle objects of ListPool and StringBuilderPool live for the
// process; ByteBufferPool bounds and shrinks its idle buffers (below).
//
// Threads: ListPool and StringBuilderPool are for the main thread. ByteBufferPool is shared by
// the networking threads and the main thread and takes no lock itself: every caller holds
// ByteBufferPool::poolLock around exactly one Get or one Release, and takes no other lock while
// it holds it (it is the innermost lock).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/byte_buffer.h"

namespace ZV::Pool {

class IObjectPool {
 public:
  virtual ~IObjectPool() = default;
  virtual int32_t Capacity() const = 0;
  virtual int32_t ActiveCount() const = 0;
  virtual int32_t InactiveCount() const = 0;
};

template <class T>
class ObjectPool : public IObjectPool {
 public:
  using Ptr = std::unique_ptr<T>;
  using Creator = std::function<Ptr()>;
  using Action = std::function<void(T&)>;

  explicit ObjectPool(Creator creator, Action onGet = nullptr, Action onRelease = nullptr)
      : m_objCreator(std::move(creator)), m_ActionOnGet(std::move(onGet)), m_ActionOnRelease(std::move(onRelease)) {}

  Ptr Get() {
    Ptr obj;
    if (m_Stack.empty()) {
      obj = m_objCreator();
      ++m_Capacity;
    } else {
      obj = std::move(m_Stack.back());
      m_Stack.pop_back();
    }
    if (obj && m_ActionOnGet) m_ActionOnGet(*obj);
    return obj;
  }

  void Release(Ptr element) {
    if (!element) return;
    if (m_ActionOnRelease) m_ActionOnRelease(*element);
    m_Stack.push_back(std::move(element));
  }

  void Clear() {
    m_Capacity -= static_cast<int32_t>(m_Stack.size());
    m_Stack.clear();
  }

  int32_t Capacity() const override { return m_Capacity; }
  int32_t ActiveCount() const override { return m_Capacity - InactiveCount(); }
  int32_t InactiveCount() const override { return static_cast<int32_t>(m_Stack.size()); }

 private:
  std::vector<Ptr> m_Stack;
  Creator m_objCreator;
  Action m_ActionOnGet;
  Action m_ActionOnRelease;
  int32_t m_Capacity = 0;
};

template <class T>
class ListPool {
 public:
  using List = std::vector<T>;
  static std::unique_ptr<List> Get() { return Pool().Get(); }
  static void Release(std::unique_ptr<List> list) { Pool().Release(std::move(list)); }

 private:
  static ObjectPool<List>& Pool() {
    static ObjectPool<List> pool([] { return std::make_unique<List>(); }, [](List& l) { l.clear(); },
                                 [](List& l) { l.clear(); });
    return pool;
  }
};

class StringBuilderPool {
 public:
  static std::unique_ptr<std::string> Get();
  static void Release(std::unique_ptr<std::string> builder);
};

// The byte-buffer pool is bounded in bytes: a buffer given back while the idle buffers already
// hold MaxIdleBytes (arrays plus the buffer objects, see Footprint) is freed instead of kept, and
// ShrinkIdle frees the idle buffers that nobody took since its previous run, so a flood's buffers
// do not outlive it.
class ByteBufferPool {
 public:
  static constexpr std::size_t DefaultMaxIdleBytes = std::size_t{4} << 20;
  static constexpr uint64_t ShrinkPeriodMs = 1000;

  // Callers hold poolLock around each call, the counters and settings included.
  static std::unique_ptr<Buffer::ByteBuffer> Get();
  static void Release(std::unique_ptr<Buffer::ByteBuffer> buffer);

  // The setting that bounds the idle buffers in bytes (DefaultMaxIdleBytes unless set); lowering
  // it frees idle buffers down to the new bound.
  static std::size_t MaxIdleBytes();
  static void SetMaxIdleBytes(std::size_t bytes);
  // Bytes and number of the idle buffers.
  static std::size_t IdleBytes();
  static int32_t IdleCount();
  // At most once per ShrinkPeriodMs of nowMs (a monotonic clock in milliseconds): frees the idle
  // buffers that stayed idle since the previous run (the fewest idle seen in between).
  // Answers the number of buffers freed.
  static int32_t ShrinkIdle(uint64_t nowMs);

  // The memory one buffer holds: its array and the object.
  static std::size_t Footprint(const Buffer::ByteBuffer& b) { return b.Data().size() + sizeof(Buffer::ByteBuffer); }

  static std::mutex poolLock;
};

}  // namespace ZV::Pool
