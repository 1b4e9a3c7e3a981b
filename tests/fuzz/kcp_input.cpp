// libFuzzer target for vd::kcp::Kcp::Input and the state it drives.
//
// The input is a script: byte 0 picks the settings, then records of [op][len lo][len hi][bytes...]:
// op % 5 == 0 feeds the bytes as one datagram, 1 advances the clock, 2 receives, 3 sends a message of
// the given size, 4 flushes. The conversation id is taken from the first datagram's first bytes so that
// most datagrams get past the id check. Whatever the script, nothing may over-read, crash or stall.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/kcp/kcp.h"
#include "tests/fuzz/silent_log.h"

VD_FUZZ_SILENT_INIT

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  std::uint32_t conv;
  std::memcpy(&conv, data + 1, 4);
  std::size_t out_bytes = 0;
  vd::kcp::Kcp k(conv, [&out_bytes](const std::uint8_t* d, std::size_t n) {
    if (n == 0 || n > 65536 + vd::kcp::Kcp::kHeaderSize) __builtin_trap();
    out_bytes += n;
    (void)d[n - 1];
  });
  const std::uint8_t mode = data[0];
  if (mode & 1) k.NoDelay(1, 20, 2, 1);
  if (mode & 2) k.SetWindowSize(4, 4);
  if (mode & 4) k.SetMtu(64);

  std::uint32_t now = (mode & 8) ? 0xfffff000u : 0;  // also run across the clock's wrap
  std::vector<std::uint8_t> buf(64 * 1024);
  std::size_t pos = 5;
  while (pos + 3 <= size) {
    const std::uint8_t op = data[pos] % 5;
    const std::size_t len = data[pos + 1] | static_cast<std::size_t>(data[pos + 2]) << 8;
    pos += 3;
    const std::size_t take = len < size - pos ? len : size - pos;
    switch (op) {
      case 0: {
        std::vector<std::uint8_t> datagram(data + pos, data + pos + take);  // exact size for ASan
        k.Input(datagram.data(), datagram.size());
        pos += take;
        break;
      }
      case 1:
        now += static_cast<std::uint32_t>(len);
        k.Update(now);
        (void)k.Check(now);
        break;
      case 2: {
        int peek = k.PeekSize();
        int got = k.Recv(buf.data(), buf.size());
        if (got >= 0 && got != peek) __builtin_trap();
        break;
      }
      case 3: {
        std::vector<std::uint8_t> msg(len, 0x5a);
        k.Send(msg.data(), msg.size());
        break;
      }
      default:
        k.Flush();
        break;
    }
  }
  (void)k.WaitSend();
  return 0;
}
