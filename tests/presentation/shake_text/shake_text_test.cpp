// The shaking wave over a rich-text label: when each character moves, how it moves, markup units
// beyond the characters, and labels with nothing to shake.
#include "presentation/shake_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/fields.h"
#include "platform/core/log.h"
#include "platform/core/time.h"

using namespace vd;
using namespace vd::ui;

namespace {

constexpr float kDt = 1.0f / 128;  // exact in binary, so waits end on the frame they should

// Make must run first in a test: it lays the label out, keeps a copy of its vertices as rest, and
// only then adds the shaker. ScaleOf, TurnOf and AtRest compare the live mesh with that copy.
class ShakeTextTest : public ::testing::Test {
 protected:
  void SetUp() override { Engine::Reset(); }
  void TearDown() override { Engine::Reset(); }

  void Make(const std::string& text) {
    SceneObject* go = SceneObject::Create("title");
    label = go->AddComponent<RichText>();
    label->SetText(text);
    label->ForceMeshUpdate();
    // Copied after the forced layout, which fills meshInfo, and before DOShake can move a vertex;
    // taken later, the copy could hold a shaken pose.
    rest = label->textInfo().meshInfo[0].vertices;
    shake = go->AddComponent<ShakeText>();
  }
  // |vertex| / |rest| of the first vertex of character i (rotation keeps lengths).
  float ScaleOf(int i) const {
    // A character owns four consecutive vertices, so character 4 reads index 17. Lengths are
    // measured from the label's origin, and the rest vertex must not lie on it, or the ratio
    // divides by zero.
    const Vector3 v = label->textInfo().meshInfo[0].vertices[std::size_t(i) * 4 + 1];
    const Vector3 r = rest[std::size_t(i) * 4 + 1];
    return std::hypot(v.x, v.y) / std::hypot(r.x, r.y);
  }
  // The cross product of the vertex and its rest position: 0 when it only moved along its ray.
  float TurnOf(int i) const {
    const Vector3 v = label->textInfo().meshInfo[0].vertices[std::size_t(i) * 4 + 1];
    const Vector3 r = rest[std::size_t(i) * 4 + 1];
    return v.x * r.y - v.y * r.x;
  }
  // An exact comparison with no tolerance: a finished shake has to put back the very same floats.
  bool AtRest() const { return label->textInfo().meshInfo[0].vertices == rest; }

