#pragma once
// The client's start-up over a content folder, shared by the executable and the tests.
#include <optional>
#include <string>

#include "platform/core/engine.h"

namespace vd::app {

// The screen, capture and window flags as given, and their values once checked.
struct DisplayOptions {
  std::optional<std::string> screen;  // "WxH"
  std::optional<std::string> capture;
  std::optional<std::string> captureFrame;
  std::optional<std::string> captureEvery;
  bool window = false;
  // Set by CheckDisplayOptions.
  int width = 0, height = 0;  // 0: the default screen
  int captureFrameNumber = 0, captureEveryFrames = 0;
};

// Checks the display flags and fills in their values; answers the error (the executable prints it and
// exits with 2) or none. A capture's folder must exist.
std::optional<std::string> CheckDisplayOptions(DisplayOptions& display);

struct Options {
  std::string content;  // holds Resources/ and StreamingAssets/
  std::string data;     // persistent data; empty: the user's data folder
  RunOptions run;
  // Stop this many seconds after the map state was entered (none: run on).
  std::optional<double> mapSeconds;
  DisplayOptions display;
  // A gesture file played into the input (platform/input/injector.h); empty: none.
  std::string gestures;
  // Sound: "device" (the default; the loopback when no device opens, and always with --fast) or
  // "loopback"; a capture file gets the loopback's output as WAV.
  std::string audio = "device";
  std::string audioCapture;
  // Where photos are saved (the scripts' screenshots); empty: $XDG_PICTURES_DIR, else ~/Pictures.
  std::string pictures;
};

// The start scene's name inside Resources/Scenes/.
inline constexpr const char* kStartScene = "StartScene";

// Sets up folders, resources and preferences, registers the component types, loads the start
// scene and runs the frame loop. Answers the process exit code (0 on a normal stop, 1 with a
// message on stderr when the content folder or the start scene cannot be used, or when a window
// was asked for and cannot be opened; 2 when the gesture file cannot be read or does not parse).
int RunClient(const Options& options);
// Safe from a signal handler: the loop stops after the current frame.
void RequestStop();

}  // namespace vd::app
