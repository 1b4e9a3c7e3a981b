#include "foundation/object_pool.h"

namespace ZV::Pool {

namespace {
ObjectPool<std::string>& Builders() {
  static ObjectPool<std::string> pool([] { return std::make_unique<std::string>(); },
                                      [](std::string& s) { s.clear(); }, [](std::string& s) { s.clear(); });
  return pool;
}
ObjectPool<Buffer::ByteBuffer>& Buffers() {
  static ObjectPool<Buffer::ByteBuffer> pool([] { return std::make_unique<Buffer::ByteBuffer>(); });
  return pool;
}
}  // namespace

std::unique_ptr<std::string> StringBuilderPool::Get() { return Builders().Get(); }
void StringBuilderPool::Release(std::unique_ptr<std::string> builder) { Builders().Release(std::move(builder)); }

std::mutex ByteBufferPool::poolLock;

std::unique_ptr<Buffer::ByteBuffer> ByteBufferPool::Get() { return Buffers().Get(); }
void ByteBufferPool::Release(std::unique_ptr<Buffer::ByteBuffer> buffer) { Buffers().Release(std::move(buffer)); }

}  // namespace ZV::Pool
