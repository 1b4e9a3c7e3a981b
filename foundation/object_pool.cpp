/*
 * Keeps string builders and byte buffers for reuse in process-wide statics that are built on first
 * use. Byte buffers move between callers and one stack: Get takes from the top, and Release puts
 * back on top or frees the buffer when the byte bound would be passed. Get, Release and FreeBottom
 * keep the byte total in step with the stack. Get and FreeBottom also lower the low-water mark by
 * which ShrinkIdle chooses how many buffers to free.
 */
#include "foundation/object_pool.h"

#include <algorithm>

namespace ZV::Pool {

namespace {
ObjectPool<std::string>& Builders() {
  static ObjectPool<std::string> pool([] { return std::make_unique<std::string>(); },
                                      [](std::string& s) { s.clear(); }, [](std::string& s) { s.clear(); });
  return pool;
}
// The idle byte buffers, last given back on top; the bottom ones have been idle longest.
struct IdleBuffers {
  std::vector<std::unique_ptr<Buffer::ByteBuffer>> stack;
  std::size_t bytes = 0;
  std::size_t maxBytes = ByteBufferPool::DefaultMaxIdleBytes;
  std::size_t fewestSinceShrink = 0;  // the low-water mark of stack.size() since the last shrink
  uint64_t lastShrinkMs = 0;
  bool shrunk = false;

  // Frees the n buffers at the bottom.
  void FreeBottom(std::size_t n) {
    n = std::min(n, stack.size());
    // Footprints are subtracted while the buffers still exist; the erase below destroys them.
    for (std::size_t i = 0; i < n; ++i) bytes -= ByteBufferPool::Footprint(*stack[i]);
    stack.erase(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(n));
    // A stack that a flood grew gives its slots back too.
    if (stack.capacity() > 64 && stack.size() < stack.capacity() / 4) stack.shrink_to_fit();
    fewestSinceShrink = std::min(fewestSinceShrink, stack.size());
  }
};
IdleBuffers& Idle() {
  static IdleBuffers idle;
  return idle;
}
}  // namespace

std::unique_ptr<std::string> StringBuilderPool::Get() { return Builders().Get(); }
void StringBuilderPool::Release(std::unique_ptr<std::string> builder) { Builders().Release(std::move(builder)); }

std::mutex ByteBufferPool::poolLock;

std::unique_ptr<Buffer::ByteBuffer> ByteBufferPool::Get() {
  IdleBuffers& idle = Idle();
  if (idle.stack.empty()) return std::make_unique<Buffer::ByteBuffer>();
  std::unique_ptr<Buffer::ByteBuffer> b = std::move(idle.stack.back());
  idle.stack.pop_back();
  idle.bytes -= Footprint(*b);
  idle.fewestSinceShrink = std::min(idle.fewestSinceShrink, idle.stack.size());
  return b;
}

void ByteBufferPool::Release(std::unique_ptr<Buffer::ByteBuffer> buffer) {
  if (!buffer) return;
  IdleBuffers& idle = Idle();
  std::size_t size = Footprint(*buffer);
  // A buffer larger than the whole bound is freed even when nothing is idle.
  if (idle.bytes + size > idle.maxBytes) return;  // freed here: the idle buffers are at their bound
  idle.bytes += size;
  idle.stack.push_back(std::move(buffer));
}

std::size_t ByteBufferPool::MaxIdleBytes() { return Idle().maxBytes; }

void ByteBufferPool::SetMaxIdleBytes(std::size_t bytes) {
  IdleBuffers& idle = Idle();
  idle.maxBytes = bytes;
  // Counts from the bottom, so the buffers idle longest go first.
  std::size_t n = 0, kept = idle.bytes;
  while (kept > bytes && n < idle.stack.size()) kept -= Footprint(*idle.stack[n++]);
  idle.FreeBottom(n);
}

std::size_t ByteBufferPool::IdleBytes() { return Idle().bytes; }
int32_t ByteBufferPool::IdleCount() { return static_cast<int32_t>(Idle().stack.size()); }

int32_t ByteBufferPool::ShrinkIdle(uint64_t nowMs) {
  IdleBuffers& idle = Idle();
  if (idle.shrunk && nowMs - idle.lastShrinkMs < ShrinkPeriodMs) return 0;
  const std::size_t before = idle.stack.size();
  // As many buffers as the low-water mark were not needed since the last run. With 10 idle then, 4
  // at the lowest and 9 now, the bottom 4 go and 5 stay. The first run frees nothing and just
  // starts the measurement.
  if (idle.shrunk) idle.FreeBottom(idle.fewestSinceShrink);
  idle.shrunk = true;
  idle.lastShrinkMs = nowMs;
  idle.fewestSinceShrink = idle.stack.size();
  return static_cast<int32_t>(before - idle.stack.size());
}

}  // namespace ZV::Pool
