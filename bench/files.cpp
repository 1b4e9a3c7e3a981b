// MD5 of a file against OpenSSL's own digest loop over the same bytes, and the sampled
// fingerprint of a sparse file of 1 GiB against one of 1 MiB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "content/hash_util.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kFileSize = 64u << 20;

// Each name gets its path once: an empty entry marks a name not seen before, and later calls
// return the stored string. References into a std::map stay valid when other names are added, so
// callers can hold the result across further calls.
const std::string& Path(const std::string& name) {
  static std::map<std::string, std::string> paths;
  auto& p = paths[name];
  if (p.empty()) p = vd_bench::ScratchDir("files") + "/" + name;
  return p;
}

// The benchmark library may run a function several times while it settles on an iteration count,
// so the flag keeps the 64 MiB from being generated again. The fixed seed gives the same bytes in
// every process.
const std::string& DataFile() {
  static bool made = false;
  const std::string& p = Path("md5.bin");
  if (!made) {
    std::vector<char> bytes(kFileSize);
    std::mt19937_64 rng(7);
    // Steps by whole 8-byte words, which needs kFileSize to be a multiple of 8: the last copy
    // starts at 67108856 and ends exactly at 67108864.
    for (size_t i = 0; i < bytes.size(); i += 8) {
      uint64_t v = rng();
      std::memcpy(&bytes[i], &v, 8);
    }
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a caller opens the path.
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    made = true;
  }
  return p;
}

// Truncates to zero and then extends with ftruncate, so the file has its full length but no
// written data, and reads as zeros. It is remade on every call, and failure aborts the run.
const std::string& SparseFile(const char* name, off_t size) {
  const std::string& p = Path(name);
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::ftruncate(fd, size) != 0) std::abort();
  ::close(fd);
  return p;
}

// Bytes this process has read through system calls so far.
int64_t BytesRead() {
  // Each line is a name with its colon, then a number, so the extracted key is compared with the
  // colon included. The result is 0 when the file cannot be read.
  std::ifstream in("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (in >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

void BM_HashUtil_GetFileHash(benchmark::State& state) {
  const std::string& p = DataFile();
  for (auto _ : state) benchmark::DoNotOptimize(ZV::Util::HashUtil::GetFileHash(p, 0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// Baseline: OpenSSL's digest loop reading the same file in 64 KiB blocks, as its own tools do.
void BM_OpenSSL_FileDigestLoop(benchmark::State& state) {
  const std::string& p = DataFile();
  std::vector<unsigned char> buf(64 * 1024);
  for (auto _ : state) {
    FILE* f = std::fopen(p.c_str(), "rb");
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    // A 64 MiB file takes 1024 full blocks; each update gets the count actually read, and a count
    // of 0 ends the loop.
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) EVP_DigestUpdate(ctx, buf.data(), n);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx, md, &len);
    EVP_MD_CTX_free(ctx);
    std::fclose(f);
    benchmark::DoNotOptimize(md);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

// Upper bound: the digest alone over the bytes already in memory.
void BM_OpenSSL_DigestInMemory(benchmark::State& state) {
  std::vector<unsigned char> bytes(kFileSize);
  // Loaded before the timed loop, so no file reading enters the figure.
  std::ifstream(DataFile(), std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), kFileSize);
  for (auto _ : state) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_md5(), nullptr);
    benchmark::DoNotOptimize(md);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void Fingerprint(benchmark::State& state, const std::string& p) {
  const int64_t before = BytesRead();
  for (auto _ : state) benchmark::DoNotOptimize(ZV::Util::HashUtil::GetFileHashFast(p, 0));
  // The growth of the process-wide counter divided by the iterations, so the figure is an average
  // per call.
  state.counters["bytes_read_per_call"] =
      benchmark::Counter(static_cast<double>(BytesRead() - before) / static_cast<double>(state.iterations()));
}

void BM_FileHashFast_Sparse1GiB(benchmark::State& state) { Fingerprint(state, SparseFile("sparse1g", off_t{1} << 30)); }
void BM_FileHashFast_Sparse1MiB(benchmark::State& state) { Fingerprint(state, SparseFile("sparse1m", off_t{1} << 20)); }

}  // namespace

BENCHMARK(BM_OpenSSL_FileDigestLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashUtil_GetFileHash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSSL_DigestInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileHashFast_Sparse1MiB);
BENCHMARK(BM_FileHashFast_Sparse1GiB);
