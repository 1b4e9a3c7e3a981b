/*
 * Saves the current frame as a PNG at the end of chosen frames. InstallCapture stores the settings
 * in one static state and registers an end-of-frame handler, which works out whether a file is
 * due, asks the frame source for the image and counts each successful write. FinishCapture ends
 * the run: it reports a single capture that was not reached, then uninstalls the handler.
 */
#include <cctype>
#include <string>

#include "platform/core/atomic_file.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/log_text.h"
#include "platform/display/display.h"

namespace vd::display {

namespace {

FrameSource& Source() {
  // Built on first use, so a source can be set even while other static objects are still being
  // constructed.
  static FrameSource source;
  return source;
}

struct CaptureState {
  CaptureSettings settings;
  int token = 0;
  int written = 0;
};
CaptureState& State() {
  static CaptureState state;
  return state;
}

// A positive decimal number without sign or spaces, at most `cap`.
std::optional<int> Digits(const std::string& s, int cap) {
  // Nine digits at most keep v inside an int while it is built up, before the cap is checked.
  if (s.empty() || s.size() > 9) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  if (v <= 0 || v > cap) return std::nullopt;
  return v;
}

void CaptureAtEndOfFrame() {
  CaptureState& st = State();
  const int frame = Time::frameCount();
  std::string path;
  // A positive `every` wins over `frame` when both are set. A path left empty means that nothing
  // is due now.
  if (st.settings.every > 0 && frame % st.settings.every == 0)
    path = NumberedCaptureName(st.settings.file, frame);
  else if (st.settings.frame > 0 && frame == st.settings.frame)
    path = st.settings.file;
  if (path.empty()) return;
  const Texture2D* image = CurrentFrame();
  if (!image || image->width() <= 0 || image->height() <= 0) {
    Log::Error("[Display] no frame to capture at frame " + std::to_string(frame));
    return;
  }
  if (WriteCapture(*image, path)) ++st.written;
}

}  // namespace

void SetFrameSource(FrameSource source) { Source() = std::move(source); }

const Texture2D* CurrentFrame() { return Source() ? Source()() : nullptr; }

std::optional<ScreenSize> ParseScreenSize(const std::string& text) {
  const auto x = text.find('x');
  if (x == std::string::npos) return std::nullopt;
  auto w = Digits(text.substr(0, x), kMaxScreenSide);
  auto h = Digits(text.substr(x + 1), kMaxScreenSide);
  // The product is taken in 64 bits, since two sides within their cap might still overflow an int.
  if (!w || !h || int64_t{*w} * *h > kMaxScreenPixels) return std::nullopt;
  return ScreenSize{*w, *h};
}

std::string NumberedCaptureName(const std::string& file, int frame) {
  std::string number(1, '-');
  number += std::to_string(frame);
  constexpr std::string_view kPng = ".png";
  const size_t slash = file.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // The ending counts only with at least one character of file name before it: "out/.png" at frame
  // 120 becomes "out/.png-120".
  if (file.size() >= nameStart + kPng.size() + 1) {
    std::string end = file.substr(file.size() - kPng.size());
    // Only the copy is lowered for the comparison, so "a.PNG" at frame 120 keeps its spelling as
    // "a-120.PNG".
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (end == kPng) return file.substr(0, file.size() - kPng.size()) + number + file.substr(file.size() - kPng.size());
  }
  return file + number;
}

bool WriteCapture(const Texture2D& frame, const std::string& path) {
  const std::vector<uint8_t> png = frame.EncodeToPNG();
  std::string reason;
  if (png.empty()) reason = "the frame could not be encoded";
  else if (WriteFileAtomically(path, png, &reason)) return true;
  Log::Error("[Display] capture " + TextForLog(path) + " not written: " + reason);
  return false;
}

void InstallCapture(CaptureSettings settings) {
  CaptureState& st = State();
  // The old handler goes before the state is reset, because the reset loses its token. The reset
  // also sets the written count back to zero.
  if (st.token) Engine::Get().RemovePhaseHandler(st.token);
  st = CaptureState{};
  if (settings.file.empty()) return;
  st.settings = std::move(settings);
  st.token = Engine::Get().AddPhaseHandler(Phase::EndOfFrame, CaptureAtEndOfFrame);
}

int CapturesWritten() { return State().written; }

void FinishCapture() {
  const CaptureState& st = State();
  if (st.token && st.settings.frame > 0 && Time::frameCount() < st.settings.frame)
    Log::Warning("[Display] the run ended at frame " + std::to_string(Time::frameCount()) + ", before frame " +
                 std::to_string(st.settings.frame) + ": " + TextForLog(st.settings.file) + " not written");
  // This clears the count as well, so CapturesWritten has to be read before FinishCapture.
  InstallCapture({});
}

}  // namespace vd::display
