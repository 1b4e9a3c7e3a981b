// KCP: a reliable, ordered message stream over an unreliable datagram path.
//
// One Kcp object is one side of one conversation. The caller moves datagrams: what the engine wants to
// send goes to the output function given at creation, and every datagram received from the peer is
// handed to Input(). Time comes only from the caller (Update(now) with a millisecond clock that may
// wrap); the engine never reads a clock, sleeps or starts a thread.
//
// Rules:
// - Thread-safety: none. One Kcp must be driven by one thread at a time; a caller that uses it from
//   several threads holds one lock around every call, the output function runs inside those calls.
// - The output function must not call back into the same engine. It receives one datagram of at most
//   Mtu() bytes, valid only for the duration of the call.
// - Input() trusts nothing: every length is checked against the bytes that are left, a foreign
//   conversation id or an unknown command stops the parse. Nothing is read beyond the given size.
// - Message mode only: every Send() is delivered as one whole Recv() on the other side, or not at all.
//   A message must fit in fewer fragments than a receive window holds (the engine assumes the peer's
//   window equals its own, 32 by default: about 42 KB at the default MTU).
// - Memory: segments are recycled through a free list, so a steady flow of messages allocates nothing
//   once the engine has seen its largest window; Stats().segments_allocated shows the high-water mark.
// - Sequence numbers and times are 32-bit and compared by signed difference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vd::kcp {

// Results of Input(). Segments that preceded a faulty one in the same datagram have been taken in.
enum InputResult : int {
  kInputOk = 0,
  kInputTooShort = -1,    // fewer bytes than one segment header (or a null buffer)
  kInputWrongConv = -2,   // a segment of another conversation
  kInputTruncated = -3,   // a segment's data length exceeds the bytes left, or trailing bytes
  kInputBadCommand = -4,  // a command that the protocol does not define
};

// Results of Send().
enum SendResult : int {
  kSendOk = 0,
  kSendInvalid = -1,   // negative length, or a null buffer with a length
  kSendTooLarge = -2,  // more fragments than a receive window can hold
};

// Results of Recv() (a non-negative result is the message size).
enum RecvResult : int {
  kRecvEmpty = -1,       // nothing received
  kRecvIncomplete = -2,  // the next message still misses fragments
  kRecvTooSmall = -3,    // the buffer is smaller than the next message; it stays queued
};

// Results of the setters.
enum SetResult : int {
  kSetOk = 0,
  kSetInvalid = -1,
};

// Counters for diagnostics and benchmarks; nothing in the engine reads them.
struct KcpStats {
  std::uint64_t datagrams_out = 0;       // calls of the output function
  std::uint64_t bytes_out = 0;           // bytes handed to the output function
  std::uint64_t segments_sent = 0;       // data segments put on the wire, first sends included
  std::uint64_t timeout_resends = 0;     // data segments resent because their timer ran out
  std::uint64_t fast_resends = 0;        // data segments resent after skipped acknowledgements
  std::uint64_t datagrams_in = 0;        // calls of Input()
  std::uint64_t input_errors = 0;        // calls of Input() that returned an error
  std::uint64_t segments_allocated = 0;  // segment objects ever created (free-list high-water mark)
};

class Kcp {
 public:
  using Output = std::function<void(const std::uint8_t* data, std::size_t size)>;

  static constexpr std::uint32_t kHeaderSize = 24;
  static constexpr std::uint32_t kDefaultMtu = 1400;
  static constexpr std::uint32_t kDefaultSendWindow = 32;
  static constexpr std::uint32_t kDefaultReceiveWindow = 32;
  static constexpr std::uint32_t kDefaultInterval = 100;
  static constexpr std::uint32_t kMinMtu = 50;
  static constexpr std::uint32_t kMaxMtu = 65536;
  static constexpr std::uint32_t kMaxWindow = 65535;  // the wire carries windows in 16 bits
  static constexpr std::uint32_t kMaxFragments = 256;  // the wire carries fragment counts in 8 bits

  enum Command : std::uint8_t { kPush = 81, kAck = 82, kWindowAsk = 83, kWindowTell = 84 };

  Kcp(std::uint32_t conv, Output output);
  ~Kcp();
  Kcp(const Kcp&) = delete;
  Kcp& operator=(const Kcp&) = delete;

  // Takes in one datagram from the peer. Returns kInputOk or a negative InputResult.
  int Input(const void* data, std::size_t size);
  // Queues one message. Returns kSendOk or a negative SendResult.
  int Send(const void* data, std::size_t size);
  // Copies the next whole message into buf. Returns its size or a negative RecvResult.
  int Recv(void* buf, std::size_t capacity);
  // Size of the next whole message, or -1 when there is none or it is still incomplete.
  int PeekSize() const;

