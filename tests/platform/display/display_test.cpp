/*
 * Tests frame capture at two levels: in-process, through the engine's frame loop, and from
 * outside, by running the client executable with flags. In-process, a fixture supplies a tiny
 * texture that carries the current frame number in one pixel, so a decoded file tells which frame
 * it was taken from. Each run resets the engine, installs a capture, steps frames and then
 * inspects the folder, the log and the written count. The executable tests judge the exit status,
 * the error lines and the resulting images.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/assets/asset_types.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/display/display.h"
#include "tests/platform/display/client_run.h"
#include "tests/support/temp_files.h"

namespace fs = std::filesystem;
using namespace vd;
using namespace vd::display;

namespace {

// The number goes before a final .png in the file name itself; without such an ending, or when the
// ending is the whole name, it goes at the end.
TEST(Capture, NumberedNames) {
  struct Case {
    const char* file;
    int frame;
    const char* want;
  };
  const Case cases[] = {
      {"shot.png", 120, "shot-120.png"},
      {"out/shot.png", 7, "out/shot-7.png"},
      {"/tmp/a.b.png", 1, "/tmp/a.b-1.png"},
      {"SHOT.PNG", 3, "SHOT-3.PNG"},          // the ending in any case, kept as written
      {"shot", 5, "shot-5"},                  // no ending: appended
      {"shot.jpg", 5, "shot.jpg-5"},
      {".png", 2, ".png-2"},                  // a name that is only the ending
      {"dir.png/shot", 9, "dir.png/shot-9"},  // the ending of a folder does not count
  };
  for (const Case& c : cases) EXPECT_EQ(NumberedCaptureName(c.file, c.frame), c.want) << c.file;
}

// Both the sides and the area are limited: 8192x4096 passes, while 8193x10 fails on one side and
// 8192x8192 on its area. The text must match in full, so signs, spaces, a capital X and trailing
// parts are refused.
TEST(Capture, ScreenSizes) {
  struct Case {
    const char* text;
    int width, height;  // 0: refused
  };
  const Case cases[] = {
      {"720x1280", 720, 1280}, {"1x1", 1, 1},       {"8192x4096", 8192, 4096}, {"0x10", 0, 0},
      {"10x0", 0, 0},          {"-5x10", 0, 0},     {"8193x10", 0, 0},         {"8192x8192", 0, 0},
      {"720X1280", 0, 0},      {"720x", 0, 0},      {"x1280", 0, 0},           {" 720x1280", 0, 0},
      {"720x1280x3", 0, 0},    {"+720x1280", 0, 0}, {"99999999999x1", 0, 0},   {"", 0, 0},
  };
  for (const Case& c : cases) {
    auto size = ParseScreenSize(c.text);
    ASSERT_EQ(size.has_value(), c.width > 0) << c.text;
    // Refused cases have no size to compare.
    if (!size) continue;
    EXPECT_EQ(size->width, c.width) << c.text;
    EXPECT_EQ(size->height, c.height) << c.text;
  }
}

// A frame whose bottom-left pixel holds the frame count at the time it is asked for.
class CaptureRun : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    dir_ = vd::testing::FreshTempDir("capture");
    frame_ = std::make_shared<Texture2D>(4, 3);
    // The source keeps a pointer to the fixture and is asked for each captured frame, so the pixel
    // below is stamped at that moment.
    SetFrameSource([this]() -> const Texture2D* {
      // Lets a test take the picture away by resetting frame_.
      if (!frame_) return nullptr;
      // One byte holds the count, so tests must stay below 256 frames for the number to be exact.
      frame_->SetPixel(0, 0, Color32{uint8_t(Time::frameCount()), 0, 0, 255});
      // Marks the corner opposite the number, so that a flipped or cropped file is told from a
      // correct one.
      frame_->SetPixel(3, 2, Color32{0, 0, 255, 255});
      return frame_.get();
    });
  }
  void TearDown() override {
    // The capture is ended before the source is cleared, and both before the fixture goes away,
    // because the source lambda refers to it.
    InstallCapture({});
    SetFrameSource({});
    fs::remove_all(dir_);
  }
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) Engine::Get().StepFrame(1.0f / 60);
  }
  // The frame number stored in a capture, or -1 when it does not decode.
  static int FrameIn(const fs::path& file) {
    std::string bytes = vd::testing::Slurp(file);
    Texture2D t(0, 0);
    if (!t.LoadImage(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))) return -1;
    // A file that decodes but has the wrong size or corner colour also counts as unreadable.
    if (t.width() != 4 || t.height() != 3 || t.GetPixel(3, 2) != Color32{0, 0, 255, 255}) return -1;
    return t.GetPixel(0, 0).r;
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted to compare with the expected lists.
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
  std::shared_ptr<Texture2D> frame_;
};

TEST_F(CaptureRun, OnceAfterFrameNAndEveryNFrames) {
  struct Case {
    // frame asks for a single capture and every for a repeated one, with 0 turning that one off;
    // frames is how long the run lasts.
    int frame, every, frames;
    std::vector<std::string> files;
    std::vector<int> numbers;  // the frame each file holds
  };
  // A single capture keeps the plain name, while repeated ones are numbered: every 2 over 7 frames
  // gives 2, 4 and 6. Frame 7 of a 6-frame run gives no file.
  const Case cases[] = {
      {3, 0, 6, {"shot.png"}, {3}},
      {1, 0, 1, {"shot.png"}, {1}},
      {7, 0, 6, {}, {}},
      {0, 2, 7, {"shot-2.png", "shot-4.png", "shot-6.png"}, {2, 4, 6}},
      {0, 1, 3, {"shot-1.png", "shot-2.png", "shot-3.png"}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    // Restarts the frame count, so each case's numbers count from its own beginning.
    Engine::Reset();
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    InstallCapture({(dir_ / "shot.png").string(), c.frame, c.every});
    Frames(c.frames);
    EXPECT_EQ(Files(), c.files) << c.frame << "/" << c.every;
    for (size_t i = 0; i < c.files.size() && i < c.numbers.size(); ++i)
      EXPECT_EQ(FrameIn(dir_ / c.files[i]), c.numbers[i]) << c.files[i];
    // The count covers the current case alone, not the sum of all cases.
    EXPECT_EQ(CapturesWritten(), int(c.files.size()));
  }
}

TEST_F(CaptureRun, ARunThatEndsBeforeTheFrameSaysSo) {
  struct Case {
    int frame, every, frames;
    size_t warnings;
  };
  // Only a single capture whose frame was not reached warns. Frame 6 of 6 was reached, and a
  // repeated capture with too long an interval stays silent.
  const Case cases[] = {{7, 0, 6, 1}, {6, 0, 6, 0}, {0, 10, 6, 0}};
  for (const Case& c : cases) {
    Engine::Reset();
    ScopedLogCapture log;
    InstallCapture({(dir_ / "shot.png").string(), c.frame, c.every});
    Frames(c.frames);
    FinishCapture();
    EXPECT_EQ(log->Count("[Display] the run ended at frame 6, before frame 7"), c.warnings) << c.frame;
    Frames(2);  // nothing captures any more
    // Zero even for the case that wrote a file in frame 6: finishing clears the count as well.
    EXPECT_EQ(CapturesWritten(), 0);
  }
}

TEST_F(CaptureRun, CapturedAfterTheRenderPhase) {
  // Whatever the render phase draws in a frame is in that frame's capture.
  int drawn = 0;
  // The pixel holds the number of render phases so far. A capture taken before the phase in frame
  // 2 would hold 1 instead of 2.
  int token = Engine::Get().AddPhaseHandler(Phase::Render, [&] { frame_->SetPixel(1, 1, Color32{uint8_t(++drawn), 9, 9, 255}); });
  InstallCapture({(dir_ / "shot.png").string(), 2, 0});
  Frames(3);
  // The handler refers to the local counter, so it is removed before the test ends.
  Engine::Get().RemovePhaseHandler(token);
  Texture2D t(0, 0);
  std::string bytes = vd::testing::Slurp(dir_ / "shot.png");
  ASSERT_TRUE(t.LoadImage(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
  EXPECT_EQ(t.GetPixel(1, 1).r, 2);
}

TEST_F(CaptureRun, WrittenWholeThroughATemporaryFile) {
  const fs::path target = dir_ / "shot.png";
  // An old capture is replaced whole; nothing but the target is left in the folder.
  vd::testing::Put(target, "old bytes");
  InstallCapture({target.string(), 1, 0});
  Frames(1);
  EXPECT_EQ(FrameIn(target), 1);
  EXPECT_EQ(Files(), std::vector<std::string>{"shot.png"});

  // A target that cannot be replaced (a folder in its place) stays as it was: one error line, no
  // temporary file left behind, and the frames go on.
  fs::remove(target);
  // The inner folder makes the target non-empty, so a file cannot simply be renamed over it.
  fs::create_directories(target / "inside");
  ScopedLogCapture log;
  Engine::Reset();
  InstallCapture({target.string(), 1, 0});
  Frames(2);
  // Two frames ran but the capture was due in frame 1 alone, so a failed one is not tried again.
  EXPECT_EQ(log->Count("[Display] capture"), 1u);
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  // The single entry here is the folder named shot.png; a leftover temporary file would add a
  // second.
  EXPECT_EQ(Files(), std::vector<std::string>{"shot.png"});
  EXPECT_EQ(Time::frameCount(), 2);

  // The folder removed under a running capture: one line per failed capture, the client runs on.
  log->Clear();
  Engine::Reset();
  const fs::path gone = dir_ / "gone";
  fs::create_directories(gone);
  InstallCapture({(gone / "shot.png").string(), 0, 1});
  Frames(1);
  fs::remove_all(gone);
  Frames(1);
  // The failed capture must not create the folder again.
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_EQ(log->Count("[Display] capture"), 1u);
  // Frame 1 was written and counts; the failure in frame 2 does not.
  EXPECT_EQ(CapturesWritten(), 1);
}

TEST_F(CaptureRun, NoFrameToCapture) {
  frame_.reset();
  ScopedLogCapture log;
  InstallCapture({(dir_ / "shot.png").string(), 1, 0});
  Frames(2);
  // Reported for the one frame that was due, not for each frame without a picture.
  EXPECT_EQ(log->Count("[Display] no frame to capture"), 1u);
  EXPECT_TRUE(Files().empty());
}

// ---------------------------------------------------------------- the executable's flags

TEST(DisplayFlags, BadFlagsExitWithOneLine) {
  // The process id makes it very unlikely that a folder of this name exists.
  const std::string missing = "/nonexistent-" + std::to_string(::getpid()) + "/shot.png";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  };
  // Unusable flags end with status 2, whereas a window that cannot be opened ends with 1.
  const Case cases[] = {
      {{"--screen", "0x1280"}, 2, "--screen"},
      {{"--screen", "720x-1"}, 2, "--screen"},
      {{"--screen", "9000x9000"}, 2, "--screen"},
      {{"--screen", "wide"}, 2, "--screen"},
      {{"--screen"}, 2, "--screen needs a value"},
      {{"--capture", missing, "--capture-frame", "1"}, 2, "folder does not exist"},
      {{"--capture", "shot.png"}, 2, "needs one of"},
      {{"--capture", "shot.png", "--capture-frame", "1", "--capture-every", "2"}, 2, "needs one of"},
      {{"--capture-frame", "3"}, 2, "need --capture"},
      {{"--capture", "shot.png", "--capture-every", "0"}, 2, "--capture-every"},
      {{"--capture", "shot.png", "--capture-frame", "x"}, 2, "--capture-frame"},
      // Checked before the content folder, which does not exist here either.
      {{"--window", "--content", "/nonexistent"}, 1, "[Display] cannot open a window: no display"},
  };
  for (const Case& c : cases) {
    // Empty display variables keep the client from finding a display, so the window case fails the
    // same way on a desktop machine.
    ClientRun r = RunClient(c.args, {"DISPLAY=", "WAYLAND_DISPLAY="});
    std::string all;
    for (const auto& l : r.lines) all += l + "\n";
    EXPECT_EQ(r.status, c.status) << all;
    // Stops here on a mismatch, because the next check reads the first line.
    ASSERT_EQ(r.lines.size(), 1u) << all;
    EXPECT_NE(r.lines[0].find(c.says), std::string::npos) << r.lines[0];
  }
}

TEST(DisplayFlags, AWholeRunCapturesEveryNFrames) {
  const fs::path dir = vd::testing::FreshTempDir("display_whole_run");
  // Runs the built client on the demo content, which must therefore exist in the build folder.
  ClientRun r = RunClient({"--content", VD_BINARY_DIR "/demo/content", "--data", (dir / "data").string(), "--frames", "5",
                           "--fast", "--screen", "64x96", "--capture", (dir / "shot.png").string(), "--capture-every",
                           "2"});
  EXPECT_EQ(r.status, 0);
  for (const char* name : {"shot-2.png", "shot-4.png"}) {
    std::string bytes = vd::testing::Slurp(dir / name);
    Texture2D t(0, 0);
    ASSERT_TRUE(t.LoadImage(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))) << name;
    EXPECT_EQ(t.width(), 64);
    EXPECT_EQ(t.height(), 96);
  }
  // The run's last frame gets no capture of its own, since 5 is not a multiple of 2.
  EXPECT_FALSE(fs::exists(dir / "shot-5.png"));
  fs::remove_all(dir);
}

}  // namespace
