/*
 * Carries messages reliably and in order over a transport that may lose, repeat or reorder
 * datagrams. Send cuts a message into segments on snd_queue_; Update drives Flush, which numbers
 * them into snd_buf_ as the window allows and writes acks, probes, first sends and resends into
 * datagrams for output_. Input reads the peer's datagrams, frees acknowledged segments and sorts
 * incoming ones in rcv_buf_; those without a gap move to rcv_queue_, where Recv joins them into
 * messages. The caller supplies the time, and nothing goes out before the first Update.
 */
#include "platform/kcp/kcp.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vd::kcp {
namespace {

constexpr std::uint32_t kRtoMin = 100;
constexpr std::uint32_t kRtoMinNoDelay = 30;
constexpr std::uint32_t kRtoMax = 60000;
constexpr std::uint32_t kIntervalMin = 10;
constexpr std::uint32_t kIntervalMax = 5000;
constexpr std::uint32_t kFastResendLimit = 5;  // sends after which a segment no longer fast-resends
constexpr std::uint32_t kDeadLink = 20;
constexpr std::uint32_t kThresholdMin = 2;
constexpr std::uint32_t kProbeFirst = 7000;
constexpr std::uint32_t kProbeLimit = 120000;
constexpr std::int32_t kClockJump = 10000;  // update and flush clocks further apart restart the schedule
constexpr std::size_t kMaxPendingAcksFloor = 1024;

// Signed distance of two wrapping 32-bit values (sequence numbers or milliseconds).
inline std::int32_t Diff(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b); }

inline std::uint32_t Load32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint16_t Load16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
inline void Store32(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}
inline void Store16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}

}  // namespace

// owned_ keeps segments alive; the lists and the free chain only link them, so a segment may be in
// one of these at a time. frg counts the message's fragments still to come after this one, xmit
// the sends.
struct Kcp::Segment {
  Segment* prev = nullptr;
  Segment* next = nullptr;
  std::uint32_t sn = 0;
  std::uint32_t frg = 0;
  std::uint32_t ts = 0;
  std::uint32_t resendts = 0;
  std::uint32_t rto = 0;
  std::uint32_t fastack = 0;
  std::uint32_t xmit = 0;
  std::vector<std::uint8_t> data;
};

void Kcp::List::PushBack(Segment* s) { InsertAfter(tail, s); }

void Kcp::List::InsertAfter(Segment* pos, Segment* s) {
  s->prev = pos;
  s->next = pos ? pos->next : head;
  if (s->next) {
    s->next->prev = s;
  } else {
    tail = s;
  }
  if (pos) {
    pos->next = s;
  } else {
    head = s;
  }
  ++size;
}

void Kcp::List::Remove(Segment* s) {
  if (s->prev) {
    s->prev->next = s->next;
  } else {
    head = s->next;
  }
  if (s->next) {
    s->next->prev = s->prev;
  } else {
    tail = s->prev;
  }
  s->prev = s->next = nullptr;
  --size;
}

Kcp::Kcp(std::uint32_t conv, Output output) : conv_(conv), output_(std::move(output)) {
  out_.resize(mtu_);
  acks_.reserve(rcv_wnd_ * 2);
}

Kcp::~Kcp() = default;

Kcp::Segment* Kcp::Take() {
  if (Segment* s = free_) {
    free_ = s->next;
    s->next = nullptr;
    return s;
  }
  owned_.push_back(std::make_unique<Segment>());
  ++stats_.segments_allocated;
  Segment* s = owned_.back().get();
  s->data.reserve(mss_);
  return s;
}

void Kcp::Release(Segment* s) {
  s->data.clear();
  s->prev = nullptr;
  s->next = free_;
  free_ = s;
}

std::uint32_t Kcp::UnusedWindow() const {
  // Capped so that the subtraction cannot wrap when SetWindowSize made the window smaller than the
  // queue. With a window of 128 and 100 segments waiting for Recv, 28 is advertised.
  std::uint32_t used = static_cast<std::uint32_t>(std::min<std::size_t>(rcv_queue_.size, rcv_wnd_));
  return std::min(rcv_wnd_ - used, kMaxWindow);
}

