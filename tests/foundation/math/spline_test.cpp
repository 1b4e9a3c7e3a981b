// The interpolating cubic B-spline and the jittered Halton points.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "foundation/bspline.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene.h"

namespace {

using ZV::Math::BSpline;
using ZV::Math::HaltonSequence;
using vd::Vector2;
using vd::Vector3;

// The tolerance holds for each component by itself, not for the distance. The text names the case,
// because a failure is reported from inside this helper and not from the loop that called it.
void ExpectNear(Vector3 a, Vector3 b, float tol, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
  EXPECT_NEAR(a.z, b.z, tol) << what;
}

struct PointSet {
  const char* name;
  std::vector<Vector3> points;
};

// The tests pick sets by index as well as looping over them, so new sets belong at the end. The
// "closed" set repeats its first point as its last, which is what makes the list closed.
const std::vector<PointSet>& Sets() {
  static const std::vector<PointSet> sets = {
      {"three", {{0, 0, 0}, {1, 2, 0}, {3, 1, 0}}},
      {"four", {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {4, 0, 0}}},
      {"uneven 3-D", {{0, 0, 0}, {0.1f, 0, 0}, {2, 3, -1}, {2.5f, 3, -1}, {5, -2, 4}, {6, 0, 0}}},
      {"closed", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 0}}},
  };
  return sets;
}

}  // namespace

TEST(BSpline, BuildsOnlyFromThreeOrMoreFinitePointsThatSpanALength) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<Vector3> points;
    bool built;
  } cases[] = {
      {"none", {}, false},
      {"two", {{0, 0, 0}, {1, 0, 0}}, false},
      {"a NaN", {{0, 0, 0}, {nan, 0, 0}, {2, 0, 0}}, false},
      {"an infinity", {{0, 0, 0}, {1, 0, 0}, {2, inf, 0}}, false},
      {"all the same", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, false},
      {"three", {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, true},
  };
  for (const auto& c : cases) {
    // The earlier curve has four data points and so six control points. A successful build from
    // three points leaves five, so the counts below also show that the old curve was replaced.
    BSpline s(Sets()[1].points);  // a curve built before
    const auto knots = s.Knots();
    const auto controls = s.ControlPoints();
    vd::ScopedLogCapture log;
    EXPECT_EQ(s.GenerateInterpolationCurve(c.points), c.built) << c.name;
    if (c.built) {
      EXPECT_EQ(s.CtrlNumber(), 5) << c.name;
      EXPECT_EQ(s.ControlPoints().size(), 5u) << c.name;
      // For n data points there are n + 2 control points and n + 6 knots, here 5 and 9.
      EXPECT_EQ(s.Knots().size(), 9u) << c.name;
    } else {
      EXPECT_EQ(s.Knots(), knots) << c.name << ": nothing is changed";
      EXPECT_EQ(s.ControlPoints(), controls) << c.name;
      // Evaluations of the kept curve stay finite.
      const Vector3 p = s.ComputePosition(0.5f);
      EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << c.name;
    }
    const size_t lines = log->Texts(vd::LogLevel::Error).size();
    // Too few points are refused without a message. A list that is long enough but holds a NaN or
    // an infinity, or has no length, is refused with exactly one error line.
    const bool refusedBadPoints = !c.built && c.points.size() >= 3;
    EXPECT_EQ(lines, refusedBadPoints ? 1u : 0u) << c.name;
  }
}

TEST(BSpline, PassesThroughEveryDataPointAndClampsItsParameter) {
  for (const auto& set : Sets()) {
    BSpline s(set.points);
    const auto& Q = set.points;
    ASSERT_EQ(s.CtrlNumber(), int(Q.size()) + 2) << set.name;
    ASSERT_EQ(s.Knots().size(), Q.size() + 6) << set.name;
    // These are the parameters at which the curve has to meet its data points. They are spaced by
    // the distance between the points, so the short first step of the uneven set gets a short
    // interval.
    const auto t = BSpline::ChordalParam(Q);
    for (size_t k = 0; k < Q.size(); ++k) {
      ExpectNear(s.ComputePosition(t[k]), Q[k], 1e-4f, std::string(set.name) + " point " + std::to_string(k));
    }
    // Compared exactly, since a parameter outside 0 to 1 is clamped before the evaluation and both
    // calls then do the same arithmetic.
    EXPECT_EQ(s.ComputePosition(-1.0f), s.ComputePosition(0.0f)) << set.name;
    EXPECT_EQ(s.ComputePosition(2.0f), s.ComputePosition(1.0f)) << set.name;
    ExpectNear(s.ComputePosition(2.0f), Q.back(), 1e-6f, set.name);
  }
}

