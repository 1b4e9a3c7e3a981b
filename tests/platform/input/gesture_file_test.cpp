// The gesture file: its lines, its refusals, and its gestures played at their frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/client.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/input/injector.h"
#include "platform/input/input.h"

using namespace vd;
using namespace vd::input;

namespace {

// Parses gesture lines from text, then plays them from files through the engine. The first two
// tests hand strings straight to ParseGestures and look at the gestures or the error text. The
// fixture's tests write files into a temporary folder, and LoadGestureFile queues their gestures
// in an InputInjector; the play test then steps the engine and reads Input after each step to see
// what arrived. The last test enters through RunClient and tells refusals apart by exit code.
// Engine and Input are global state, so the fixture resets both before a test.
TEST(GestureFile, GoodLinesWithCommentsBlanksTabsAndCrLf) {
  const char* text =
      "# a demo\n"
      "\n"
      "frame 30 tap 360 640\r\n"
      "frame 60\tdrag 100 100 300 100 20   # to the right\n"
      "  frame 90 pinch 360 640 100 300.5 15\n"
      "frame 120 longpress -5 1e3 1.5\n"
      "frame 150 key Escape";
  std::string error;
  // ASSERT rather than EXPECT, because the result is dereferenced right below.
  auto g = ParseGestures(text, &error);
  ASSERT_TRUE(g) << error;
  ASSERT_EQ(g->size(), 5u);
  const Gesture& tap = (*g)[0];
  EXPECT_EQ(tap.kind, Gesture::Kind::Tap);
  EXPECT_EQ(tap.frame, 30);
  EXPECT_EQ(tap.from, (Vector2{360, 640}));
  EXPECT_EQ(tap.line, 3);
  const Gesture& drag = (*g)[1];
  EXPECT_EQ(drag.kind, Gesture::Kind::Drag);
  EXPECT_EQ(drag.to, (Vector2{300, 100}));
  EXPECT_EQ(drag.frames, 20);
  EXPECT_EQ(drag.line, 4);
  const Gesture& pinch = (*g)[2];
  EXPECT_EQ(pinch.kind, Gesture::Kind::Pinch);
  EXPECT_EQ(pinch.from, (Vector2{360, 640}));
  EXPECT_EQ(pinch.fromDistance, 100.0f);
  EXPECT_EQ(pinch.toDistance, 300.5f);
  EXPECT_EQ(pinch.frames, 15);
  const Gesture& press = (*g)[3];
  EXPECT_EQ(press.kind, Gesture::Kind::LongPress);
  // Coordinates may be negative and may use an exponent: 1e3 reads as 1000.
  EXPECT_EQ(press.from, (Vector2{-5, 1000}));
  EXPECT_EQ(press.seconds, 1.5f);
  const Gesture& key = (*g)[4];
  EXPECT_EQ(key.kind, Gesture::Kind::Key);
  EXPECT_EQ(key.key, KeyCode::Escape);
  EXPECT_EQ(key.line, 7);

  // Text without a gesture is a success with an empty list, which callers can tell from a refusal.
  auto empty = ParseGestures("# nothing\n\n   \n", &error);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// A refused text gives a false result and an error naming the line. Two rows look alike but
// differ: 1e7 fits a float and fails the range check, while 1e40 does not fit one and is reported
// as not a number.
TEST(GestureFile, EachBadLineIsNamed) {
  struct Case {
    const char* text;
    // The start of the expected message; a row may leave out the rest, as the one with frame
    // 99999999999 does.
    const char* error;
  } cases[] = {
      {"frame 30 tapp 1 2", "line 1: unknown gesture \"tapp\""},
      {"# fine\nframe 1 tap 1 2\n\nframe 3 tap 1", "line 4: missing tap X Y"},
      {"tap 1 2", "line 1: a gesture line starts with \"frame N\", not \"tap\""},
      {"frame", "line 1: missing the frame"},
      {"frame 7", "line 1: missing the gesture"},
      {"frame 0 tap 1 2", "line 1: the frame must be a whole number from 1 to 1000000000, not \"0\""},
      {"frame 2.5 tap 1 2", "line 1: the frame must be a whole number from 1 to 1000000000, not \"2.5\""},
      {"frame 99999999999 tap 1 2", "line 1: the frame must be a whole number"},
      {"frame 1 tap 1 2 3", "line 1: unexpected \"3\" after the gesture"},
      {"frame 1 tap nan 2", "line 1: tap X Y must be a number, not \"nan\""},
      {"frame 1 tap 1 inf", "line 1: tap X Y must be a number, not \"inf\""},
      {"frame 1 tap 1x 2", "line 1: tap X Y must be a number, not \"1x\""},
      {"frame 1 tap 1e7 2", "line 1: tap X Y is out of range: 1e7"},
      {"frame 1 tap 1e40 2", "line 1: tap X Y must be a number, not \"1e40\""},
      {"frame 1 drag 0 0 10 10 0", "line 1: drag FRAMES must be a whole number from 1 to 100000, not \"0\""},
      {"frame 1 drag 0 0 10 10", "line 1: missing drag FRAMES"},
      {"frame 1 pinch 0 0 -1 10 5", "line 1: pinch FROM is out of range: -1"},
      {"frame 1 pinch 0 0 1 10 100001", "line 1: pinch FRAMES must be a whole number from 1 to 100000"},
      {"frame 1 longpress 5 5 0", "line 1: longpress SECONDS is out of range: 0"},
      {"frame 1 longpress 5 5 3601", "line 1: longpress SECONDS is out of range: 3601"},
      {"frame 1 key Esc", "line 1: unknown key \"Esc\""},
      {"frame 1 key", "line 1: missing key NAME"},
      {"frame 1 key Escape Return", "line 1: unexpected \"Return\" after the gesture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(ParseGestures(c.text, &error));
    // rfind with position 0 can match only at the very start, so this is a "starts with" test.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

// Gives a test a fresh engine and input and a folder of its own for gesture files.
class GestureFilePlay : public ::testing::Test {
 protected:
  void SetUp() override {
    // The frame numbers in the play test count from here: the first StepFrame after the reset is
    // frame 1.
    Engine::Reset();
    Input::Reset();
    // The process id keeps test programs that run at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("vd-gestures-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    Input::Reset();
    std::filesystem::remove_all(dir_);
  }
  // Writes the text under the test's folder and returns the full path. Binary mode keeps line ends
  // and the byte count as given, and the unnamed stream is closed at the end of its statement, so
  // the file is complete before a caller opens the path.
  std::string Write(const std::string& name, const std::string& text) {
    auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  std::filesystem::path dir_;
};

// The file lists frame 3, then 2, then 3 again, so a player that took the lines in file order
// would give Escape too late.
TEST_F(GestureFilePlay, GesturesStartAtTheirFramesInAnyOrder) {
  InputInjector injector;
  ScopedLogCapture log;
  ASSERT_TRUE(LoadGestureFile(Write("play.txt", "frame 3 tap 10 20\nframe 2 key Escape\nframe 3 key Return\n"), injector));
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    Engine::Get().StepFrame(0.02f);
    std::string s = std::to_string(Time::frameCount()) + ":";
    // GetKeyDown is true just in the frame of the press, which is why "return" does not show again
    // in frame 4.
    if (Input::GetKeyDown(KeyCode::Escape)) s += " escape";
    if (Input::GetKeyDown(KeyCode::Return)) s += " return";
    for (int t = 0; t < Input::touchCount(); ++t)
      s += Input::GetTouch(t).phase == TouchPhase::Began ? " began" : " other";
    seen.push_back(s);
  }
  // Frame 1 is empty, Escape comes at 2, Return and the start of the tap share 3, and at 4 the
  // tap's touch is still listed in a later phase.
  EXPECT_EQ(seen, (std::vector<std::string>{"1:", "2: escape", "3: return began", "4: other"}));
  EXPECT_EQ(injector.pending(), 0u);
}

TEST_F(GestureFilePlay, UnreadableOrBadFilesAreRefusedWithOneLine) {
  // One byte over the limit, and all of it a comment, so its size is the one reason to refuse it.
  std::string big(kMaxGestureFileBytes + 1, '#');
  struct Case {
    const char* what;
    std::string path;
    // A part of the log line, not its start: the path, which differs from run to run, stands
    // before or after it.
    const char* line;
  } cases[] = {
      {"missing", (dir_ / "none.txt").string(), "[Input] cannot read the gesture file "},
      {"a folder", dir_.string(), "[Input] cannot read the gesture file "},
      {"bad line", Write("bad.txt", "frame 1 tap 1 2\nframe 2 swipe 1 2\n"), ": line 2: unknown gesture \"swipe\""},
      {"too large", Write("big.txt", big), "is larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InputInjector injector;
    ScopedLogCapture log;
    EXPECT_FALSE(LoadGestureFile(c.path, injector));
    auto errors = log->Texts(LogLevel::Error);
    // One refusal gives one error line; the ASSERT also guards errors[0] below.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(c.line), std::string::npos) << errors[0];
    // The first line of bad.txt is a good tap, so adding gestures while still reading would leave
    // one pending here.
    EXPECT_EQ(injector.pending(), 0u) << "nothing of a refused file is played";
  }
}

// The content folder does not exist, so the exit code tells how far the start-up came: 2 for
// stopping at the gesture file, 1 for getting past it to the content.
TEST_F(GestureFilePlay, TheClientRefusesABadGestureFileWithExitTwoBeforeAnythingElse) {
  vd::app::Options options;
  options.content = (dir_ / "no-content").string();
  options.data = (dir_ / "data").string();
  options.run.frames = 1;
  {
    // The capture ends with this block, so what the second run logs about the missing content is
    // not counted.
    ScopedLogCapture log;
    options.gestures = Write("bad.txt", "# demo\nframe 30 tap 360\n");
    EXPECT_EQ(vd::app::RunClient(options), 2);
    auto errors = log->Texts(LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("bad.txt: line 2: missing tap X Y"), std::string::npos) << errors[0];
  }
  options.gestures = Write("good.txt", "frame 30 tap 360 640\n");
  EXPECT_EQ(vd::app::RunClient(options), 1) << "a good file lets the start-up go on to the content folder";
}

}  // namespace
