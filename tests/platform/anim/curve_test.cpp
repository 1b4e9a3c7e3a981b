/*
 * Checks curve evaluation, the validation of keys and the JSON form. Curves are built straight
 * from keys or from JSON and then sampled, with expected values worked out by hand or by
 * HermiteSegment. Bad input has to end as an empty curve that evaluates to 0 and logs a single
 * line, which the tests count by attaching a capture sink around the construction.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/anim/curve.h"
#include "platform/core/log.h"

using namespace vd;
using namespace vd::anim;

namespace {

// 0 at t=1, 10 at t=3, 4 at t=4; flat tangents.
std::vector<Keyframe> ThreeKeys() { return {{1, 0, 0, 0}, {3, 10, 0, 0}, {4, 4, 0, 0}}; }

// Key fields are ordered time, value, in tangent, out tangent. The two wraps apply before the
// first key and after the last.
struct EvalCase {
  const char* name;
  std::vector<Keyframe> keys;
  CurveWrap pre, post;
  float time;
  float expected;
};

TEST(CurveTest, EvaluatesTable) {
  const float inf = INFINITY;
  // Wrapped times fold back into the key span 1..4, which is 3 long. Loop at 8: offset 7 mod 3 =
  // 1, so it reads t=2, halfway from 0 to 10, giving 5. Ping-pong at 5: offset 4 mirrors to 6 - 4
  // = 2, so it reads t=3, giving 10. Ping-pong at 8: a full lap is 6 long, 7 mod 6 = 1, so it
  // reads t=2 going forwards again.
  std::vector<EvalCase> cases = {
      {"empty is 0", {}, CurveWrap::Clamp, CurveWrap::Clamp, 5, 0},
      {"one key anywhere", {{2, 7, 0, 0}}, CurveWrap::Loop, CurveWrap::PingPong, -30, 7},
      {"at a key", ThreeKeys(), CurveWrap::Clamp, CurveWrap::Clamp, 3, 10},
      {"flat tangents midpoint", ThreeKeys(), CurveWrap::Clamp, CurveWrap::Clamp, 2, 5},
      {"linear tangents", {{0, 0, 1, 1}, {2, 2, 1, 1}}, CurveWrap::Clamp, CurveWrap::Clamp, 0.5f, 0.5f},
      // Hermite with a slope 2 start and flat end at s = 0.5: 0.5*0 + 0.125*2*2 + 0.5*1 - 0.125*2*0.
      {"tangent shapes", {{0, 0, 0, 2}, {2, 1, 0, 0}}, CurveWrap::Clamp, CurveWrap::Clamp, 1, 1.0f},
      {"stepped out tangent holds", {{0, 1, 0, inf}, {1, 5, 0, 0}}, CurveWrap::Clamp, CurveWrap::Clamp, 0.99f, 1},
      {"stepped in tangent holds", {{0, 1, 0, 0}, {1, 5, -inf, 0}}, CurveWrap::Clamp, CurveWrap::Clamp, 0.5f, 1},
      {"stepped reaches next key", {{0, 1, 0, inf}, {1, 5, 0, 0}}, CurveWrap::Clamp, CurveWrap::Clamp, 1, 5},
      {"clamp before", ThreeKeys(), CurveWrap::Clamp, CurveWrap::Clamp, -100, 0},
      {"clamp after", ThreeKeys(), CurveWrap::Clamp, CurveWrap::Clamp, 100, 4},
      {"loop after", ThreeKeys(), CurveWrap::Clamp, CurveWrap::Loop, 4 + 3 + 1, 5},
      {"loop before", ThreeKeys(), CurveWrap::Loop, CurveWrap::Clamp, 1 - 3 + 1, 5},
      {"ping-pong after comes back", ThreeKeys(), CurveWrap::Clamp, CurveWrap::PingPong, 4 + 1, 10},
      {"ping-pong before mirrors", ThreeKeys(), CurveWrap::PingPong, CurveWrap::Clamp, 1 - 1, 5},
      {"ping-pong second lap forwards", ThreeKeys(), CurveWrap::Clamp, CurveWrap::PingPong, 1 + 6 + 1, 5},
      {"NaN time is first key", ThreeKeys(), CurveWrap::Loop, CurveWrap::Loop, NAN, 0},
      {"infinite time is first key", ThreeKeys(), CurveWrap::Loop, CurveWrap::Loop, inf, 0},
  };
  for (const auto& c : cases) {
    Curve curve(c.keys, c.pre, c.post);
    EXPECT_NEAR(curve.Evaluate(c.time), c.expected, 1e-4f) << c.name;
  }
}

// The cached segment must never hide a jump backwards or across several segments.
TEST(CurveTest, CachedSegmentFollowsAnyOrderOfTimes) {
  std::vector<Keyframe> keys;
  for (int i = 0; i < 16; ++i) keys.push_back({float(i), float(i * i % 7), float(i % 3) - 1, float(i % 5) - 2});
  Curve curve(keys);
  // One curve serves all these times, so each lookup starts from the segment the previous one
  // left: small steps, a jump from 1.5 to 14.9, then back to 0.05.
  const float times[] = {0.1f, 0.2f, 1.5f, 14.9f, 0.05f, 7.5f, 7.6f, 8.2f, 3.3f, 15.0f, 0.0f, 9.99f};
  for (float t : times) {
    // Sixteen keys make segments 0 to 14. The time 15.0 is the last key itself, so its index is
    // held at 14 and the segment is read at its end.
    size_t i = std::min<size_t>(size_t(t), 14);
    EXPECT_NEAR(curve.Evaluate(t), HermiteSegment(keys[i], keys[i + 1], t), 1e-4f) << t;
  }
}

TEST(CurveTest, BadKeysReadAsEmptyWithOneErrorLine) {
  struct Bad {
    const char* name;
    std::vector<Keyframe> keys;
  } cases[] = {
      {"out of order", {{1, 0, 0, 0}, {0, 1, 0, 0}}},
      {"same time twice", {{1, 0, 0, 0}, {1, 1, 0, 0}}},
      {"NaN value", {{0, NAN, 0, 0}, {1, 1, 0, 0}}},
      {"infinite time", {{0, 0, 0, 0}, {INFINITY, 1, 0, 0}}},
      {"NaN tangent", {{0, 0, 0, NAN}, {1, 1, 0, 0}}},
      {"more keys than the cap", std::vector<Keyframe>(Curve::kMaxKeys + 1)},
  };
  for (auto& c : cases) {
    // Rising times give this row valid order, leaving the number of keys as the thing under test.
    if (c.keys.size() > Curve::kMaxKeys)
      for (size_t i = 0; i < c.keys.size(); ++i) c.keys[i].time = float(i);
    auto sink = std::make_shared<CaptureSink>();
    Log::AddSink(sink);
    Curve curve(c.keys);
    // The sink is removed before Evaluate runs, so the count below covers construction alone.
    Log::RemoveSink(sink);
    EXPECT_EQ(curve.length(), 0u) << c.name;
    EXPECT_EQ(curve.Evaluate(0.5f), 0.0f) << c.name;
    EXPECT_EQ(sink->Count("[Curve]"), 1u) << c.name;
  }
}

TEST(CurveTest, JsonFormRoundTripsAndRefusesBadForms) {
  auto j = nlohmann::json::parse(R"({"keys": [[0, 1, 0, "inf"], [2, 3, "-inf", 0.5]],
                                     "preWrap": "loop", "postWrap": "pingPong"})");
  EXPECT_EQ(CheckCurveJson(j), std::nullopt);
  Curve c = Curve::FromJson(j);
  ASSERT_EQ(c.length(), 2u);
  EXPECT_TRUE(std::isinf(c.keys()[0].outTangent));
  EXPECT_EQ(c.postWrap(), CurveWrap::PingPong);
  // The infinite tangents make the segment stepped, so t=1 still reads the first key's value 1 and
  // not a blend towards 3.
  EXPECT_EQ(c.Evaluate(1), 1);
  EXPECT_EQ(Curve::FromJson(c.ToJson()).ToJson(), c.ToJson());

  // "inf" is accepted as a tangent but not as a value, 1e300 does not fit a float, and an unknown
  // wrap name is refused even when there are no keys.
  const char* bad[] = {
      R"([1, 2])",
      R"({"keys": 3})",
      R"({"keys": [[0, 1, 0]]})",
      R"({"keys": [[0, "inf", 0, 0]]})",
      R"({"keys": [[2, 0, 0, 0], [1, 0, 0, 0]]})",
      R"({"keys": [[0, 1e300, 0, 0]]})",
      R"({"keys": [], "postWrap": "bounce"})",
  };
  for (const char* text : bad) {
    auto b = nlohmann::json::parse(text);
    // The checker returns a reason, while FromJson takes the same text, logs it and falls back to
    // an empty curve. Both have to agree on what is bad.
    EXPECT_NE(CheckCurveJson(b), std::nullopt) << text;
    auto sink = std::make_shared<CaptureSink>();
    Log::AddSink(sink);
    EXPECT_EQ(Curve::FromJson(b).length(), 0u) << text;
    Log::RemoveSink(sink);
    EXPECT_EQ(sink->Count("[Curve]"), 1u) << text;
  }
}

}  // namespace