TEST(BSpline, AClosedListGetsTheSameTangentDirectionAtBothEnds) {
  BSpline s(Sets()[3].points);
  const auto& P = s.ControlPoints();
  // A curve whose end knots are repeated four times leaves its first control point towards the
  // second and arrives at the last from the one before it, so these two legs give the end
  // tangents.
  const Vector3 start = (P[1] - P[0]).normalized();
  const Vector3 end = (P[P.size() - 1] - P[P.size() - 2]).normalized();
  ExpectNear(start, end, 1e-5f, "closed");
  // An open list's ends point their own ways.
  BSpline open(Sets()[0].points);
  const auto& O = open.ControlPoints();
  // Three data points give five control points, so indices 3 and 4 are the last leg.
  EXPECT_GT(((O[1] - O[0]).normalized() - (O[4] - O[3]).normalized()).magnitude(), 0.1f);
}

// The evaluation puts a parameter equal to an inner knot into the interval that ends there; the
// knot-span search into the one that starts there.
TEST(BSpline, TheTwoSpanRulesAtAnInnerKnot) {
  BSpline s(Sets()[2].points);  // knots 0 0 0 0 t1 t2 t3 t4 1 1 1 1
  const auto& knots = s.Knots();
  // Take knots[5]: the evaluation uses interval 4, from knots[4] to knots[5], and the search gives
  // span 5, from knots[5] to knots[6]. Between two knots both agree. At the ends both stay on an
  // interval with a length: 3 for u = 0, past the repeated zeros, and 7 for u = 1, before the
  // repeated ones.
  struct Case {
    float u;
    int interval, span;
  } cases[] = {
      {0.0f, 3, 3}, {knots[4], 3, 4}, {knots[5], 4, 5}, {knots[7], 6, 7}, {1.0f, 7, 7},
      {(knots[5] + knots[6]) / 2, 5, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s.GetIntervalIndex(c.u), c.interval) << c.u;
    EXPECT_EQ(s.FindSpan(c.u), c.span) << c.u;
  }
  // The basis values at a knot sum to one.
  std::array<float, 4> b{};
  s.BasisFuns(knots[5], b);
  EXPECT_NEAR(b[0] + b[1] + b[2] + b[3], 1.0f, 1e-6f);
  // The fourth basis function begins at this knot and is still exactly 0 there. This shows that
  // the basis follows the span rule; in the interval that ends here, the first function would be
  // the one to vanish.
  EXPECT_EQ(b[3], 0.0f);
}

TEST(BSpline, LengthOfAStraightLineIsItsLength) {
  BSpline s({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
  EXPECT_NEAR(s.Length(), 3.0f, 1e-4f);
  // A second request must give the identical number, so nothing may be added up from one call to
  // the next.
  EXPECT_EQ(s.Length(), s.Length());
}

TEST(BSpline, PlacementTakesTheFastPathNearTheLastOneAndNeverADegenerateRotation) {
  vd::Engine::Reset();
  vd::Transform* target = vd::SceneObject::Create("Target")->transform();
  struct Case {
    const char* name;
    std::vector<Vector3> points;
    // Two of the cases put base1 parallel to the curve, with and against its direction. A cross
    // product of the two is zero there, and a rotation built from it would not have unit length.
    Vector3 base1;
  } cases[] = {
      {"base1 square to the curve", {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}}, {0, 0, 1}},
      {"base1 along a straight curve", {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}}, {0, 0, 1}},
      {"base1 against a straight curve", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {-1, 0, 0}},
  };
  for (const auto& c : cases) {
    BSpline s(c.points);
    // The return value tells which path was taken: false for a full computation, true for the
    // cached line. A new curve has nothing cached, so the first call is a full one even though the
    // last argument does not force it.
    EXPECT_FALSE(s.ComputPositionInTangentPlane(0.50f, 0.2f, 0.1f, false, target, c.base1, false)) << c.name;
    const vd::Quaternion q = target->rotation();
    const float norm = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    EXPECT_NEAR(norm, 1.0f, 1e-4f) << c.name;
    // A central difference over the curve's own positions gives a tangent that does not depend on
    // the placement code under test.
    const Vector3 tangent = (s.ComputePosition(0.55f) - s.ComputePosition(0.45f)).normalized();
    ExpectNear(q * Vector3::forward(), tangent, 1e-3f, c.name);
    const Vector3 placed = target->position();
    // The two offsets are at right angles to each other, so the object ends up sqrt(0.04 + 0.01),
    // about 0.224, away from the curve.
    EXPECT_NEAR(Vector3::Distance(placed, s.ComputePosition(0.5f)), std::sqrt(0.2f * 0.2f + 0.1f * 0.1f), 1e-3f)
        << c.name;

    // The reverse placement faces the other way.
    EXPECT_FALSE(s.ComputPositionInTangentPlane(0.50f, 0, 0, true, target, c.base1, true)) << c.name;
    ExpectNear(target->rotation() * Vector3::forward(), -tangent, 1e-3f, c.name);

    // Within 0.05 of the last full computation: the cached line between its two ends.
    EXPECT_TRUE(s.ComputPositionInTangentPlane(0.52f, 0, 0, false, target, c.base1, false)) << c.name;
    ExpectNear(target->position(), s.ComputePosition(0.52f), 0.05f, c.name);
    // The last argument forces a full computation at a parameter the cache would have served. That
    // moves the reference to 0.52, and 0.60 is then 0.08 away, beyond the 0.05 limit, so the next
    // call is a full one too.
    EXPECT_FALSE(s.ComputPositionInTangentPlane(0.52f, 0, 0, false, target, c.base1, true)) << c.name;
    EXPECT_FALSE(s.ComputPositionInTangentPlane(0.60f, 0, 0, false, target, c.base1, false)) << c.name;
  }
}

