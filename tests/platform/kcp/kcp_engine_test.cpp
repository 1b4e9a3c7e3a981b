// The engine against itself through an in-process link with a virtual clock, and its handling of
// hostile input.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <queue>
#include <string>
#include <vector>

#include "platform/kcp/kcp.h"
#include "tests/platform/kcp/impairment.h"

namespace {

using vd::kcp::Kcp;
using vd::test::Impairment;
using vd::test::ImpairmentParams;
using Bytes = std::vector<std::uint8_t>;

// Tests the KCP engine without sockets, threads or a real clock: time moves only through the
// values passed to Update. Link joins two engines over seeded impairment, and Exchange pushes
// patterned messages both ways through it until all are received and acknowledged. Other tests use
// one engine, feed it datagrams built by Segment and read what it emits through Captured. The last
// part plays a table of malformed or extreme datagrams into a fresh engine and checks the result
// code, what was kept, and that sending still works.
constexpr std::uint32_t kConv = 0x11223344;

// The shifted index makes 256-byte blocks differ: with seed 0, offset 0 gives 0, while offset 256
// gives 0 xor 1 = 1. Without it the pattern would repeat every 256 bytes and could hide misplaced
// data.
Bytes Pattern(std::size_t size, std::uint32_t seed) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>((i * 131 + seed * 7) ^ (i >> 8));
  return b;
}

// Two engines joined by an impaired link; time is virtual and advances in 1 ms steps.
class Link {
 public:
  // The output callbacks capture this, so a Link must stay at its address. They also use ab_ and
  // ba_, which are constructed after the engines, so they must not run before construction ends.
  // The second seed gives each direction its own series of decisions.
  Link(const ImpairmentParams& params, std::uint64_t seed, const std::function<void(Kcp&)>& configure)
      : a_(kConv, [this](const std::uint8_t* d, std::size_t n) { Carry(0, d, n); }),
        b_(kConv, [this](const std::uint8_t* d, std::size_t n) { Carry(1, d, n); }),
        ab_(params, seed),
        ba_(params, seed + 1) {
    configure(a_);
    configure(b_);
  }

  Kcp& A() { return a_; }
  Kcp& B() { return b_; }
  std::uint32_t Now() const { return now_; }

  // Delivers what is due before updating the engines. A datagram sent with delay 0 during Update
  // is due at the current now_, but the delivery loop has already run, so it arrives in the next
  // tick.
  void Tick() {
    ++now_;
    while (!wire_.empty() && wire_.top().due <= now_) {
      const Datagram& d = wire_.top();
      Bytes bytes = d.bytes;  // exact size, so ASan sees any over-read
      (d.from == 0 ? b_ : a_).Input(bytes.data(), bytes.size());
      // Popping after Input still removes the right entry if Input sends something: a new datagram
      // is due no earlier than now_ and has a higher order, so it cannot move ahead of this one.
      wire_.pop();
    }
    a_.Update(now_);
    b_.Update(now_);
  }

 private:
  struct Datagram {
    std::uint32_t due;
    std::uint64_t order;
    int from;
    Bytes bytes;
    // With std::greater this turns the priority queue into one with the earliest due time on top.
    // Equal times fall back to order, so a link without jitter keeps the sending order.
    bool operator>(const Datagram& o) const { return due != o.due ? due > o.due : order > o.order; }
  };
  // Queues one entry per copy that Decide grants; a lost datagram gives zero copies. At now_ 1000
  // a delay of 20 makes the entry due at 1020. Only the first copies elements of delays are set.
  void Carry(int from, const std::uint8_t* d, std::size_t n) {
    EXPECT_LE(n, (from == 0 ? a_ : b_).Mtu());
    std::uint32_t delays[2];
    std::size_t copies = (from == 0 ? ab_ : ba_).Decide(delays);
    for (std::size_t i = 0; i < copies; ++i) wire_.push({now_ + delays[i], order_++, from, Bytes(d, d + n)});
  }