// ---- sending ----

int Kcp::Send(const void* data, std::size_t size) {
  if (size > 0 && data == nullptr) return kSendInvalid;
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) return kSendTooLarge;
  // An empty message still takes one segment. With mss_ 1000, 2500 bytes make three segments of
  // 1000, 1000 and 500, numbered 2, 1, 0.
  std::size_t count = size <= mss_ ? 1 : (size + mss_ - 1) / mss_;
  // Checked before any segment is taken, so a refused message leaves nothing queued. A receiver
  // queues at most a window of segments, so a message needing more could not be completed; this
  // side's own window is the measure.
  if (count > kMaxFragments || (count > 1 && count >= rcv_wnd_)) return kSendTooLarge;
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t n = std::min<std::size_t>(size, mss_);
    Segment* s = Take();
    if (n > 0) s->data.assign(p, p + n);
    s->frg = static_cast<std::uint32_t>(count - i - 1);
    snd_queue_.PushBack(s);
    p += n;
    size -= n;
  }
  return kSendOk;
}

std::uint8_t* Kcp::Reserve(std::size_t bytes) {
  if (out_used_ > 0 && out_used_ + bytes > mtu_) Emit();
  if (out_used_ + bytes > out_.size()) out_.resize(out_used_ + bytes);  // a segment cut for a larger MTU
  std::uint8_t* at = out_.data() + out_used_;
  out_used_ += bytes;
  return at;
}

void Kcp::Emit() {
  if (out_used_ == 0) return;
  ++stats_.datagrams_out;
  stats_.bytes_out += out_used_;
  std::size_t n = out_used_;
  out_used_ = 0;
  // The next datagram overwrites out_, so the output must be done with the bytes or copy them
  // before it returns.
  if (output_) output_(out_.data(), n);
}

void Kcp::Put(std::uint8_t cmd, std::uint8_t frg, std::uint32_t wnd, std::uint32_t ts, std::uint32_t sn,
              const std::uint8_t* data, std::uint32_t len) {
  std::uint8_t* at = Reserve(kHeaderSize + len);
  Store32(at, conv_);
  at[4] = cmd;
  at[5] = frg;
  Store16(at + 6, static_cast<std::uint16_t>(wnd));
  Store32(at + 8, ts);
  Store32(at + 12, sn);
  // Acknowledges everything below rcv_nxt_ in every header, so a lost ack is made good by a later
  // segment of any kind.
  Store32(at + 16, rcv_nxt_);
  Store32(at + 20, len);
  if (len > 0) std::memcpy(at + kHeaderSize, data, len);
}

