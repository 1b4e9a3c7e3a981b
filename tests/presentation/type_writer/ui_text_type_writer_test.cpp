// The typewriter: what the label shows after each step, when the callback comes, speed, force
// finish, disable, and the background that follows the text's height.
#include "presentation/ui_text_type_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/yield_helper.h"
#include "platform/core/engine.h"
#include "platform/ui/rect_transform.h"
#include "platform/ui/ui.h"

using namespace vd;
using namespace vd::ui;

namespace {

// Types lines into a rich text label and compares the label's text, the callback count and the
// finished flag as engine frames pass. StartPlay shows the first step itself; each later step
// needs at least a frame, and the callback follows one more wait after the last step. The label
// holds the whole line from the start, with this marker after the typed part and again after each
// tag in the rest. The fixture puts label and writer on one object and counts the callbacks.
const std::string H = "<alpha=#00>";

// A label whose preferred height is 40 per line of its text ("<br>" breaks a line).
class FortyPerLine : public RichText {
 public:
  float GetPreferredHeight() override {
    // One line without a break, plus one per break: 80 for two lines, whatever font is in use.
    float lines = 1;
    for (std::size_t at = text().find("<br>"); at != std::string::npos; at = text().find("<br>", at + 1)) ++lines;
    return 40 * lines;
  }
};

class TypeWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Engine::Reset();
    ZV::Yield::YieldHelper::Clear();
    go = SceneObject::Create("dialogue");
    label = go->AddComponent<FortyPerLine>();
    writer = go->AddComponent<UITextTypeWriter>();
    writer->DisplayCallback = [this] { ++callbacks; };
  }
  void TearDown() override { Engine::Reset(); }

  static void Frame(float dt = 1.0f / 60) { Engine::Get().StepFrame(dt); }

  // The label's texts, one per step, until the callback (at most `limit` frames).
  std::vector<std::string> Steps(const std::string& line, int limit = 50) {
    std::vector<std::string> shown;
    writer->StartPlay(line);
    // The first step is shown by StartPlay, before any frame. An empty line has already called
    // back here, so the list stays empty and the loop, which reads its last entry, does not run.
    if (callbacks == 0) shown.push_back(label->text());
    for (int f = 0; f < limit && callbacks == 0; ++f) {
      Frame();
      if (callbacks == 0 && label->text() != shown.back()) shown.push_back(label->text());
    }
    return shown;
  }

  SceneObject* go = nullptr;
  RichText* label = nullptr;
  UITextTypeWriter* writer = nullptr;
  // Steps and framesToNextStep stop as soon as this is not 0, so it must be 0 before they are
  // used.
  int callbacks = 0;
};

TEST_F(TypeWriterTest, EachStepRevealsOneCharacterOrATagWithTheCharacterAfterIt) {
  struct Case {
    const char* line;
    std::vector<std::string> steps;
  };
  // For the coloured line the opening tag and h come first, then i, then the closing tag with the
  // exclamation mark: three steps for three characters.
  const Case cases[] = {
      {"ab", {"a" + H + "b", "ab" + H}},
      {"<color=#FF0000>hi</color>!",
       {"<color=#FF0000>h" + H + "i</color>" + H + "!", "<color=#FF0000>hi" + H + "</color>" + H + "!",
        "<color=#FF0000>hi</color>!" + H}},
      {"a<b", {"a" + H + "<b" + H, "a<b" + H}},  // an unclosed '<' runs to the end
      {"<b><i>x</i></b>y",
       {"<b><i>x" + H + "</i>" + H + "</b>" + H + "y", "<b><i>x</i></b>y" + H}},  // adjacent tags go together
      {"a<br>", {"a" + H + "<br>" + H, "a<br>" + H}},  // a tag at the end has no character after it
      {"中文", {"中" + H + "文", "中文" + H}},        // never half a character
  };
  writer->Speed(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    callbacks = 0;
    EXPECT_EQ(Steps(c.line), c.steps);
    EXPECT_EQ(callbacks, 1);
    EXPECT_TRUE(writer->IsDisplayFinished());
    // The index counts bytes, so the Chinese line, two characters in UTF-8, ends at 6.
    EXPECT_EQ(writer->strIndex, int(std::string(c.line).size()));
  }
}

TEST_F(TypeWriterTest, TheCallbackComesAfterTheLastWaitAndAnEmptyLineCallsAtOnce) {
  writer->Speed(0);
  writer->StartPlay("ab");
  EXPECT_FALSE(writer->IsDisplayFinished());
  Frame();
  EXPECT_EQ(label->text(), "ab" + H);
  EXPECT_EQ(callbacks, 0) << "not before the last step's wait";
  EXPECT_FALSE(writer->IsDisplayFinished());
  Frame();
  EXPECT_EQ(callbacks, 1);
  EXPECT_TRUE(writer->IsDisplayFinished());

  writer->StartPlay("");
  EXPECT_EQ(callbacks, 2);
  EXPECT_TRUE(writer->IsDisplayFinished());
  writer->FinishDisplay();
  EXPECT_TRUE(writer->IsDisplayFinished());
  EXPECT_EQ(label->text(), "");
}