TEST(Halton, PointsJitterAroundTheHaltonPointsAndRestartEverySixtyFourCalls) {
  HaltonSequence h(7);
  struct Case {
    Vector2 centre;
    float jx, jy;
  } cases[] = {
      {{0.5f, 1.0f / 3}, 0.25f, 1.0f / 3},
      {{0.25f, 2.0f / 3}, 0.125f, 1.0f / 3},
      {{0.75f, 1.0f / 9}, 0.25f, 1.0f / 9},
      {{0.125f, 4.0f / 9}, 0.0625f, 1.0f / 3},
  };
  for (const auto& c : cases) {
    const Vector2 p = h.Increment();
    // m_CurrentPos keeps the plain Halton point, in base 2 for x and base 3 for y, while the
    // returned point has the jitter added. The bounds stay within the unit square: 0.75 + 0.25 and
    // 2/3 + 1/3 reach exactly 1.
    EXPECT_NEAR(h.m_CurrentPos.x, c.centre.x, 1e-6f);
    EXPECT_NEAR(h.m_CurrentPos.y, c.centre.y, 1e-6f);
    EXPECT_LE(std::fabs(p.x - c.centre.x), c.jx + 1e-6f);
    EXPECT_LE(std::fabs(p.y - c.centre.y), c.jy + 1e-6f);
    EXPECT_TRUE(p.x >= 0 && p.x <= 1 && p.y >= 0 && p.y <= 1);
  }
  HaltonSequence fresh(7);
  for (int call = 1; call <= 63; ++call) fresh.Increment();
  EXPECT_EQ(fresh.m_Step, 63);
  fresh.Increment();  // the 64th call starts over
  EXPECT_EQ(fresh.m_Step, 0);
  EXPECT_NEAR(fresh.m_CurrentPos.x, 0.5f, 1e-6f);
  EXPECT_NEAR(fresh.m_CurrentPos.y, 1.0f / 3, 1e-6f);
  // Every later pass has 64 points.
  for (int call = 1; call <= 63; ++call) fresh.Increment();
  EXPECT_EQ(fresh.m_Step, 63);
  fresh.Increment();
  EXPECT_NEAR(fresh.m_CurrentPos.x, 0.5f, 1e-6f);
  fresh.Reset();
  EXPECT_EQ(fresh.m_Base2, 0u);
  EXPECT_EQ(fresh.m_Base3, 0u);
  EXPECT_EQ(fresh.m_CurrentPos, Vector2(0, 0));
}

TEST(BSplineHolder, ReadsItsControlPointsFromTheContent) {
  vd::Engine::Reset();
  auto* holder = vd::SceneObject::Create("Path")->AddComponent<ZV::Math::BSplineHolder>();
  const nlohmann::json fields = {{"controlPoints", {{1, 2, 3}, {4, 5, 6}, "not a point"}}};
  holder->ReadFields(vd::FieldReader(fields));
  // An entry that cannot be read as a point becomes the zero vector and keeps its place, so the
  // entries after it would not move up.
  EXPECT_EQ(holder->controlPoints, (std::vector<Vector3>{{1, 2, 3}, {4, 5, 6}, {0, 0, 0}}));
  holder->ReadFields(vd::FieldReader(nlohmann::json::object()));
  // A missing field empties the list; the points of the previous read are not kept.
  EXPECT_TRUE(holder->controlPoints.empty());
}
