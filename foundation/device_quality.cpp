/*
 * Grades a device by a chain of rules in which the first match wins: emulator model, small memory,
 * then graphics chip family. Evaluate lowercases the chip name and splits it into pieces, and the
 * first pieces choose a family function that scans the rest for a model number. Pieces a scan
 * cannot use are passed over, so marks such as (tm) do not matter. The functions share no state,
 * and a chip that matches no family is graded Low.
 */
#include "foundation/device_quality.h"

#include "platform/core/ascii.h"

#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace ZV::Performance {

namespace {

std::string Lower(std::string_view s) { return vd::AsciiLower(s); }

// Runs of separators give no empty pieces: "Mali-T880  MP4" becomes mali, t880, mp4.
std::vector<std::string> Pieces(std::string_view name) {
  std::vector<std::string> out;
  std::string lower = Lower(name);
  size_t start = 0;
  while (start <= lower.size()) {
    size_t end = lower.find_first_of(DeviceDetector::Separators, start);
    if (end == std::string::npos) end = lower.size();
    if (end > start) out.push_back(lower.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// A whole number made of decimal digits only, within the 32-bit range.
std::optional<int> Number(std::string_view s) {
  int n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // from_chars takes a leading minus sign and may stop early, so both are checked; a value too
  // large for int also gives nullopt.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || s[0] == '-') return std::nullopt;
  return n;
}

bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The first number outside the 400s decides: adreno, (tm), 330 gives Middle, 320 Low, 505 Middle
// and 512 High. With no such number the result is Low.
DeviceQuality Adreno(const std::vector<std::string>& pieces) {
  for (const auto& p : pieces) {
    auto n = Number(p);
    if (!n) continue;
    if (*n < 300) return DeviceQuality::Low;
    if (*n < 400) return *n >= 330 ? DeviceQuality::Middle : DeviceQuality::Low;
    if (*n >= 500) return *n < 512 ? DeviceQuality::Middle : DeviceQuality::High;
    // The 400 series decides nothing; a later number may.
  }
  return DeviceQuality::Low;
}

DeviceQuality PowerVR(const std::vector<std::string>& pieces) {
  bool series = false;
  for (size_t i = 1; i < pieces.size(); ++i) {
    const std::string& p = pieces[i];
    if (p == "sgx") {
      series = true;
      continue;
    }
    if (p == "rogue") return DeviceQuality::High;
    if (series) {
      std::optional<int> n;
      bool multiCore = false;
      // A core count may be attached or stand apart: 544mp2 and 544 followed by mp2 both give
      // Middle, while 544 alone gives Low.
      size_t mp = p.find("mp");
      if (mp != std::string::npos && mp > 0) {
        n = Number(std::string_view(p).substr(0, mp));
        multiCore = true;
      } else {
        n = Number(p);
        for (size_t j = i + 1; j < pieces.size(); ++j) multiCore = multiCore || Contains(pieces[j], "mp");
      }
      if (n && *n >= 1) {
        if (*n < 544) return DeviceQuality::Low;
        if (*n > 544) return DeviceQuality::Middle;
        return multiCore ? DeviceQuality::Middle : DeviceQuality::Low;
      }
      continue;
    }
    if (p.size() >= 5 && p[0] == 'g') {
      // One or two letters may precede the digits: g6200 yields 6200 and Middle, gx6450 yields
      // 6450 and High.
      const bool digitSecond = p[1] >= '0' && p[1] <= '9';
      auto n = Number(std::string_view(p).substr(digitSecond ? 1 : 2));
      if (!n || *n < 1) continue;
      if (*n >= 6400) return DeviceQuality::High;
      if (*n >= 6100) return DeviceQuality::Middle;
      return DeviceQuality::Low;
    }
  }
  return DeviceQuality::Low;
}

DeviceQuality Mali(const std::vector<std::string>& pieces) {
  for (size_t i = 1; i < pieces.size(); ++i) {
    std::string_view p = pieces[i];
    if (p.size() < 3) continue;
    if (p[0] == 'g') return DeviceQuality::High;
    const bool t = p[0] == 't';
    std::string_view digits = t ? p.substr(1) : p;
    size_t mp = p.rfind("mp");
    // Cuts a core count off the number: for t628mp6, mp is 4 and three characters from position 1
    // give 628.
    if (mp != std::string_view::npos && mp > 0) digits = p.substr(t ? 1 : 0, mp - (t ? 1 : 0));
    auto n = Number(digits);
    if (!n || *n < 1) continue;
    if (*n < 400) return DeviceQuality::Low;
    if (*n < 500) return *n == 450 ? DeviceQuality::Middle : DeviceQuality::Low;
    if (*n < 700) {
      if (!t || *n < 620) return DeviceQuality::Low;
      return *n <= 627 ? DeviceQuality::Middle : DeviceQuality::High;
    }
    return t ? DeviceQuality::High : DeviceQuality::Low;
  }
  return DeviceQuality::Low;
}

DeviceQuality Tegra(const std::vector<std::string>& pieces) {
  bool smallSeen = false;
  for (size_t i = 1; i < pieces.size(); ++i) {
    if (pieces[i] == "k1") return DeviceQuality::High;
    auto n = Number(pieces[i]);
    if (!n) continue;
    if (*n > 3) return DeviceQuality::High;
    if (*n == 3) return DeviceQuality::Middle;
    // A number below 3 does not end the scan, since a later k1 or larger number can still raise
    // the grade; with no number at all the result is Middle.
    smallSeen = true;
  }
  return smallSeen ? DeviceQuality::Low : DeviceQuality::Middle;
}

}  // namespace

DeviceQuality DeviceDetector::Evaluate(std::string_view deviceModel, int systemMemoryMB,
                                       std::string_view graphicsDeviceName) {
  const std::string model = Lower(deviceModel);
  // Must come before the memory test, so an emulator with 1000 MB still grades High.
  for (const char* emulator : {"itools", "b85m", "virtual", "emulat", "mumu", "tencent", "tiantian"})
    if (Contains(model, emulator)) return DeviceQuality::High;
  if (systemMemoryMB < 1500) return DeviceQuality::Low;
  const auto pieces = Pieces(graphicsDeviceName);
  if (pieces.empty() || Contains(pieces[0], "vivante")) return DeviceQuality::Low;
  const std::string& first = pieces[0];
  if (first == "adreno") return Adreno(pieces);
  if (first == "powervr" || first == "imagination" || first == "sgx") return PowerVR(pieces);
  if (first == "arm" || first == "mali" || (pieces.size() > 1 && pieces[1] == "mali")) return Mali(pieces);
  if (first == "tegra" || first == "nvidia") return Tegra(pieces);
  return DeviceQuality::Low;
}

}  // namespace ZV::Performance