void Kcp::Flush() {
  if (!updated_) return;
  const std::uint32_t wnd = UnusedWindow();

  // The peer's own ts goes back unchanged, so it measures the round trip on its own clock.
  for (const PendingAck& a : acks_) Put(kAck, 0, wnd, a.ts, a.sn, nullptr, 0);
  acks_.clear();

  // With the peer's window at zero no new data leaves, and a lost window update could stall the
  // connection. So the window is asked for after 7000, then 10500, then 15750, up to kProbeLimit;
  // the first pass only starts the timer.
  if (rmt_wnd_ == 0) {
    if (probe_wait_ == 0) {
      probe_wait_ = kProbeFirst;
      ts_probe_ = current_ + probe_wait_;
    } else if (Diff(current_, ts_probe_) >= 0) {
      probe_wait_ = std::min(probe_wait_ + probe_wait_ / 2, kProbeLimit);
      ts_probe_ = current_ + probe_wait_;
      ask_send_ = true;
    }
  } else {
    probe_wait_ = 0;
    ts_probe_ = 0;
  }
  if (ask_send_) Put(kWindowAsk, 0, wnd, current_, 0, nullptr, 0);
  if (ask_tell_) Put(kWindowTell, 0, wnd, current_, 0, nullptr, 0);
  ask_send_ = ask_tell_ = false;

  std::uint32_t cwnd = std::min(snd_wnd_, rmt_wnd_);
  if (!nocwnd_) cwnd = std::min(cwnd_, cwnd);
  while (Segment* s = snd_queue_.head) {
    // With snd_una_ 10 and a window of 4, segments 10 to 13 are admitted. A zero remote window
    // admits none, but segments already in snd_buf_ are still resent below.
    if (Diff(snd_nxt_, snd_una_ + cwnd) >= 0) break;
    snd_queue_.Remove(s);
    s->sn = snd_nxt_++;
    s->ts = current_;
    s->rto = rx_rto_;
    s->resendts = current_;
    s->fastack = 0;
    s->xmit = 0;
    snd_buf_.PushBack(s);
  }

  const std::uint32_t resend = fastresend_ > 0 ? fastresend_ : std::numeric_limits<std::uint32_t>::max();
  const std::uint32_t extra = nodelay_ ? 0 : rx_rto_ >> 3;
  bool lost = false;
  bool fast = false;
  for (Segment* s = snd_buf_.head; s; s = s->next) {
    bool due = false;
    if (s->xmit == 0) {
      due = true;
      s->rto = rx_rto_;
      s->resendts = current_ + s->rto + extra;
    } else if (Diff(current_, s->resendts) >= 0) {
      due = true;
      // Backs off per segment: from 200 to 300 to 450 with nodelay, to 400 to 800 without, up to
      // kRtoMax.
      s->rto = std::min(nodelay_ ? s->rto + s->rto / 2 : s->rto * 2, kRtoMax);
      s->resendts = current_ + s->rto;
      lost = true;
      ++stats_.timeout_resends;
    } else if (s->fastack >= resend && s->xmit <= kFastResendLimit) {
      due = true;
      s->fastack = 0;
      s->resendts = current_ + s->rto;
      fast = true;
      ++stats_.fast_resends;
    }
    if (!due) continue;
    ++s->xmit;
    s->ts = current_;
    Put(kPush, static_cast<std::uint8_t>(s->frg), wnd, s->ts, s->sn, s->data.data(),
        static_cast<std::uint32_t>(s->data.size()));
    ++stats_.segments_sent;
    if (s->xmit >= kDeadLink) dead_ = true;
  }
  Emit();

  // incr_ is the congestion window in bytes and moves with cwnd_. 20 segments in flight and resend
  // 2 give a threshold of 10 and a window of 12. A timeout in the same pass overrides this below.
  if (fast) {
    std::uint32_t inflight = snd_nxt_ - snd_una_;
    ssthresh_ = std::max(inflight / 2, kThresholdMin);
    cwnd_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t(ssthresh_) + resend, kMaxWindow));
    incr_ = std::uint64_t(cwnd_) * mss_;
  }
  if (lost) {
    ssthresh_ = std::max(cwnd / 2, kThresholdMin);
    cwnd_ = 1;
    incr_ = mss_;
  }
  if (cwnd_ < 1) {
    cwnd_ = 1;
    incr_ = mss_;
  }
}

// ---- receiving ----

void Kcp::UpdateRtt(std::int64_t rtt) {
  if (!have_rtt_) {
    have_rtt_ = true;
    rx_srtt_ = rtt;
    rx_rttval_ = rtt / 2;
  } else {
    std::int64_t delta = rtt > rx_srtt_ ? rtt - rx_srtt_ : rx_srtt_ - rtt;
    rx_rttval_ = (3 * rx_rttval_ + delta) / 4;
    rx_srtt_ = std::max<std::int64_t>((7 * rx_srtt_ + rtt) / 8, 1);
  }
  // A first sample of 100 gives srtt 100 and rttval 50, so rto is 300 if interval_ is at most 200;
  // a second of 180 gives 110 and 57, so 338. The interval counts because acks leave only in a
  // flush.
  std::int64_t rto = rx_srtt_ + std::max<std::int64_t>(interval_, 4 * rx_rttval_);
  rx_rto_ = static_cast<std::uint32_t>(std::clamp<std::int64_t>(rto, rx_minrto_, kRtoMax));
}