  Kcp a_, b_;
  Impairment ab_, ba_;
  std::priority_queue<Datagram, std::vector<Datagram>, std::greater<Datagram>> wire_;
  std::uint64_t order_ = 0;
  std::uint32_t now_ = 1000;
};

// Flushes every 20 ms, resends after two skipped acks, uses no congestion window and allows 32
// segments each way. ConfigureLikeTransport in udp_kcp.h uses the same values.
void Transport(Kcp& k) {
  k.NoDelay(1, 20, 2, 1);
  k.SetWindowSize(32, 32);
}
void Defaults(Kcp&) {}

// The sizes sit around fragment borders: a full segment holds 1400 - 24 = 1376 bytes, so 1376
// needs one fragment, 1377 two, 2752 two and 2753 three. The largest, 40960, needs 30, which stays
// below the limit of 31 for a window of 32.
const std::vector<std::size_t> kSizes = {0, 1, 2, 100, 1375, 1376, 1377, 2752, 2753, 4000, 20000, 40960};

// Sends every size from both sides at once and runs until all arrived and were acknowledged.
void Exchange(Link& link, std::uint32_t budget_ms) {
  // Both counters index kSizes: next_send is this side's next message to send, next_recv the next
  // one it expects from the other side.
  struct Side {
    Kcp* k;
    std::size_t next_send = 0, next_recv = 0;
  } sides[2] = {{&link.A()}, {&link.B()}};
  Bytes buf(64 * 1024);
  const std::uint32_t end = link.Now() + budget_ms;
  // Having received everything is not enough: the loop also waits until both send queues are
  // empty, so the last acks have arrived and a further Exchange on the same link starts with
  // nothing outstanding.
  auto busy = [&] {
    return sides[0].next_recv < kSizes.size() || sides[1].next_recv < kSizes.size() || link.A().WaitSend() > 0 ||
           link.B().WaitSend() > 0;
  };
  while (link.Now() < end && busy()) {
    for (int s = 0; s < 2; ++s) {
      Side& me = sides[s];
      // Keep a few messages queued, as a transport under load would.
      while (me.next_send < kSizes.size() && me.k->WaitSend() < 64) {
        // Seeds are even for A's messages and odd for B's, and the largest is 12 * 2 + 1 = 25.
        // Equal-sized messages from the two sides therefore differ, and the receiver rebuilds the
        // same bytes from its own counter and the sender's s.
        Bytes m = Pattern(kSizes[me.next_send], static_cast<std::uint32_t>(me.next_send * 2 + s));
        ASSERT_EQ(me.k->Send(m.data(), m.size()), vd::kcp::kSendOk);
        ++me.next_send;
      }
      Side& peer = sides[1 - s];
      // Zero is a valid length here, since kSizes includes an empty message; only a negative
      // result ends the loop.
      for (int n; (n = peer.k->Recv(buf.data(), buf.size())) >= 0;) {
        ASSERT_LT(peer.next_recv, kSizes.size());
        Bytes want = Pattern(kSizes[peer.next_recv], static_cast<std::uint32_t>(peer.next_recv * 2 + s));
        ASSERT_EQ(static_cast<std::size_t>(n), want.size()) << "message " << peer.next_recv;
        ASSERT_TRUE(std::equal(want.begin(), want.end(), buf.begin())) << "message " << peer.next_recv;
        ++peer.next_recv;
      }
    }
    link.Tick();
  }
  EXPECT_EQ(sides[1].next_recv, kSizes.size()) << "A to B stalled";
  EXPECT_EQ(sides[0].next_recv, kSizes.size()) << "B to A stalled";
}

struct LinkCase {
  const char* name;
  ImpairmentParams params;
  bool transport_settings;
};

class KcpLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(KcpLinkTest, EverySizeArrivesIntactBothWays) {
  const LinkCase& c = GetParam();
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    Link link(c.params, seed, c.transport_settings ? Transport : Defaults);
    Exchange(link, 120000);
    // A failed ASSERT inside Exchange returns from Exchange alone, so the test has to stop itself
    // before it goes on to the statistics or the next seed.
    if (HasFatalFailure()) return;
    EXPECT_EQ(link.A().WaitSend() + link.B().WaitSend(), 0);
    const auto& a = link.A().Stats();
    // Shows that loss really made A resend. Cases without loss get no opposite check, because
    // reordering can cause resends too.
    if (c.params.loss > 0) {
      EXPECT_GT(a.timeout_resends + a.fast_resends, 0u) << "the loss path never ran";
    }
  }
}

// Parameter values follow the field order of ImpairmentParams. For {0.30, 10, 10, 0.2, 30, 0.2}
// that means 30% loss, 10 to 20 ms delay, a 20% chance of being held 30 ms longer and a 20% chance
// of a second copy.
INSTANTIATE_TEST_SUITE_P(
    Links, KcpLinkTest,
    ::testing::Values(LinkCase{"clean", {}, true},
                      LinkCase{"delay", {0, 20, 0, 0, 0, 0}, true},
                      LinkCase{"loss10", {0.10, 20, 5, 0, 0, 0}, true},
                      LinkCase{"loss30_reorder_dup", {0.30, 10, 10, 0.2, 30, 0.2}, true},
                      LinkCase{"reorder_dup", {0, 5, 0, 0.3, 40, 0.3}, true},
                      LinkCase{"defaults_loss10", {0.10, 20, 5, 0.1, 20, 0.05}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The first round lets both engines allocate what this traffic needs. Later rounds send the same
// sizes after everything was acknowledged, so any rise in the allocation count means that segments
// are not being reused.
TEST(KcpEngine, SteadyTrafficReusesSegments) {
  Link link({}, 7, Transport);
  Exchange(link, 20000);
  const auto a = link.A().Stats().segments_allocated;
  const auto b = link.B().Stats().segments_allocated;
  EXPECT_GT(a, 0u);
  for (int round = 0; round < 3; ++round) Exchange(link, 20000);
  EXPECT_EQ(link.A().Stats().segments_allocated, a);
  EXPECT_EQ(link.B().Stats().segments_allocated, b);
}

// ---- wire format and rules, checked byte by byte ----

struct Captured {
  std::vector<Bytes> datagrams;
  // The returned callback points at this object, so the Captured must outlive the engine that
  // holds the callback; the tests declare it first for that reason.
  Kcp::Output Sink() {
    return [this](const std::uint8_t* d, std::size_t n) { datagrams.emplace_back(d, d + n); };
  }
};

std::uint32_t Le32(const Bytes& b, std::size_t at) {
  // The top byte is cast before shifting because a byte promotes to int, and a value of 0x80 or
  // more shifted by 24 does not fit in a signed 32-bit int.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

// Builds one segment byte by byte in little-endian order, independent of the host. It serves both
// as input and as the expected output.
Bytes Segment(std::uint32_t conv, std::uint8_t cmd, std::uint8_t frg, std::uint16_t wnd, std::uint32_t ts,
              std::uint32_t sn, std::uint32_t una, const Bytes& data, std::optional<std::uint32_t> len_field = std::nullopt) {
  Bytes b(24 + data.size());
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put32(0, conv);
  b[4] = cmd;
  b[5] = frg;
  b[6] = static_cast<std::uint8_t>(wnd);
  b[7] = static_cast<std::uint8_t>(wnd >> 8);
  put32(8, ts);
  put32(12, sn);
  put32(16, una);
  // A given len_field replaces the true data length, which lets the bad-input cases announce more
  // bytes than they carry.
  put32(20, len_field.value_or(static_cast<std::uint32_t>(data.size())));
  std::copy(data.begin(), data.end(), b.begin() + 24);
  return b;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(KcpEngine, FirstSendHasTheDocumentedLayout) {
  Captured out;
  Kcp k(kConv, out.Sink());
  Bytes msg = {'h', 'e', 'l', 'l', 'o'};
  ASSERT_EQ(k.Send(msg.data(), msg.size()), 0);
  k.Update(5000);
  ASSERT_EQ(out.datagrams.size(), 1u);
  // The expected header carries 5000, the time given to Update, as its timestamp, and 32 as the
  // free receive window.
  EXPECT_EQ(out.datagrams[0], Segment(kConv, 81, 0, 32, 5000, 0, 0, msg));
}

TEST(KcpEngine, LargeMessageIsCutIntoCountingDownFragments) {
  Captured out;
  Kcp k(kConv, out.Sink());
  k.NoDelay(-1, -1, -1, 1);  // no congestion window: the whole message goes out in the first flush
  Bytes msg = Pattern(3000, 1);
  ASSERT_EQ(k.Send(msg.data(), msg.size()), 0);
  k.Update(0);
  ASSERT_EQ(out.datagrams.size(), 3u);  // 1400 + 1400 + 272: each full segment fills one datagram
  // 3000 bytes split into 1376 + 1376 + 248. The frg values run 2, 1, 0 and tell how many
  // fragments still follow.
  const std::size_t lens[] = {1376, 1376, 248};
  for (std::size_t i = 0; i < 3; ++i) {
    const Bytes& d = out.datagrams[i];
    ASSERT_EQ(d.size(), 24 + lens[i]);
    EXPECT_EQ(d[5], 2 - i) << "frg of fragment " << i;
    EXPECT_EQ(Le32(d, 12), i) << "sn";
    EXPECT_EQ(Le32(d, 20), lens[i]);
  }
}

TEST(KcpEngine, RefusesMessagesThatCannotFitTheReceiveWindow) {
  Kcp k(kConv, nullptr);
  Bytes big(31 * 1376);
  EXPECT_EQ(k.Send(big.data(), big.size()), vd::kcp::kSendOk);
  big.push_back(0);  // 32 fragments
  EXPECT_EQ(k.Send(big.data(), big.size()), vd::kcp::kSendTooLarge);
  EXPECT_EQ(k.Send(nullptr, 3), vd::kcp::kSendInvalid);
  // Still 31 after the two refused calls: a rejected message leaves nothing queued.
  EXPECT_EQ(k.WaitSend(), 31);
}

TEST(KcpEngine, RecvReportsEmptyIncompleteAndTooSmall) {
  Kcp k(kConv, nullptr);
  Bytes buf(8);
  EXPECT_EQ(k.Recv(buf.data(), buf.size()), vd::kcp::kRecvEmpty);
  EXPECT_EQ(k.PeekSize(), -1);
  // The length is 24 + 5 = 29, and frg 1 announces one more fragment, so no complete message
  // exists yet.
  ASSERT_EQ(k.Input(Segment(kConv, 81, 1, 32, 0, 0, 0, Bytes(5, 'a')).data(), 29), 0);
  EXPECT_EQ(k.Recv(buf.data(), buf.size()), vd::kcp::kRecvIncomplete);
  EXPECT_EQ(k.PeekSize(), -1);
  Bytes last = Segment(kConv, 81, 0, 32, 0, 1, 0, Bytes(5, 'b'));
  ASSERT_EQ(k.Input(last.data(), last.size()), 0);
  EXPECT_EQ(k.PeekSize(), 10);
  // A buffer that is too small must not consume the message; the next call with 10 bytes still
  // gets all of it.
  EXPECT_EQ(k.Recv(buf.data(), buf.size()), vd::kcp::kRecvTooSmall);
  buf.resize(10);
  EXPECT_EQ(k.Recv(buf.data(), buf.size()), 10);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), "aaaaabbbbb");
}

// A lost segment is resent at its time-out; one whose successors were acknowledged twice is resent at
// once (fast resend 2); each resend carries the same sn.
TEST(KcpEngine, ResendsOnTimeoutAndOnSkippedAcks) {
  Captured out;
  Kcp k(kConv, out.Sink());
  k.NoDelay(1, 20, 2, 1);
  for (int i = 0; i < 3; ++i) {
    Bytes m(10, static_cast<std::uint8_t>(i));
    k.Send(m.data(), m.size());
  }
  k.Update(0);
  ASSERT_EQ(out.datagrams.size(), 1u);  // three small segments in one datagram
  out.datagrams.clear();
  // Acks for sn 1 and 2 (not 0), in two inputs: sn 0 is skipped twice.
  for (std::uint32_t sn : {1u, 2u}) {
    // The una field stays 0, so each ack removes just its own sn and leaves sn 0 outstanding.
    Bytes ack = Segment(kConv, 82, 0, 32, 0, sn, 0, {});
    ASSERT_EQ(k.Input(ack.data(), ack.size()), 0);
  }
  k.Update(20);
  ASSERT_EQ(out.datagrams.size(), 1u);
  EXPECT_EQ(out.datagrams[0].size(), 34u);
  EXPECT_EQ(Le32(out.datagrams[0], 12), 0u);
  EXPECT_EQ(k.Stats().fast_resends, 1u);
  EXPECT_EQ(k.WaitSend(), 1);

  // Without further acks the next resend waits for the time-out that the segment got at its first
  // send (200 ms): the fast resend at 20 set it due at 220.
  out.datagrams.clear();
  std::uint32_t now = 20;
  while (out.datagrams.empty() && now < 1000) k.Update(now += 10);
  EXPECT_EQ(k.Stats().timeout_resends, 1u);
  // Flushes come every 20 ms, so 220 is both the due time and a flush time, and the resend is not
  // delayed further.
  EXPECT_EQ(now, 220u);
  ASSERT_EQ(out.datagrams.size(), 1u);
  EXPECT_EQ(Le32(out.datagrams[0], 12), 0u);
}

TEST(KcpEngine, RttSamplesSetTheTimeout) {
  Kcp k(kConv, nullptr);
  k.NoDelay(1, 20, 0, 1);
  Bytes m(1);
  k.Send(m.data(), 1);
  k.Update(1000);
  k.Update(1100);  // current = 1100; the segment was stamped 1000
  // The ack echoes the timestamp 1000. Measured at 1100 this gives a first sample of 100 and a
  // time-out of 100 + 200 = 300.
  Bytes ack = Segment(kConv, 82, 0, 32, 1000, 0, 1, {});
  ASSERT_EQ(k.Input(ack.data(), ack.size()), 0);
  EXPECT_EQ(k.Rto(), 100u + 4 * 50u);  // srtt 100, rttvar 50
  EXPECT_EQ(k.WaitSend(), 0);
}

TEST(KcpEngine, SendWindowLimitsSegmentsInFlight) {
  Captured out;
  Kcp k(kConv, out.Sink());
  k.NoDelay(1, 20, 2, 1);
  Bytes m(1);
  for (int i = 0; i < 40; ++i) k.Send(m.data(), 1);
  k.Update(0);
  std::size_t segments = 0;
  // Each segment is 24 + 1 = 25 bytes, so the division counts segments however they were packed.
  // The other 8 of the 40 wait in the queue and still count in WaitSend.
  for (const Bytes& d : out.datagrams) segments += d.size() / 25;
  EXPECT_EQ(segments, 32u);
  EXPECT_EQ(k.WaitSend(), 40);
}

TEST(KcpEngine, ZeroRemoteWindowIsProbed) {
  Captured out;
  Kcp k(kConv, out.Sink());
  Bytes wins = Segment(kConv, 84, 0, 0, 0, 0, 0, {});
  ASSERT_EQ(k.Input(wins.data(), wins.size()), 0);
  EXPECT_EQ(k.RemoteWindow(), 0u);
  // No data is queued, so the single datagram expected by 7100 is the probe itself.
  for (std::uint32_t now = 0; now <= 7100; now += 100) k.Update(now);
  ASSERT_EQ(out.datagrams.size(), 1u);
  EXPECT_EQ(out.datagrams[0][4], 83);  // WASK
  out.datagrams.clear();
  Bytes ask = Segment(kConv, 83, 0, 32, 0, 0, 0, {});
  ASSERT_EQ(k.Input(ask.data(), ask.size()), 0);
  k.Update(7200);
  ASSERT_EQ(out.datagrams.size(), 1u);
  EXPECT_EQ(out.datagrams[0][4], 84);  // WINS answers a WASK
}

TEST(KcpEngine, CheckTellsWhenUpdateIsDue) {
  Kcp k(kConv, nullptr);
  k.NoDelay(1, 20, 2, 1);
  EXPECT_EQ(k.Check(123), 123u);  // never updated
  k.Update(1000);
  EXPECT_EQ(k.Check(1000), 1020u);
  // The flush due at 1020 is already overdue at 1025, so Check returns the present time rather
  // than one in the past.
  EXPECT_EQ(k.Check(1025), 1025u);
  Bytes m(1);
  k.Send(m.data(), 1);
  k.Update(1020);  // sent; resend due at 1020 + 200
  EXPECT_EQ(k.Check(1030), 1040u);
  k.Update(1200);
  EXPECT_EQ(k.Check(1210), 1220u);  // the resend time comes first
  EXPECT_EQ(k.Check(1220), 1220u);
}

TEST(KcpEngine, SettersBoundTheirValues) {
  Kcp k(kConv, nullptr);
  k.NoDelay(-1, 1, -1, -1);
  EXPECT_EQ(k.Interval(), 10u);
  k.NoDelay(-1, 100000, -1, -1);
  EXPECT_EQ(k.Interval(), 5000u);
  EXPECT_EQ(k.SetMtu(49), vd::kcp::kSetInvalid);
  EXPECT_EQ(k.SetMtu(576), vd::kcp::kSetOk);
  EXPECT_EQ(k.Mss(), 552u);
  EXPECT_EQ(k.SetWindowSize(70000, 1), vd::kcp::kSetInvalid);
  EXPECT_EQ(k.SetWindowSize(64, 0), vd::kcp::kSetOk);
  EXPECT_EQ(k.SendWindow(), 64u);
  // Neither the 1 from the refused call nor the 0 from the accepted one changed the receive
  // window.
  EXPECT_EQ(k.ReceiveWindow(), 32u);
}

TEST(KcpEngine, SegmentSentTwentyTimesMarksTheLinkDead) {
  Kcp k(kConv, [](const std::uint8_t*, std::size_t) {});
  k.NoDelay(1, 10, 0, 1);
  Bytes m(1);
  k.Send(m.data(), 1);
  // The output discards everything, so no ack ever arrives. The upper bound on now ends the loop
  // if the engine never reports a dead link.
  std::uint32_t now = 0;
  while (!k.IsDead() && now < 10000000) k.Update(now += 1000);
  EXPECT_TRUE(k.IsDead());
  EXPECT_EQ(k.Stats().segments_sent, 20u);
  EXPECT_LE(k.Check(now) - now, 10u);  // still scheduled: the engine keeps going
}

// ---- hostile input ----

struct BadInput {
  const char* name;
  Bytes datagram;
  int result;
  int peek_after;  // PeekSize() afterwards: what was taken in before the fault
};

std::vector<BadInput> BadInputs() {
  const Bytes push = Segment(kConv, 81, 0, 32, 0, 0, 0, Bytes(3, 'x'));
  Bytes bad_cmd = push;
  // The valid commands used in these tests run from 81 to 84, so 85 lies just above them.
  bad_cmd[4] = 85;
  Bytes zero_cmd = push;
  zero_cmd[4] = 0;
  // In len_wraps_size, 0xffffffe8 + 24 is 0 in 32 bits, so a bounds check that adds header and
  // length that way would accept it. Rows expecting a peek of 3 start with a valid segment, which
  // is kept although the rest fails. With a window of 32, sn 32 is the first beyond 0 to 31. A frg
  // of 200 promises 200 more fragments, so its message stays incomplete.
  return {
      {"empty", {}, vd::kcp::kInputTooShort, -1},
      {"one_byte_short", Bytes(push.begin(), push.begin() + 23), vd::kcp::kInputTooShort, -1},
      {"other_conv", Segment(kConv + 1, 81, 0, 32, 0, 0, 0, Bytes(3, 'x')), vd::kcp::kInputWrongConv, -1},
      {"len_beyond_data", Segment(kConv, 81, 0, 32, 0, 0, 0, Bytes(3, 'x'), 4), vd::kcp::kInputTruncated, -1},
      {"len_huge", Segment(kConv, 81, 0, 32, 0, 0, 0, Bytes(3, 'x'), 0xffffffffu), vd::kcp::kInputTruncated, -1},
      {"len_wraps_size", Segment(kConv, 81, 0, 32, 0, 0, 0, {}, 0xffffffe8u), vd::kcp::kInputTruncated, -1},
      {"unknown_cmd", bad_cmd, vd::kcp::kInputBadCommand, -1},
      {"zero_cmd", zero_cmd, vd::kcp::kInputBadCommand, -1},
      {"trailing_bytes", Cat(push, Bytes(10, 0)), vd::kcp::kInputTruncated, 3},
      {"second_segment_other_conv", Cat(push, Segment(7, 81, 0, 32, 0, 1, 0, {})), vd::kcp::kInputWrongConv, 3},
      {"second_segment_truncated", Cat(push, Segment(kConv, 81, 0, 32, 0, 1, 0, {}, 100)),
       vd::kcp::kInputTruncated, 3},
      {"oversized_segment", Segment(kConv, 81, 0, 32, 0, 0, 0, Bytes(60000, 'y')), vd::kcp::kInputOk, 60000},
      {"beyond_receive_window", Segment(kConv, 81, 0, 32, 0, 32, 0, Bytes(3, 'x')), vd::kcp::kInputOk, -1},
      {"far_behind", Segment(kConv, 81, 0, 32, 0, 0x80000000u, 0, Bytes(3, 'x')), vd::kcp::kInputOk, -1},
      {"ack_for_unsent", Segment(kConv, 82, 0, 32, 0xfffffff0u, 99, 77, {}), vd::kcp::kInputOk, -1},
      {"fragment_without_rest", Segment(kConv, 81, 200, 32, 0, 0, 0, Bytes(3, 'x')), vd::kcp::kInputOk, -1},
  };
}

class KcpBadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(KcpBadInputTest, IsRejectedOrBoundedAndTheEngineGoesOn) {
  const BadInput& c = GetParam();
  Captured out;
  Kcp k(kConv, out.Sink());
  k.Update(100);
  Bytes copy = c.datagram;  // exact size: any over-read is an ASan error
  EXPECT_EQ(k.Input(copy.empty() ? nullptr : copy.data(), copy.size()), c.result);
  EXPECT_EQ(k.PeekSize(), c.peek_after);
  // Each rejected datagram counts as one error; the odd but accepted ones return 0 and count none.
  EXPECT_EQ(k.Stats().input_errors, c.result == 0 ? 0u : 1u);
  // The engine still sends and flushes normally.
  Bytes m(4, 'z');
  EXPECT_EQ(k.Send(m.data(), m.size()), 0);
  k.Update(200);
  EXPECT_FALSE(out.datagrams.empty());
  EXPECT_EQ(k.Input(nullptr, 24), vd::kcp::kInputTooShort);
}

INSTANTIATE_TEST_SUITE_P(Table, KcpBadInputTest, ::testing::ValuesIn(BadInputs()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
