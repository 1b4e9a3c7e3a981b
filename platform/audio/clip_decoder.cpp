/*
 * Turns an encoded sound held in memory into 16-bit interleaved samples. libsndfile pulls the
 * bytes through virtual I/O callbacks that move a cursor over the caller's span. DecodeAudio first
 * looks for a cut-off data chunk, then opens the stream, holds the header against the caps, and
 * only after that allocates and reads. DecodeClip passes a clip's bytes through it and either
 * stores the PCM in the clip or logs the reason. InstallClipDecoder hooks that up to AudioClip.
 */
#include "platform/audio/clip_decoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/assets/asset_types.h"
#include "platform/core/log.h"

namespace vd::audio {
namespace {

struct MemoryFile {
  std::span<const uint8_t> bytes;
  sf_count_t pos = 0;
};

sf_count_t Length(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }

sf_count_t Seek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  sf_count_t size = static_cast<sf_count_t>(f->bytes.size());
  // A whence other than SEEK_SET and SEEK_CUR counts from the end. Landing exactly on the size is
  // allowed, and a refused seek leaves pos where it was.
  sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->pos : size;
  sf_count_t to = base + offset;
  if (to < 0 || to > size) return -1;
  f->pos = to;
  return to;
}

sf_count_t Read(void* out, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  sf_count_t size = static_cast<sf_count_t>(f->bytes.size());
  // With 10 bytes and pos 8, a request for 4 gives 2; at the end it gives 0.
  sf_count_t n = std::clamp<sf_count_t>(count, 0, size - f->pos);
  if (n > 0) std::memcpy(out, f->bytes.data() + f->pos, static_cast<size_t>(n));
  f->pos += n;
  return n;
}

sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
sf_count_t Tell(void* user) { return static_cast<MemoryFile*>(user)->pos; }

// Little-endian. The top byte is widened to unsigned first, since shifting it as an int could run
// into the sign bit.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }

// A RIFF/WAVE file whose data chunk announces more bytes than follow: the reader would shorten the
// stream silently, so it is caught here.
bool WavCutShort(std::span<const uint8_t> b) {
  // Other formats are not judged here and go on to libsndfile.
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return false;
  size_t pos = 12;
  while (pos + 8 <= b.size()) {
    uint64_t size = U32(&b[pos + 4]);
    uint64_t left = b.size() - pos - 8;
    if (std::memcmp(&b[pos], "data", 4) == 0) return size > left;
    // Checked before the step below, so a huge announced size cannot carry pos far past the end.
    if (size > left) return true;
    // Chunks are padded to an even length: a size of 5 advances pos by 8 + 5 + 1 = 14.
    pos += 8 + static_cast<size_t>(size) + (size & 1);
  }
  return true;  // no data chunk within the bytes
}

}  // namespace

std::optional<DecodedAudio> DecodeAudio(std::span<const uint8_t> bytes, std::string* reason) {
  auto fail = [&](std::string why) -> std::optional<DecodedAudio> {
    if (reason) *reason = std::move(why);
    return std::nullopt;
  };
  if (bytes.empty()) return fail("no bytes");
  if (WavCutShort(bytes)) return fail("cut short: the data chunk runs past the end");
  SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
  MemoryFile file{bytes};
  SF_INFO info{};
  SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
  if (!sf) return fail(std::string("not a sound: ") + sf_strerror(nullptr));
  // Declared after file and io, so on every return the handle is closed while the state its
  // callbacks use still exists.
  struct Closer {
    SNDFILE* s;
    ~Closer() { sf_close(s); }
  } closer{sf};
  if (info.channels < 1 || info.channels > kMaxClipChannels)
    return fail("channels " + std::to_string(info.channels) + " outside 1.." + std::to_string(kMaxClipChannels));
  if (info.samplerate < kMinClipRate || info.samplerate > kMaxClipRate)
    return fail("rate " + std::to_string(info.samplerate) + " Hz outside " + std::to_string(kMinClipRate) + ".." +
                std::to_string(kMaxClipRate));
  if (info.frames <= 0) return fail("no frames");
  if (static_cast<double>(info.frames) / info.samplerate > kMaxClipSeconds)
    return fail("longer than " + std::to_string(static_cast<int>(kMaxClipSeconds)) + " s");
  // frames ≤ 600 s × 192 kHz, so the product cannot overflow.
  int64_t pcmBytes = static_cast<int64_t>(info.frames) * info.channels * 2;
  // 48 kHz stereo takes 192,000 bytes a second, so this cap is met at about 349 s, before the one
  // on duration.
  if (pcmBytes > kMaxClipPcmBytes) return fail("more than 64 MiB of PCM");
  DecodedAudio out;
  out.frequency = info.samplerate;
  out.channels = info.channels;
  out.samples.resize(static_cast<size_t>(info.frames) * info.channels);
  sf_count_t got = sf_readf_short(sf, out.samples.data(), info.frames);
  if (got != info.frames || sf_error(sf) != SF_ERR_NO_ERROR)
    return fail("cut short: " + std::to_string(got) + " of " + std::to_string(info.frames) + " frames");
  return out;
}

bool DecodeClip(AudioClip& clip) {
  std::string why;
  auto pcm = DecodeAudio(clip.encodedBytes(), &why);
  if (!pcm) {
    Log::Error("[Audio] clip \"" + clip.name() + "\" does not decode: " + why);
    return false;
  }
  clip.SetPcm(pcm->frequency, pcm->channels, std::move(pcm->samples));
  return true;
}

void InstallClipDecoder() { AudioClip::SetDecoder(&DecodeClip); }

}  // namespace vd::audio
