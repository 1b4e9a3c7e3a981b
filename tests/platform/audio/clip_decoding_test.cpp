// Clip decoding: every format is written in the test by libsndfile, then read back from memory.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/assets/asset_types.h"
#include "platform/audio/clip_decoder.h"
#include "platform/core/log.h"
#include "tests/support/log_count.h"

namespace vd::audio {
namespace {

// A sine of 440 Hz at half scale, `seconds` long (silence when `silent`), in the given file format.
std::vector<uint8_t> MakeSound(int format, int rate, int channels, double seconds, bool silent = false) {
  // The process id and the parameters are part of the name, so test processes running side by side
  // do not write over each other's file.
  std::string path = ::testing::TempDir() + "clip_" + std::to_string(::getpid()) + "_" + std::to_string(format) +
                     "_" + std::to_string(rate) + "_" + std::to_string(channels);
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
  EXPECT_NE(sf, nullptr) << sf_strerror(nullptr);
  // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value. An
  // empty result lets the caller notice the failure.
  if (!sf) return {};
  const int64_t frames = static_cast<int64_t>(seconds * rate);
  std::vector<short> block(4096 * static_cast<size_t>(channels));
  // Written in blocks of 4096 frames, so the long silent sounds need no large buffer. The phase
  // comes from done + i, which carries the sine across block borders without a jump.
  for (int64_t done = 0; done < frames;) {
    int64_t n = std::min<int64_t>(4096, frames - done);
    for (int64_t i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c)
        block[i * channels + c] =
            silent ? 0 : static_cast<short>(16000 * std::sin(2 * M_PI * 440 * double(done + i) / rate));
    // The count is in frames, not samples; libsndfile multiplies it by the channels.
    sf_writef_short(sf, block.data(), n);
    done += n;
  }
  // Closing finishes the header and any coded data still held back, so it must come before the
  // file is read.
  sf_close(sf);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return bytes;
}

constexpr int kWav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kOgg = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
constexpr int kFlac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
constexpr int kMp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;

struct GoodCase {
  const char* name;
  int format;
  int rate;
  int channels;
  bool lossless;
};

TEST(ClipDecoding, EachFormatDecodesToItsLengthRateAndChannels) {
  InstallClipDecoder();
  const GoodCase cases[] = {
      {"wav", kWav, 44100, 1, true},   {"wav_stereo", kWav, 48000, 2, true}, {"ogg", kOgg, 44100, 2, false},
      {"flac", kFlac, 22050, 1, true}, {"mp3", kMp3, 44100, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = MakeSound(c.format, c.rate, c.channels, 0.5);
    ASSERT_FALSE(bytes.empty());
    // The format is given as Unknown, so it has to be recognised from the bytes alone.
    auto clip = AudioClip::Decode(c.name, AudioFormat::Unknown, bytes);
    ASSERT_TRUE(clip);
    EXPECT_TRUE(clip->decoded());
    EXPECT_EQ(clip->frequency(), c.rate);
    EXPECT_EQ(clip->channels(), c.channels);
    // Lossy coders pad to their frame size.
    EXPECT_NEAR(clip->length(), 0.5, c.lossless ? 1e-6 : 0.06);
    ASSERT_GT(clip->frames(), 100);
    if (c.lossless) {
      // Sample 100 of the sine comes back exactly.
      short want = static_cast<short>(16000 * std::sin(2 * M_PI * 440 * 100.0 / c.rate));
      EXPECT_EQ(clip->pcm()[100 * c.channels], want);
    } else {
      // Lossy coding changes single samples, so only the loudest one is checked, to lie between
      // 13500 and 18500.
      int peak = 0;
      for (short s : clip->pcm()) peak = std::max(peak, std::abs(int(s)));
      EXPECT_NEAR(peak, 16000, 2500);
    }
  }
}

struct BadCase {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* reason;
};

TEST(ClipDecoding, RefusesCutShortOverTheCapsAndNonSoundsWithOneLine) {
  InstallClipDecoder();
  // Sound but short files, from which the cut cases are made; each is decodable until its end is
  // taken off.
  auto wav = MakeSound(kWav, 44100, 1, 0.2);
  auto flac = MakeSound(kFlac, 44100, 1, 0.5);
  auto cut = [](std::vector<uint8_t> b, size_t keep) {
    b.resize(keep);
    return b;
  };
  // Each cap is crossed alone. 601 s at 8000 Hz mono is only about 9.6 MB of PCM, while 22 s of 8
  // channels at 192000 Hz is 22 * 192000 * 8 * 2 = 67584000 bytes, just over 64 MiB (67108864).
  // The header-only case keeps the 44 bytes of a plain WAV header and no samples.
  std::vector<BadCase> cases = {
      {"empty", {}, "no bytes"},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!', '!'}, "not a sound"},
      {"wav_cut", cut(wav, wav.size() / 2), "cut short"},
      {"wav_header_only", cut(wav, 44), "cut short"},
      {"flac_cut", cut(flac, flac.size() / 2), "cut short"},
      {"rate_low", MakeSound(kWav, 4000, 1, 0.1), "rate 4000"},
      {"rate_high", MakeSound(kWav, 200000, 1, 0.01), "rate 200000"},
      {"channels", MakeSound(SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 8000, 9, 0.01), "channels 9"},
      // Silence compresses to almost nothing, so the caps are reached with small files.
      {"too_long", MakeSound(kFlac, 8000, 1, 601, true), "longer than 600 s"},
      {"too_much_pcm", MakeSound(kFlac, 192000, 8, 22, true), "64 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(DecodeAudio(c.bytes, &why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    // Capturing starts after the direct DecodeAudio call, so the one line counted below comes from
    // AudioClip::Decode.
    ScopedLogCapture log;
    // The format is given as Wav for every case, the FLAC ones too; the refusal must not depend on
    // it.
    EXPECT_FALSE(AudioClip::Decode(c.name, AudioFormat::Wav, c.bytes));
    EXPECT_EQ(log->Texts().size(), 1u);
    EXPECT_EQ(testing::LoggedTimes(*log, "[Audio] clip \"" + std::string(c.name) + "\" does not decode"), 1u);
  }
}

TEST(ClipDecoding, FormatFromPathKnowsFlac) {
  // The extension is matched whatever its case.
  EXPECT_EQ(AudioFormatFromPath("Sound/Music/a.FLAC"), AudioFormat::Flac);
  EXPECT_EQ(AudioFormatFromPath("a.ogg"), AudioFormat::Ogg);
}

}  // namespace
}  // namespace vd::audio
