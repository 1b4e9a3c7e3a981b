/*
 * Turns received bytes into length-prefixed frames, packs integers for control messages and counts
 * traffic. UnpackMessage keeps a half-read header or body between calls, and CompleteFrame moves a
 * finished body into the bounded list, both under mListLock. PopMessages swaps that list out to
 * the caller, who must pass it to CleanupMessages afterwards so that the buffers return to the
 * shared pool. The integer packer works through static scratch buffers, so its calls must not
 * overlap.
 */
#include "network/skynet_framing.h"

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <bit>
#include <cstring>

#include "foundation/debug.h"
#include "foundation/object_pool.h"
#include "foundation/time_util.h"
#include "platform/net/clock.h"

namespace ZV::Network::skynet {

std::unique_ptr<Buffer::ByteBuffer> TakeBuffer() {
  std::lock_guard lock(Pool::ByteBufferPool::poolLock);
  return Pool::ByteBufferPool::Get();
}

// Null is accepted, which lets Clear and the destructor pass mBody without checking whether a body
// was in progress.
void GiveBack(std::unique_ptr<Buffer::ByteBuffer> b) {
  if (!b) return;
  std::lock_guard lock(Pool::ByteBufferPool::poolLock);
  Pool::ByteBufferPool::Release(std::move(b));
}

void ShrinkIdleBuffers() {
  uint64_t now = vd::net::MonotonicMs64();
  // Declared outside the locked block so that the trim below runs after the pool lock is released
  // and does not hold up a thread that needs a buffer.
  int32_t freed = 0;
  {
    std::lock_guard lock(Pool::ByteBufferPool::poolLock);
    freed = Pool::ByteBufferPool::ShrinkIdle(now);
  }
#ifdef __GLIBC__
  // The allocator keeps what a flood freed in its arenas (the receive thread's among them); once
  // the idle buffers go, the free pages go back to the system too.
  if (freed > 0) malloc_trim(0);
#endif
}

UnpackTool::UnpackTool(int32_t vQueueSize, std::size_t maxBytes) : mQueueSize(vQueueSize), mMaxBytes(maxBytes) {}

// Slots before mFirst were moved out when their frames were dropped, so the walk starts at mFirst.
UnpackTool::~UnpackTool() {
  std::lock_guard lock(mListLock);
  for (size_t i = mFirst; i < mMessageList.size(); ++i) GiveBack(std::move(mMessageList[i]));
  GiveBack(std::move(mBody));
}

// Input may be split anywhere. For the frame 03 00 61 62 63 arriving as 03 and then 00 61 62 63,
// the first call leaves mHeadNeed at 1; the second completes the header, decodes length 3 and
// copies the three body bytes.
void UnpackTool::UnpackMessage(std::span<const uint8_t> vBuffer, int32_t vLen) {
  std::lock_guard lock(mListLock);
  // A negative vLen becomes 0 and the loop does not run; a vLen beyond the span is cut to the
  // span's size.
  int32_t len = std::clamp<int32_t>(vLen, 0, static_cast<int32_t>(std::min<size_t>(vBuffer.size(), INT32_MAX)));
  int32_t vFrom = 0;
  while (vFrom < len) {
    if (mHeadNeed > 0) {
      int32_t k = std::min(mHeadNeed, len - vFrom);
      // HEAD_SIZE - mHeadNeed is the number of header bytes already stored: 0 for a new header, 1
      // after a split one.
      std::memcpy(mHead + (HEAD_SIZE - mHeadNeed), vBuffer.data() + vFrom, static_cast<size_t>(k));
      mHeadNeed -= k;
      vFrom += k;
      if (mHeadNeed == 0) {
        int32_t L = LittleEndian::decode16u(mHead, 0);
        mBodyNeed = L;
        mBody = TakeBuffer();
        mBody->EnsureDataLength(L);
        mBodyFrom = 0;
        // An empty body is completed here because the loop ends when the header was the last
        // input; the frame would otherwise wait for the next call's bytes.
        if (L == 0) CompleteFrame();
      }
    } else {
      int32_t k = std::min(mBodyNeed, len - vFrom);
      std::memcpy(mBody->Data().data() + mBodyFrom, vBuffer.data() + vFrom, static_cast<size_t>(k));
      mBodyFrom += k;
      mBodyNeed -= k;
      vFrom += k;
      if (mBodyNeed == 0) CompleteFrame();
    }
  }
}

void UnpackTool::CompleteFrame() {
  mHeldBytes += Pool::ByteBufferPool::Footprint(*mBody);
  mMessageList.push_back(std::move(mBody));
  // The n > 1 test keeps the newest frame even if it alone exceeds mMaxBytes. With mQueueSize 2, a
  // third frame gives n = 3, one frame is dropped, and n = 2 passes.
  auto full = [this] {
    size_t n = mMessageList.size() - mFirst;
    return n > 1 && (static_cast<int64_t>(n) > mQueueSize || mHeldBytes > mMaxBytes);
  };
  if (full()) {
    while (full()) {
      // The footprint is subtracted before the move, since the slot is null afterwards.
      mHeldBytes -= Pool::ByteBufferPool::Footprint(*mMessageList[mFirst]);
      GiveBack(std::move(mMessageList[mFirst]));
      ++mFirst;
    }
    // The slots of dropped frames are reclaimed once they are half of the array, so a list that
    // nobody drains (the transport not in use) stays within twice its bound and stops allocating.
    if (mFirst >= mMessageList.size() / 2) {
      mMessageList.erase(mMessageList.begin(), mMessageList.begin() + static_cast<std::ptrdiff_t>(mFirst));
      mFirst = 0;
    }
    if (!mOverflowLogged) {
      mOverflowLogged = true;
      Debug::LogErrorFormat(
          "[UnpackTool] Message list is full ({0} frames, {1} bytes); the oldest frames are dropped until it is drained",
          mQueueSize, static_cast<int64_t>(mMaxBytes));
    }
  }
  // The next input byte is read as the start of a header again. mBody is already null because the
  // frame was moved into the list.
  mHeadNeed = HEAD_SIZE;
  mBodyNeed = 0;
}

// Buffers still in nList are destroyed by the clear, not pooled, so run CleanupMessages on the
// list before reusing it.
void UnpackTool::PopMessages(MessageList& nList) {
  nList.clear();
  std::lock_guard lock(mListLock);
  mOverflowLogged = false;
  if (mFirst > 0) {
    // Cuts off the moved-out slots, so the caller receives no null pointers for dropped frames.
    mMessageList.erase(mMessageList.begin(), mMessageList.begin() + static_cast<std::ptrdiff_t>(mFirst));
    mFirst = 0;
  }
  // Swapping hands the frames over and keeps both arrays' capacity: no allocation when warm.
  nList.swap(mMessageList);
  mHeldBytes = 0;
  // After the swap this is the array the caller brought in; the array just handed out gets the
  // same check in CleanupMessages.
  if (mMessageList.capacity() > KeptSlots) MessageList().swap(mMessageList);
}

void UnpackTool::CleanupMessages(MessageList& nList) {
  for (auto& b : nList) GiveBack(std::move(b));
  nList.clear();
  if (nList.capacity() > KeptSlots) MessageList().swap(nList);
}

void UnpackTool::Clear() {
  std::lock_guard lock(mListLock);
  // mHeldBytes needs no change, because a body is counted only when CompleteFrame adds it to the
  // list.
  mHeadNeed = HEAD_SIZE;
  mBodyNeed = 0;
  mBodyFrom = 0;
  GiveBack(std::move(mBody));  // the partial body never reaches the list
}

size_t UnpackTool::Count() {
  std::lock_guard lock(mListLock);
  return mMessageList.size() - mFirst;
}

std::size_t UnpackTool::HeldBytes() {
  std::lock_guard lock(mListLock);
  return mHeldBytes;
}

std::size_t UnpackTool::MaxBytes() {
  std::lock_guard lock(mListLock);
  return mMaxBytes;
}

void UnpackTool::SetMaxBytes(std::size_t bytes) {
  std::lock_guard lock(mListLock);
  mMaxBytes = bytes;
}

// ------------------------------------------------------------------ StructConverter

std::vector<uint8_t> StructConverter::PackAll(std::initializer_list<int32_t> items, bool littleEndian) {
  // The scratch array is shared by all Pack calls and keeps its capacity; the return makes a copy,
  // so a later call does not alter an earlier result.
  outputBytes.clear();
  // Bytes are reversed only when the wanted order differs from the machine's. On a little-endian
  // machine, 1 packs to 01 00 00 00 with littleEndian true and to 00 00 00 01 with false.
  bool flip = littleEndian != (std::endian::native == std::endian::little);
  for (int32_t v : items) {
    uint8_t bytes[4];
    std::memcpy(bytes, &v, 4);
    AddToBuffer(bytes, outputBytes, flip);
  }
  return outputBytes;
}

std::vector<uint8_t> StructConverter::Pack(int32_t a, bool le) { return PackAll({a}, le); }
std::vector<uint8_t> StructConverter::Pack(int32_t a, int32_t b, bool le) { return PackAll({a, b}, le); }
std::vector<uint8_t> StructConverter::Pack(int32_t a, int32_t b, int32_t c, bool le) { return PackAll({a, b, c}, le); }

bool StructConverter::UnpackAll(std::span<const uint8_t> bytes, std::initializer_list<int32_t*> items, bool littleEndian) {
  // Checking the whole length first means no output is written on failure and the flip below
  // cannot return null. Three items need 12 bytes; extra bytes are ignored.
  if (bytes.size() < 4 * items.size()) return false;
  bool flip = littleEndian != (std::endian::native == std::endian::little);
  size_t offset = 0;
  for (int32_t* out : items) {
    const uint8_t* src = flip ? GetAndFlip4BytesFromBuffer(bytes, offset) : bytes.data() + offset;
    std::memcpy(out, src, 4);
    offset += 4;
  }
  return true;
}

bool StructConverter::Unpack(std::span<const uint8_t> b, int32_t& a, bool le) { return UnpackAll(b, {&a}, le); }
bool StructConverter::Unpack(std::span<const uint8_t> b, int32_t& a, int32_t& c, bool le) { return UnpackAll(b, {&a, &c}, le); }
bool StructConverter::Unpack(std::span<const uint8_t> b, int32_t& a, int32_t& c, int32_t& d, bool le) {
  return UnpackAll(b, {&a, &c, &d}, le);
}

// The result points into the shared tempBuffer and is overwritten by the next call, so copy it at
// once, as UnpackAll does. Null means fewer than four bytes remain from start.
const uint8_t* StructConverter::GetAndFlip4BytesFromBuffer(std::span<const uint8_t> in, size_t start) {
  if (start + 4 > in.size()) return nullptr;
  for (int i = 0; i < 4; ++i) tempBuffer[i] = in[start + 3 - static_cast<size_t>(i)];
  return tempBuffer;
}

// A flip reverses the whole span, so PackAll passes one value at a time; otherwise the order of
// the values would be reversed too.
void StructConverter::AddToBuffer(std::span<const uint8_t> in, std::vector<uint8_t>& out, bool flip) {
  if (flip)
    out.insert(out.end(), in.rbegin(), in.rend());
  else
    out.insert(out.end(), in.begin(), in.end());
}

// ------------------------------------------------------------------ MessageCounter

namespace {
// Adding as unsigned makes overflow wrap instead of being undefined: 2147483647 plus 1 gives
// -2147483648.
int32_t WrapAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
}  // namespace

MessageCounter::MessageCounter() { lastTime = Util::TimeUtil::GetMilliseconds(); }
void MessageCounter::SendPacketCount(int32_t length) {
  sendByteCounter = WrapAdd(sendByteCounter, length);
  sendPacketCounter = WrapAdd(sendPacketCounter, 1);
}
void MessageCounter::RecvPacketCount(int32_t length) {
  receiveByteCounter = WrapAdd(receiveByteCounter, length);
  receivePacketCounter = WrapAdd(receivePacketCounter, 1);
}
// Keeps a snapshot of the byte totals and its time; the running totals are not reset.
void MessageCounter::Show(const char*) {
  lastSendByteCounter = sendByteCounter.load();
  lastReceiveByteCounter = receiveByteCounter.load();
  lastTime = Util::TimeUtil::GetMilliseconds();
}

}  // namespace ZV::Network::skynet
