#pragma once
// The screen's way out of the process: the frame to show or capture, PNG captures, and the
// display settings that the client's flags give.
//
// Rules:
// - The frame comes from the frame source the application sets (the screen buffer); display never
//   draws. A source that answers null means there is no frame yet.
// - Captures run in the end-of-frame phase (Phase::EndOfFrame), after rendering. "once after frame
//   N" writes FILE at the end of frame N; "every N frames" writes at the end of frames N, 2N, 3N...,
//   each to FILE with the frame number inserted before its ".png" ending ("shot.png" at frame 120 is
//   "shot-120.png"; a name without that ending gets "-120" appended).
// - A capture is written through a temporary file in the target's folder and renamed into place
//   (platform/core/atomic_file.h), so a reader never sees half an image. A failed capture logs one
//   line and the client runs on.
// - Screen sizes: both sides positive, at most kMaxScreenSide, and at most kMaxScreenPixels pixels.
// - Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/assets/asset_types.h"

namespace vd::display {

constexpr int kMaxScreenSide = kMaxTextureSize;
constexpr int64_t kMaxScreenPixels = kMaxTexturePixels;

using FrameSource = std::function<const Texture2D*()>;
void SetFrameSource(FrameSource source);
// The frame now, or null when no source is set or it has none.
const Texture2D* CurrentFrame();

// "W" "x" "H" in decimal digits, both sides within the caps; none otherwise.
struct ScreenSize {
  int width = 0, height = 0;
};
std::optional<ScreenSize> ParseScreenSize(const std::string& text);

// The file that a capture at `frame` goes to, when every N-th frame is captured.
std::string NumberedCaptureName(const std::string& file, int frame);

// Writes the frame as a PNG file through a temporary file; false with one error line.
bool WriteCapture(const Texture2D& frame, const std::string& path);

struct CaptureSettings {
  std::string file;
  int frame = 0;  // > 0: once, after this frame
  int every = 0;  // > 0: every this many frames, numbered names
};
// Adds the end-of-frame capture to the engine, replacing an earlier one; an empty file removes it.
void InstallCapture(CaptureSettings settings);
// How many captures were written since InstallCapture.
int CapturesWritten();
// Removes the capture at the end of a run; a capture once after a frame that the run did not reach
// logs one warning, so that a missing file is explained.
void FinishCapture();

}  // namespace vd::display
