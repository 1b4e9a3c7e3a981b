/*
 * Computes MD5 digests through OpenSSL's EVP interface for memory, streams and files, and turns
 * them into text with ToHexString. One-shot and file hashes share one context per thread: Md5
 * restarts it, the bytes are added, and Finish closes it, so a thread must complete one digest
 * before starting the next. Md5Stream owns a separate context, so a stream may stay open while
 * other digests are made.
 */
#include "content/hash_util.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/debug.h"

namespace ZV::Util {

namespace {

struct CtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

// MD5 fetched from the library once for the process. A digest started with a fetched method looks
// nothing up in the library's method store, so hashing threads never read the store that the
// library frees at exit (and no lookup is paid per digest).
static const EVP_MD* Md5Method() {
  // Initialised once even when threads race here, and kept for the life of the process. If the
  // fetch fails, null is kept and every call falls back to EVP_md5.
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return md ? md : EVP_md5();
}

namespace {

// The thread's MD5 context, reset for each digest.
EVP_MD_CTX* Md5() {
  thread_local std::unique_ptr<EVP_MD_CTX, CtxFree> ctx(EVP_MD_CTX_new());
  // Restarting also discards what an abandoned digest left behind, as when GetFileHash returns on
  // a read error.
  EVP_DigestInit_ex(ctx.get(), Md5Method(), nullptr);
  return ctx.get();
}

using Digest = std::array<uint8_t, 16>;

Digest Finish(EVP_MD_CTX* ctx) {
  Digest d{};
  unsigned len = 0;
  EVP_DigestFinal_ex(ctx, d.data(), &len);
  return d;
}

Digest Md5Of(const void* data, size_t size) {
  EVP_MD_CTX* ctx = Md5();
  EVP_DigestUpdate(ctx, data, size);
  return Finish(ctx);
}

// Closes the descriptor on every return path. A copy would close it twice, so keep it as a local.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string HashUtil::Get(std::string_view s) {
  Digest d = Md5Of(s.data(), s.size());
  return ToHexString(std::span<const uint8_t>(d));
}

std::string HashUtil::Get(std::span<const uint8_t> data) {
  Digest d = Md5Of(data.data(), data.size());
  return ToHexString(std::span<const uint8_t>(d));
}

Md5Stream::Md5Stream() : ctx_(EVP_MD_CTX_new()) { Reset(); }

Md5Stream::~Md5Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Md5Stream::Reset() { EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), Md5Method(), nullptr); }

void Md5Stream::Update(std::span<const uint8_t> bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), bytes.data(), bytes.size());
}

std::string Md5Stream::Finish() {
  // The full qualification is needed: a plain Finish here would find this member. A finalised
  // context takes no more bytes until Reset starts it again.
  Digest d = ::ZV::Util::Finish(static_cast<EVP_MD_CTX*>(ctx_));
  Reset();
  return HashUtil::ToHexString(std::span<const uint8_t>(d));
}

std::string HashUtil::ToHexString(std::optional<std::span<const uint8_t>> bytes) {
  if (!bytes) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s(bytes->size() * 2, '0');
  for (size_t i = 0; i < bytes->size(); ++i) {
    s[2 * i] = kDigits[(*bytes)[i] >> 4];
    s[2 * i + 1] = kDigits[(*bytes)[i] & 15];
  }
  return s;
}

std::string HashUtil::GetFileHash(const std::string& path, int64_t offset) {
  if (!IsRegularFile(path)) {
    Debug::LogErrorFormat("[HashUtil] File doesn't exists: {0}.", path);
    return {};
  }
  auto failed = [&](const std::string& why) {
    Debug::LogErrorFormat("[HashUtil] Compute File Hash Error: {0}, Exception: {1}.", path, why);
    return std::string();
  };
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return failed(std::strerror(errno));
  off_t start = offset > 0 ? static_cast<off_t>(offset) : 0;
  ::posix_fadvise(f.fd, start, 0, POSIX_FADV_SEQUENTIAL);
  EVP_MD_CTX* ctx = Md5();
  static constexpr size_t kBlock = 1 << 20;
  thread_local std::vector<uint8_t> buffer(kBlock);
  // Each read names its position, so a short read just moves on by n, and an interrupted one is
  // repeated from the same place. A start at or past the end reads nothing and gives the MD5 of no
  // bytes, not a failure.
  for (off_t at = start;;) {
    ssize_t n = ::pread(f.fd, buffer.data(), kBlock, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(std::strerror(errno));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx, buffer.data(), static_cast<size_t>(n));
    at += n;
  }
  Digest d = Finish(ctx);
  return ToHexString(std::span<const uint8_t>(d));
}

std::string HashUtil::GetFileHashFast(const std::string& path, int64_t /*offset*/) {
  if (!IsRegularFile(path)) return {};
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0) return {};
  // A 1600-byte file has step 100 and samples at 0, 100 and so on up to 1500, so bytes 32 to 99 do
  // not affect the result.
  const off_t step = st.st_size / 16;
  Digest acc{};
  uint8_t sample[32];
  for (int j = 0; j < 16; ++j) {
    ssize_t n = ::pread(f.fd, sample, sizeof sample, step * j);
    if (n < 0) return {};
    // Only the n bytes read are hashed: in a 160-byte file the last sample starts at 150 and holds
    // 10.
    Digest d = Md5Of(sample, static_cast<size_t>(n));
    for (size_t i = 0; i < acc.size(); ++i) acc[i] ^= d[i];
  }
  return ToHexString(std::span<const uint8_t>(acc));
}

std::string ZVHash128::ToString() const {
  uint8_t bytes[16];
  const uint32_t words[4] = {m_u32_0, m_u32_1, m_u32_2, m_u32_3};
  // Shifting fixes the byte order on any machine: the word 0x04030201 gives "01020304".
  for (int w = 0; w < 4; ++w)
    for (int b = 0; b < 4; ++b) bytes[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
  return HashUtil::ToHexString(std::span<const uint8_t>(bytes));
}

}  // namespace ZV::Util