// Must follow every removal from snd_buf_: the ack checks and the send window both start at
// snd_una_.
void Kcp::ShrinkSendBuffer() { snd_una_ = snd_buf_.head ? snd_buf_.head->sn : snd_nxt_; }

void Kcp::OnUna(std::uint32_t una) {
  while (Segment* s = snd_buf_.head) {
    // una is the number the peer expects next: 13 frees 10, 11 and 12 and keeps 13.
    if (Diff(una, s->sn) <= 0) break;
    snd_buf_.Remove(s);
    Release(s);
  }
}

void Kcp::OnAck(std::uint32_t sn) {
  if (Diff(sn, snd_una_) < 0 || Diff(sn, snd_nxt_) >= 0) return;
  for (Segment* s = snd_buf_.head; s; s = s->next) {
    if (s->sn == sn) {
      snd_buf_.Remove(s);
      Release(s);
      return;
    }
    if (Diff(sn, s->sn) < 0) return;
  }
}

// Counts once per Input call, not once per ack. With 10 to 14 in flight and 11 to 13 acknowledged,
// only 10 goes up, by one.
void Kcp::OnFastAck(std::uint32_t max_sn) {
  if (Diff(max_sn, snd_una_) < 0 || Diff(max_sn, snd_nxt_) >= 0) return;
  for (Segment* s = snd_buf_.head; s; s = s->next) {
    if (Diff(max_sn, s->sn) <= 0) return;
    ++s->fastack;
  }
}

void Kcp::MoveReadySegments() {
  while (Segment* s = rcv_buf_.head) {
    // rcv_nxt_ advances only here, so a segment held back by a full queue is not yet covered by
    // the cumulative ack; Recv calls this again once it has made room.
    if (s->sn != rcv_nxt_ || rcv_queue_.size >= rcv_wnd_) break;
    rcv_buf_.Remove(s);
    rcv_queue_.PushBack(s);
    ++rcv_nxt_;
  }
}

void Kcp::OnPush(Segment* s) {
  Segment* pos = rcv_buf_.tail;
  for (; pos; pos = pos->prev) {
    if (pos->sn == s->sn) {
      Release(s);
      return;
    }
    if (Diff(s->sn, pos->sn) > 0) break;
  }
  rcv_buf_.InsertAfter(pos, s);
  MoveReadySegments();
}

