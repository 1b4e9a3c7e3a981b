#pragma once
// The client's start-up over a content folder, shared by the executable and the tests.
#include <optional>
#include <string>

#include "platform/core/engine.h"

namespace vd::app {

struct Options {
  std::string content;  // holds Resources/ and StreamingAssets/
  std::string data;     // persistent data; empty: the user's data folder
  RunOptions run;
  // Stop this many seconds after the map state was entered (none: run on).
  std::optional<double> mapSeconds;
  // A gesture file played into the input (platform/input/injector.h); empty: none.
  std::string gestures;
};

// The start scene's name inside Resources/Scenes/.
inline constexpr const char* kStartScene = "StartScene";

// Sets up folders, resources and preferences, registers the component types, loads the start
// scene and runs the frame loop. Answers the process exit code (0 on a normal stop, 1 with a
// message on stderr when the content folder or the start scene cannot be used, 2 when the gesture
// file cannot be read or does not parse).
int RunClient(const Options& options);
// Safe from a signal handler: the loop stops after the current frame.
void RequestStop();

}  // namespace vd::app