  RichText* label = nullptr;
  ShakeText* shake = nullptr;
  std::vector<Vector3> rest;
};

TEST_F(ShakeTextTest, CharactersPopOneAfterAnotherAndTheLastCallsBack) {
  Make("abcde");
  int calls = 0;
  float calledAt = -1, lastStart = -1, lastPeak = 0, lastPeakAt = -1;
  shake->DOShake([&] {
    ++calls;
    calledAt = Time::time();
  });
  // 120 frames of 1/128 s make 0.9375 s, enough to pass the expected end at 0.7 s and to catch a
  // second callback.
  for (int f = 0; f < 120; ++f) {
    Engine::Get().StepFrame(kDt);
    const float s = ScaleOf(4);
    // Latches the first frame in which the character has grown; the margin over 1 keeps rounding
    // in the length ratio from counting as a start.
    if (lastStart < 0 && s > 1.0001f) lastStart = Time::time();
    if (s > lastPeak) {
      lastPeak = s;
      lastPeakAt = Time::time();
    }
  }
  // Starts are 0.1 s apart, so the character at index 4 begins at 4 x 0.1 = 0.4 s and, lasting 0.3
  // s, ends at 0.7 s. The tolerance of 0.03 is a little under four frames.
  EXPECT_NEAR(lastStart, 0.4f, 0.03f) << "the fifth character starts about 0.4 s in";
  EXPECT_NEAR(lastPeak, 1.35f, 0.01f);
  EXPECT_NEAR(lastPeakAt, 0.4f + 0.15f, 0.03f) << "at its largest halfway through";
  EXPECT_EQ(calls, 1);
  EXPECT_NEAR(calledAt, 0.7f, 0.04f) << "the callback when the last one ends";
  EXPECT_TRUE(AtRest());
}

TEST_F(ShakeTextTest, AnAngleOfZeroPopsWithoutTurning) {
  struct Case {
    float angle;
    bool turns;
  };
  for (const Case& c : {Case{5, true}, Case{0, false}}) {
    SCOPED_TRACE(c.angle);
    Engine::Reset();
    // Replaces label, shake and rest, so each case measures its own objects.
    Make("ab");
    shake->shakeAngle = c.angle;
    shake->DOShake(nullptr);
    float most = 0;
    // 60 frames are about 0.47 s; the second character runs from 0.1 to 0.4 s, so both are back at
    // rest by the end.
    for (int f = 0; f < 60; ++f) {
      Engine::Get().StepFrame(kDt);
      // Absolute values are summed so that two characters turning opposite ways cannot cancel out.
      most = std::max(most, std::fabs(TurnOf(0)) + std::fabs(TurnOf(1)));
    }
    EXPECT_EQ(most > 1e-3f, c.turns) << most;
    EXPECT_TRUE(AtRest());
  }
}

// Markup counts in the units: routines past the characters move nothing, and the callback waits
// for the last unit's routine.
TEST_F(ShakeTextTest, MarkupUnitsBeyondTheCharactersMoveNothingAndKeepTheirTime) {
  Make("<b>ab</b>");  // 2 characters, 9 units
  ASSERT_EQ(label->textInfo().characterCount(), 2);
  int calls = 0;
  float calledAt = -1;
  shake->DOShake([&] {
    ++calls;
    calledAt = Time::time();
  });
  for (int f = 0; f < 200; ++f) Engine::Get().StepFrame(kDt);
  EXPECT_EQ(calls, 1);
  // The ninth unit starts at 8 x 0.1 = 0.8 s and runs 0.3 s. Counting only the two characters
  // would give 0.4 s.
  EXPECT_NEAR(calledAt, 0.8f + 0.3f, 0.05f);
  EXPECT_EQ(label->textInfo().meshInfo[0].vertexCount(), 8);
  EXPECT_TRUE(AtRest());
}

TEST_F(ShakeTextTest, NothingToShakeDoesNothing) {
  struct Case {
    const char* name;
    bool label;
    const char* text;
    bool laidOut;
  };
  const Case cases[] = {
      {"no label", false, "", false},
      {"an empty text", true, "", true},
      {"a label never laid out", true, "abc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine::Reset();
    SceneObject* go = SceneObject::Create("x");
    if (c.label) {
      auto* l = go->AddComponent<RichText>();
      l->SetText(c.text);
      if (c.laidOut) l->ForceMeshUpdate();
    }
    auto* s = go->AddComponent<ShakeText>();
    // Counted just before DOShake, so the check after it shows that no routine was started at all,
    // not merely that one ended early.
    const std::size_t before = Engine::Get().RoutineCount();
    int calls = 0;
    s->DOShake([&] { ++calls; });
    EXPECT_EQ(Engine::Get().RoutineCount(), before);
    for (int f = 0; f < 100; ++f) Engine::Get().StepFrame(kDt);
    EXPECT_EQ(calls, 0);
  }
}

// 1e300 is a valid JSON double but lies beyond the range of float, so it becomes infinite on
// conversion. Such a field keeps its default and logs one line, while the finite fields beside it
// are still taken.
TEST_F(ShakeTextTest, SceneFieldsThatAreNotFiniteKeepTheirDefaults) {
  ComponentTypes::Register<ShakeText>("vd.UI.ShakeText");
  ScopedLogCapture log;
  SceneObject* go = SceneObject::Create("banner");
  auto* s = static_cast<ShakeText*>(ComponentTypes::Create(
      "vd.UI.ShakeText", *go,
      nlohmann::json::parse(R"({"shakeAngle": 12, "shakeDuration": 1e300, "scaleAmount": -1e300, "delayBetweenChars": 0.5})")));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->shakeAngle, 12);
  EXPECT_EQ(s->shakeDuration, 0.3f);
  EXPECT_EQ(s->scaleAmount, 1.35f);
  EXPECT_EQ(s->delayBetweenChars, 0.5f);
  EXPECT_EQ(log->Count("[ShakeText] banner: \"shakeDuration\""), 1u);
  EXPECT_EQ(log->Count("[ShakeText] banner: \"scaleAmount\""), 1u);
}

}  // namespace