int Kcp::Input(const void* data, std::size_t size) {
  ++stats_.datagrams_in;
  if (data == nullptr || size < kHeaderSize) {
    ++stats_.input_errors;
    return kInputTooShort;
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t left = size;
  const std::uint32_t una_before = snd_una_;
  // Duplicates are acknowledged too, so without a cap repeated segments could grow acks_ without
  // end between flushes. An ack left out makes the peer send again.
  const std::size_t max_acks = std::max<std::size_t>(kMaxPendingAcksFloor, std::size_t(rcv_wnd_) * 4);
  bool acked = false;
  std::uint32_t max_ack = 0;
  int result = kInputOk;

  // A datagram can hold several segments. An error stops the reading, but the segments before it
  // have taken effect.
  while (left > 0) {
    if (left < kHeaderSize) {
      result = kInputTruncated;
      break;
    }
    const std::uint32_t conv = Load32(p);
    const std::uint8_t cmd = p[4];
    const std::uint8_t frg = p[5];
    const std::uint16_t wnd = Load16(p + 6);
    const std::uint32_t ts = Load32(p + 8);
    const std::uint32_t sn = Load32(p + 12);
    const std::uint32_t una = Load32(p + 16);
    const std::uint32_t len = Load32(p + 20);
    if (conv != conv_) {
      result = kInputWrongConv;
      break;
    }
    if (len > left - kHeaderSize) {
      result = kInputTruncated;
      break;
    }
    if (cmd < kPush || cmd > kWindowTell) {
      result = kInputBadCommand;
      break;
    }

    rmt_wnd_ = wnd;
    OnUna(una);
    ShrinkSendBuffer();
    switch (cmd) {
      case kAck: {
        std::int32_t rtt = Diff(current_, ts);
        if (rtt >= 0) UpdateRtt(rtt);
        OnAck(sn);
        ShrinkSendBuffer();
        if (!acked || Diff(sn, max_ack) > 0) max_ack = sn;
        acked = true;
        break;
      }
      case kPush:
        // With rcv_nxt_ 50 and a window of 32, numbers up to 81 are taken. Older ones are
        // acknowledged again, as their first ack may have been lost, but not stored.
        if (Diff(sn, rcv_nxt_ + rcv_wnd_) < 0) {
          if (acks_.size() < max_acks) acks_.push_back({sn, ts});
          if (Diff(sn, rcv_nxt_) >= 0) {
            Segment* s = Take();
            s->sn = sn;
            s->frg = frg;
            s->ts = ts;
            s->data.assign(p + kHeaderSize, p + kHeaderSize + len);
            OnPush(s);
          }
        }
        break;
      case kWindowAsk:
        ask_tell_ = true;
        break;
      default:  // kWindowTell: the window update above is all it carries
        break;
    }
    p += kHeaderSize + len;
    left -= kHeaderSize + len;
  }

  if (acked) OnFastAck(max_ack);
  // Grows at most once per call, and only when the oldest unacknowledged number moved. Below
  // ssthresh_ it gains a whole segment, above it a part: with mss_ 1000 and incr_ 10000, 100 + 62
  // bytes are added, and cwnd_ becomes 11 when incr_ reaches 11000.
  if (!nocwnd_ && Diff(snd_una_, una_before) > 0 && cwnd_ < rmt_wnd_) {
    if (cwnd_ < ssthresh_) {
      ++cwnd_;
      incr_ += mss_;
    } else {
      if (incr_ < mss_) incr_ = mss_;
      incr_ += std::uint64_t(mss_) * mss_ / incr_ + mss_ / 16;
      if (std::uint64_t(cwnd_ + 1) * mss_ <= incr_) ++cwnd_;
    }
    if (cwnd_ > rmt_wnd_) {
      cwnd_ = rmt_wnd_;
      incr_ = std::uint64_t(rmt_wnd_) * mss_;
    }
  }
  if (result != kInputOk) ++stats_.input_errors;
  return result;
}

Kcp::Extent Kcp::NextMessage() const {
  const Segment* s = rcv_queue_.head;
  if (!s) return {};
  // A message ends at the fragment numbered 0, or after as many fragments as its first one announced
  // when a peer numbers them inconsistently.
  const std::size_t announced = std::size_t(s->frg) + 1;
  std::size_t bytes = 0;
  std::size_t count = 0;
  bool ended = false;
  for (; s && count < announced; s = s->next) {
    bytes += s->data.size();
    ++count;
    if (s->frg == 0) {
      ended = true;
      break;
    }
  }
  if (!ended && count < announced) return {};  // fragments still missing
  return {static_cast<int>(bytes), count};
}

int Kcp::PeekSize() const { return NextMessage().bytes; }

int Kcp::Recv(void* buf, std::size_t capacity) {
  if (rcv_queue_.Empty()) return kRecvEmpty;
  Extent next = NextMessage();
  if (next.bytes < 0) return kRecvIncomplete;
  // Refused before anything is removed, so the message can be read again with a larger buffer. An
  // empty message needs no buffer and returns 0.
  if (capacity < static_cast<std::size_t>(next.bytes) || (next.bytes > 0 && buf == nullptr)) {
    return kRecvTooSmall;
  }
  const bool was_full = rcv_queue_.size >= rcv_wnd_;
  auto* out = static_cast<std::uint8_t*>(buf);
  for (std::size_t i = 0; i < next.segments; ++i) {
    Segment* s = rcv_queue_.head;
    if (!s->data.empty()) {
      std::memcpy(out, s->data.data(), s->data.size());
      out += s->data.size();
    }
    rcv_queue_.Remove(s);
    Release(s);
  }
  MoveReadySegments();
  // The peer may have stopped at a zero window; telling it of the new room saves it the wait for
  // its probe timer.
  if (was_full && rcv_queue_.size < rcv_wnd_) ask_tell_ = true;
  return next.bytes;
}

// ---- clock and settings ----

void Kcp::Update(std::uint32_t now) {
  current_ = now;
  if (!updated_) {
    updated_ = true;
    ts_flush_ = current_;
  }
  std::int32_t slap = Diff(current_, ts_flush_);
  if (slap >= kClockJump || slap < -kClockJump) {
    ts_flush_ = current_;
    slap = 0;
  }
  if (slap >= 0) {
    ts_flush_ += interval_;
    // Keeps a steady beat but skips missed slots. With interval_ 100 and a flush due at 1000, an
    // Update at 1030 sets the next to 1100, one at 1250 sets 1350.
    if (Diff(current_, ts_flush_) >= 0) ts_flush_ = current_ + interval_;
    Flush();
  }
}

std::uint32_t Kcp::Check(std::uint32_t now) const {
  if (!updated_) return now;
  std::uint32_t ts_flush = ts_flush_;
  std::int32_t slap = Diff(now, ts_flush);
  if (slap >= kClockJump || slap < -kClockJump) ts_flush = now;
  if (Diff(now, ts_flush) >= 0) return now;
  std::int32_t wait = Diff(ts_flush, now);
  for (const Segment* s = snd_buf_.head; s; s = s->next) {
    std::int32_t d = Diff(s->resendts, now);
    if (d <= 0) return now;
    wait = std::min(wait, d);
  }
  // The nearest of the flush and resend times, at most one interval away. At 1000, with a flush at
  // 1060 and a resend at 1040, the answer is 1040.
  return now + std::min<std::uint32_t>(static_cast<std::uint32_t>(wait), interval_);
}

// Negative values leave a setting as it is. The new floor acts at the next round-trip sample, and
// resend 0 turns fast resends off.
void Kcp::NoDelay(int nodelay, int interval, int resend, int nc) {
  if (nodelay >= 0) {
    nodelay_ = nodelay != 0;
    rx_minrto_ = nodelay_ ? kRtoMinNoDelay : kRtoMin;
  }
  if (interval >= 0) {
    interval_ = std::clamp<std::uint32_t>(static_cast<std::uint32_t>(interval), kIntervalMin, kIntervalMax);
  }
  if (resend >= 0) fastresend_ = static_cast<std::uint32_t>(resend);
  if (nc >= 0) nocwnd_ = nc != 0;
}

// Both sizes are checked first, so a refused call changes neither. Zero or less keeps the present
// size.
int Kcp::SetWindowSize(int send_window, int receive_window) {
  if (send_window > static_cast<int>(kMaxWindow) || receive_window > static_cast<int>(kMaxWindow)) {
    return kSetInvalid;
  }
  if (send_window > 0) snd_wnd_ = static_cast<std::uint32_t>(send_window);
  if (receive_window > 0) rcv_wnd_ = static_cast<std::uint32_t>(receive_window);
  return kSetOk;
}

int Kcp::SetMtu(int mtu) {
  if (mtu < static_cast<int>(kMinMtu) || mtu > static_cast<int>(kMaxMtu)) return kSetInvalid;
  mtu_ = static_cast<std::uint32_t>(mtu);
  // Only messages sent later are cut to the new size; Reserve makes room for larger segments still
  // queued.
  mss_ = mtu_ - kHeaderSize;
  out_.resize(mtu_);
  return kSetOk;
}

int Kcp::WaitSend() const { return static_cast<int>(snd_buf_.size + snd_queue_.size); }

}  // namespace vd::kcp
