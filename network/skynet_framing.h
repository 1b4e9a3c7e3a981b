#pragma once
// Game-server framing and small helpers shared by the transports: the de-framer, little-endian
// codecs, the integer packer of the UDP control messages and the traffic counters.
//
// A frame is a 16-bit little-endian body length and the body. The de-framer cuts a byte stream
// into frames, copies each body into a pooled byte buffer and keeps complete frames in a bounded
// list until the main thread takes them. The list is bounded in frames (the constructor's count)
// and in bytes (MaxBytes: the buffers' arrays and objects, see ByteBufferPool::Footprint). A full
// list drops its oldest frames for each new one (the newest frame is always kept), logs that once
// until the list is next drained, and allocates nothing further. A list array grown past
// KeptSlots by a flood is freed once it is drained, and the pool frees its idle buffers over time
// (ShrinkIdleBuffers), so a flood leaves no memory behind. Locks: the de-framer's list lock, then the byte-buffer
// pool's lock around each single take or give-back (innermost).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "foundation/byte_buffer.h"

namespace ZV::Network::skynet {

using MessageList = std::vector<std::unique_ptr<Buffer::ByteBuffer>>;

// One take from, or one give-back to, the byte-buffer pool, each under the pool's lock.
std::unique_ptr<Buffer::ByteBuffer> TakeBuffer();
void GiveBack(std::unique_ptr<Buffer::ByteBuffer> b);
// The pool's ShrinkIdle on the monotonic clock, under the pool's lock; the transports' per-frame
// steps call it.
void ShrinkIdleBuffers();

class UnpackTool {
 public:
  static constexpr int32_t HEAD_SIZE = 2;
  static constexpr std::size_t DefaultMaxBytes = std::size_t{16} << 20;
  // List arrays of at most this many slots are kept for reuse when drained; larger ones are freed.
  static constexpr std::size_t KeptSlots = 4096;

  explicit UnpackTool(int32_t vQueueSize, std::size_t maxBytes = DefaultMaxBytes);
  ~UnpackTool();
  UnpackTool(const UnpackTool&) = delete;
  UnpackTool& operator=(const UnpackTool&) = delete;

  // Feeds the first vLen bytes (at most the span's size); any thread.
  void UnpackMessage(std::span<const uint8_t> vBuffer, int32_t vLen);
  // Empties nList, then moves every complete frame into it in arrival order.
  void PopMessages(MessageList& nList);
  // Gives every buffer of nList back to the pool, then empties nList (freeing its array when it
  // has more than KeptSlots slots).
  static void CleanupMessages(MessageList& nList);
  // Starts over at a frame boundary; the partial body is dropped, complete frames stay.
  void Clear();
  // Complete frames waiting (for tests and diagnostics).
  size_t Count();
  // Bytes held by the complete frames waiting (for tests and diagnostics).
  std::size_t HeldBytes();
  // The setting that bounds the list in bytes; a lower bound applies from the next frame.
  std::size_t MaxBytes();
  void SetMaxBytes(std::size_t bytes);

 private:
  void CompleteFrame();  // under mListLock
  std::mutex mListLock;
  MessageList mMessageList;  // arrival order from mFirst on
  size_t mFirst = 0;         // frames before it were dropped as oldest
  bool mOverflowLogged = false;  // the full list was logged since the last PopMessages
  uint8_t mHead[HEAD_SIZE] = {0, 0};
  int32_t mHeadNeed = HEAD_SIZE;
  std::unique_ptr<Buffer::ByteBuffer> mBody;
  int32_t mBodyFrom = 0;
  int32_t mBodyNeed = 0;
  int32_t mQueueSize;
  std::size_t mMaxBytes;
  std::size_t mHeldBytes = 0;  // footprint of the frames from mFirst on
};

class LittleEndian {
 public:
  static void encode16u(uint8_t* p, int offset, uint16_t w) {
    p[offset] = static_cast<uint8_t>(w);
    p[offset + 1] = static_cast<uint8_t>(w >> 8);
  }
  static uint16_t decode16u(const uint8_t* p, int offset) {
    return static_cast<uint16_t>(p[offset] + 256 * p[offset + 1]);
  }
  static void encode32u(uint8_t* p, int offset, uint32_t l) {
    for (int i = 0; i < 4; ++i) p[offset + i] = static_cast<uint8_t>(l >> (8 * i));
  }
  static uint32_t decode32u(const uint8_t* p, int offset) {
    return static_cast<uint32_t>(p[offset]) | static_cast<uint32_t>(p[offset + 1]) << 8 |
           static_cast<uint32_t>(p[offset + 2]) << 16 | static_cast<uint32_t>(p[offset + 3]) << 24;
  }
};

// Packs and unpacks signed 32-bit values in a chosen byte order. Main thread only.
class StructConverter {
 public:
  static std::vector<uint8_t> Pack(int32_t item1, bool LittleEndian);
  static std::vector<uint8_t> Pack(int32_t item1, int32_t item2, bool LittleEndian);
  static std::vector<uint8_t> Pack(int32_t item1, int32_t item2, int32_t item3, bool LittleEndian);
  // False (outputs unchanged) when the bytes are too short.
  static bool Unpack(std::span<const uint8_t> bytes, int32_t& item1, bool LittleEndian);
  static bool Unpack(std::span<const uint8_t> bytes, int32_t& item1, int32_t& item2, bool LittleEndian);
  static bool Unpack(std::span<const uint8_t> bytes, int32_t& item1, int32_t& item2, int32_t& item3, bool LittleEndian);
  static const uint8_t* GetAndFlip4BytesFromBuffer(std::span<const uint8_t> inputBytes, size_t startPosition);
  static void AddToBuffer(std::span<const uint8_t> inputBytes, std::vector<uint8_t>& outputBytes, bool flip);

 private:
  static std::vector<uint8_t> PackAll(std::initializer_list<int32_t> items, bool littleEndian);
  static bool UnpackAll(std::span<const uint8_t> bytes, std::initializer_list<int32_t*> items, bool littleEndian);
  static inline uint8_t tempBuffer[4] = {0, 0, 0, 0};
  static inline std::vector<uint8_t> outputBytes;
};

class MessageCounter {
 public:
  MessageCounter();
  void SendPacketCount(int32_t length);
  void RecvPacketCount(int32_t length);
  void Show(const char* tag);

  // Whole-value updates from two threads; diagnostics only.
  std::atomic<int32_t> sendByteCounter{0}, sendPacketCounter{0}, receiveByteCounter{0}, receivePacketCounter{0};
  std::atomic<int32_t> lastSendByteCounter{0}, lastReceiveByteCounter{0};
  std::atomic<uint32_t> lastTime{0};
};

}  // namespace ZV::Network::skynet
