// The client executable: loads the start scene from a content folder and runs the frame loop.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/client.h"

namespace {
// Both signals are treated alike, so the signal number is not used. The handler only passes the
// request on; the frame loop does the stopping.
void OnSignal(int) { vd::app::RequestStop(); }

// The stream is a parameter because help that was asked for goes to stdout, while the same text
// after a mistake goes to stderr.
void Usage(FILE* out) {
  // The text is itself the format string, so a percent sign added to it has to be doubled.
  std::fprintf(out,
               "usage: vandorill --content DIR [--data DIR] [--frames N | --seconds S] [--map-seconds S] [--fast]\n"
               "                [--gestures FILE]\n"
               "  --content DIR   folder with Resources/ (built-in resources, the start scene) and StreamingAssets/\n"
               "  --data DIR      persistent data folder (default: $XDG_DATA_HOME/vandorill or ~/.local/share/vandorill)\n"
               "  --frames N      stop after N frames\n"
               "  --seconds S     stop after S seconds (of game time with --fast)\n"
               "  --fast          virtual clock at 1/60 s per frame, as fast as the machine goes\n"
               "  --map-seconds S stop S seconds after the game (the map state) started\n"
               "  --screen WxH    the screen's size in pixels (default 720x1280)\n"
               "  --capture FILE  write the screen as PNG, with --capture-frame N (once, after frame N)\n"
               "                  or --capture-every N (every N frames, FILE-<frame>.png)\n"
               "  --window        show the screen in a window (mouse: touches, Ctrl: a second finger,\n"
               "                  wheel: scroll, Escape: back)\n"
               "  --gestures FILE play the gestures of FILE (docs/input.md); exit 2 when it does not parse\n"
               "  --audio MODE    device (default; loopback when none opens or with --fast) or loopback\n"
               "  --audio-capture FILE  write the mixed sound as a WAV file (48 kHz stereo, the loopback)\n"
               "  --pictures DIR  where the game saves photos (default: $XDG_PICTURES_DIR, else ~/Pictures)\n"
               "  --help          this text\n");
}
}  // namespace

// Mistakes on the command line end with exit code 2 before RunClient is reached. When a flag with
// a value is repeated, the last one wins, as each simply overwrites its field.
int main(int argc, char** argv) {
  vd::app::Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves i forward by reference, so the loop does not read the value again as an option. When
    // nothing follows the flag, it ends the process with 2 and does not return.
    auto value = [&](const char* name) -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vandorill: %s needs a value\n", name);
        std::exit(2);
      }
      return argv[++i];
    };
    // std::stoi and std::stod throw on text that is no number or is out of range; the catch below
    // turns that into one message naming the flag.
    try {
      if (a == "--content") opt.content = value("--content");
      else if (a == "--data") opt.data = value("--data");
      else if (a == "--frames") opt.run.frames = std::stoi(value("--frames"));
      else if (a == "--seconds") opt.run.seconds = std::stod(value("--seconds"));
      else if (a == "--fast") opt.run.fast = true;
      else if (a == "--map-seconds") opt.mapSeconds = std::stod(value("--map-seconds"));
      else if (a == "--screen") opt.display.screen = value("--screen");
      else if (a == "--capture") opt.display.capture = value("--capture");
      else if (a == "--capture-frame") opt.display.captureFrame = value("--capture-frame");
      else if (a == "--capture-every") opt.display.captureEvery = value("--capture-every");
      else if (a == "--window") opt.display.window = true;
      else if (a == "--gestures") opt.gestures = value("--gestures");
      else if (a == "--pictures") opt.pictures = value("--pictures");
      else if (a == "--audio") {
        opt.audio = value("--audio");
        // Thrown to reach the same catch as a bad number, so "--audio foo" is reported as a bad
        // value for --audio.
        if (opt.audio != "device" && opt.audio != "loopback") throw std::invalid_argument(opt.audio);
      } else if (a == "--audio-capture") opt.audioCapture = value("--audio-capture");
      else if (a == "--help" || a == "-h") {
        // Ends at once, so help works without --content and ignores what follows.
        Usage(stdout);
        return 0;
      } else {
        std::fprintf(stderr, "vandorill: unknown option %s\n", a.c_str());
        Usage(stderr);
        return 2;
      }
    } catch (const std::exception&) {
      std::fprintf(stderr, "vandorill: bad value for %s\n", a.c_str());
      return 2;
    }
  }
  // Checked after the loop because the capture flags depend on each other and may come in any
  // order.
  if (auto error = vd::app::CheckDisplayOptions(opt.display)) {
    std::fprintf(stderr, "vandorill: %s\n", error->c_str());
    return 2;
  }
  if (opt.content.empty()) {
    std::fprintf(stderr, "vandorill: --content DIR is required\n");
    Usage(stderr);
    return 2;
  }
  // A signal that arrives while RunClient is still starting up only sets the flag; the first
  // polled frame then quits.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  return vd::app::RunClient(opt);
}