TEST_F(TypeWriterTest, SpeedUpMakesTheRemainingStepsOneFrameApartAndLasts) {
  writer->Speed(0.1f);
  writer->StartPlay("abcdefgh");
  auto framesToNextStep = [&] {
    const std::string before = label->text();
    for (int f = 1; f <= 20; ++f) {
      Frame(0.02f);
      if (label->text() != before || callbacks) return f;
    }
    return 0;
  };
  // A pause of 0.1 s at 0.02 s per frame takes at least 5 frames.
  EXPECT_GE(framesToNextStep(), 5);
  EXPECT_GE(framesToNextStep(), 5);
  writer->SpeedUpDisplay();
  framesToNextStep();  // the wait already running keeps its length
  EXPECT_EQ(framesToNextStep(), 1);
  EXPECT_EQ(framesToNextStep(), 1);
  // A new text keeps the speed.
  writer->StartPlay("xyz");
  EXPECT_EQ(framesToNextStep(), 1);
  EXPECT_EQ(framesToNextStep(), 1);
  writer->Speed(0.1f);
  writer->StartPlay("xyz");
  EXPECT_GE(framesToNextStep(), 5);
}

TEST_F(TypeWriterTest, ForceFinishShowsTheLineAndDisableStopsTheTyping) {
  writer->Speed(0);
  writer->StartPlay("<b>hello</b>");
  Frame();
  writer->ForceFinish();
  EXPECT_EQ(label->text(), "<b>hello</b>");
  EXPECT_EQ(callbacks, 1);
  EXPECT_TRUE(writer->IsDisplayFinished());
  // Three letters were still to come, so 20 frames would be enough for a surviving typing to
  // finish and call back again.
  for (int f = 0; f < 20; ++f) Frame();
  EXPECT_EQ(callbacks, 1) << "the stopped typing calls nothing more";
  EXPECT_EQ(label->text(), "<b>hello</b>");

  writer->StartPlay("hello");
  Frame();
  const std::string typed = label->text();
  const int32_t index = writer->strIndex;
  writer->set_enabled(false);
  for (int f = 0; f < 5; ++f) Frame();
  writer->set_enabled(true);
  for (int f = 0; f < 5; ++f) Frame();
  EXPECT_EQ(label->text(), typed) << "not resumed";
  EXPECT_EQ(writer->strIndex, index);
  // A typing cut off by disabling counts as unfinished and does not call back.
  EXPECT_FALSE(writer->IsDisplayFinished());
  EXPECT_EQ(callbacks, 1);
}

TEST_F(TypeWriterTest, AVariableBackgroundFollowsTheTextHeight) {
  SceneObject* bgObject = SceneObject::Create("bg");
  auto* bg = bgObject->AddComponent<Image>();
  RectTransform::Of(bgObject)->SetSizeDelta({200, 50});
  writer->Speed(0);
  writer->SetInfoBg(bg, true);
  writer->StartPlay("ab");
  // The height is the text's plus 90, set by StartPlay before any frame: 40 + 90 = 130 here and 80
  // + 90 = 170 for the two lines below.
  EXPECT_EQ(RectTransform::Of(bgObject)->sizeDelta(), (Vector2{200, 130}));
  EXPECT_EQ(writer->CurrentTextHeight, 40);
  Frame();
  Frame();
  writer->StartPlay("a<br>b");
  EXPECT_EQ(RectTransform::Of(bgObject)->sizeDelta(), (Vector2{200, 170})) << "the recorded width stays";
  // Still the size found by SetInfoBg, not one of the sizes set since.
  EXPECT_EQ(writer->oldInfoBgSize, (Vector2{200, 50}));

  writer->SetInfoBg(bg, false);
  EXPECT_EQ(writer->CurrentTextHeight, 0);
  // Three lines would give 120 + 90 = 210 if the background were still attached.
  writer->StartPlay("a<br>b<br>c");
  EXPECT_EQ(RectTransform::Of(bgObject)->sizeDelta(), (Vector2{200, 170})) << "no background any more";
}

// Starts a text from its per-frame hook, once.
class StartsInUpdate : public Component {
 public:
  UITextTypeWriter* writer = nullptr;
  void Update() override {
    // StartPlay runs inside StepFrame here, so a wait of no length could end in the same frame and
    // show two steps at once.
    if (writer) writer->StartPlay("abc");
    writer = nullptr;
  }
};

TEST_F(TypeWriterTest, APauseOfNoTimeWaitsOneFrameEvenWhenStartedInsideAFrame) {
  // Zero, shorter than a frame of 1/60 s, negative and not a number: each has to wait exactly one
  // frame.
  for (float pause : {0.0f, 0.004f, -1.0f, std::nanf("")}) {
    SCOPED_TRACE(pause);
    writer->Speed(pause);
    auto* starter = go->AddComponent<StartsInUpdate>();
    starter->writer = writer;
    Frame();
    EXPECT_EQ(label->text(), "a" + H + "bc") << "one step in the frame that started it";
    Frame();
    EXPECT_EQ(label->text(), "ab" + H + "c");
    Object::Destroy(starter);
  }
}

TEST(TypeWriterNoLabel, OperationsThatNeedTheLabelThrow) {
  Engine::Reset();
  SceneObject* go = SceneObject::Create("bare");
  auto* writer = go->AddComponent<UITextTypeWriter>();
  EXPECT_EQ(writer->CurrentText(), nullptr);
  EXPECT_THROW(writer->StartPlay("x"), std::logic_error);
  // The failed start must not leave the writer marked as typing.
  EXPECT_TRUE(writer->IsDisplayFinished());
  Engine::Reset();
}

}  // namespace