  // Advances the engine's clock to now (milliseconds) and flushes when an interval is due.
  void Update(std::uint32_t now);
  // When Update() is next needed if nothing is input or sent meanwhile (a time <= now means at once).
  std::uint32_t Check(std::uint32_t now) const;
  // Writes acknowledgements, window probes and due data segments now. Does nothing before Update().
  void Flush();

  // nodelay != 0: minimum resend time-out 30 ms and gentler back-off; interval bounded to 10..5000;
  // resend: skipped acknowledgements that trigger a fast resend (0 off); nc = 1: no congestion window.
  // A negative argument leaves that setting unchanged.
  void NoDelay(int nodelay, int interval, int resend, int nc);
  // Send and receive windows in segments, 1..65535; 0 or less leaves a window unchanged.
  int SetWindowSize(int send_window, int receive_window);
  // Largest datagram handed to the output function, kMinMtu..kMaxMtu.
  int SetMtu(int mtu);

  // Segments queued or in flight, not yet acknowledged.
  int WaitSend() const;
  // True once a segment was sent as often as the dead-link limit allows (the engine keeps going).
  bool IsDead() const { return dead_; }

  std::uint32_t Conv() const { return conv_; }
  std::uint32_t Mtu() const { return mtu_; }
  std::uint32_t Mss() const { return mss_; }
  std::uint32_t Interval() const { return interval_; }
  std::uint32_t SendWindow() const { return snd_wnd_; }
  std::uint32_t ReceiveWindow() const { return rcv_wnd_; }
  std::uint32_t RemoteWindow() const { return rmt_wnd_; }
  std::uint32_t Rto() const { return rx_rto_; }
  const KcpStats& Stats() const { return stats_; }

 private:
  struct Segment;
  // Intrusive doubly linked list of segments: removal from the middle without allocation.
  struct List {
    Segment* head = nullptr;
    Segment* tail = nullptr;
    std::size_t size = 0;
    void PushBack(Segment* s);
    void InsertAfter(Segment* pos, Segment* s);  // pos == nullptr inserts at the front
    void Remove(Segment* s);
    bool Empty() const { return size == 0; }
  };
  struct PendingAck {
    std::uint32_t sn;
    std::uint32_t ts;
  };
  struct Extent {  // the next message in the receive queue
    int bytes = -1;
    std::size_t segments = 0;
  };

  Segment* Take();
  void Release(Segment* s);

  void OnAck(std::uint32_t sn);
  void OnUna(std::uint32_t una);
  void OnFastAck(std::uint32_t max_sn);
  void OnPush(Segment* s);
  void UpdateRtt(std::int64_t rtt);
  void ShrinkSendBuffer();
  void MoveReadySegments();
  Extent NextMessage() const;
  std::uint32_t UnusedWindow() const;

  std::uint8_t* Reserve(std::size_t bytes);  // room in the output buffer, emitting it when full
  void Emit();
  void Put(std::uint8_t cmd, std::uint8_t frg, std::uint32_t wnd, std::uint32_t ts, std::uint32_t sn,
           const std::uint8_t* data, std::uint32_t len);

  std::uint32_t conv_;
  Output output_;

  std::uint32_t mtu_ = kDefaultMtu;
  std::uint32_t mss_ = kDefaultMtu - kHeaderSize;
  std::uint32_t snd_una_ = 0;
  std::uint32_t snd_nxt_ = 0;
  std::uint32_t rcv_nxt_ = 0;
  std::uint32_t ssthresh_ = 2;
  std::int64_t rx_rttval_ = 0;
  std::int64_t rx_srtt_ = 0;
  bool have_rtt_ = false;
  std::uint32_t rx_rto_ = 200;
  std::uint32_t rx_minrto_ = 100;
  std::uint32_t snd_wnd_ = kDefaultSendWindow;
  std::uint32_t rcv_wnd_ = kDefaultReceiveWindow;
  std::uint32_t rmt_wnd_ = kDefaultReceiveWindow;
  std::uint32_t cwnd_ = 1;
  std::uint64_t incr_ = 0;
  std::uint32_t current_ = 0;
  std::uint32_t interval_ = kDefaultInterval;
  std::uint32_t ts_flush_ = kDefaultInterval;
  std::uint32_t probe_wait_ = 0;
  std::uint32_t ts_probe_ = 0;
  bool updated_ = false;
  bool ask_send_ = false;  // send a window probe (WASK)
  bool ask_tell_ = false;  // tell our window (WINS)
  bool nodelay_ = false;
  bool nocwnd_ = false;
  bool dead_ = false;
  std::uint32_t fastresend_ = 0;

  List snd_queue_;
  List snd_buf_;
  List rcv_queue_;
  List rcv_buf_;
  std::vector<PendingAck> acks_;
  std::vector<std::unique_ptr<Segment>> owned_;  // every segment ever created
  Segment* free_ = nullptr;                      // singly linked through next
  std::vector<std::uint8_t> out_;                // datagram being built
  std::size_t out_used_ = 0;
  KcpStats stats_;
};

}  // namespace vd::kcp
