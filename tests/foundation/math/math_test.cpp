/*
 * Checks the geometry and lighting maths against values worked out by hand: point tests on
 * rectangles and diamonds, spherical harmonics of nine coefficients, and the mapping between
 * directions and latitude-longitude texture coordinates. Most tests run a table of inputs through
 * one function and compare within a small tolerance, or exactly where the result must not be
 * rounded. The harmonics tests build on one another: the basis is fixed at known directions first,
 * then the diffuse sum and the probe factors that are derived from it. The diffuse evaluation
 * leaves its basis values in a static array, which one test reads back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/coordinates_util.h"
#include "foundation/math_shapes.h"
#include "foundation/spherical_harmonics.h"
#include "platform/core/log.h"

namespace {

using namespace ZV::Math;
using vd::Vector2;
using vd::Vector3;

TEST(Shapes, RectangleHoldsItsBorder) {
  const Rectangle r({0, 0}, {10, 5}, "UIRoot/Panel/Button");
  struct Case {
    Vector2 p;
    bool inside;
  };
  // Points on the border count as inside, and a point 0.01 beyond any side does not. A NaN
  // coordinate must come out as outside; a test written as "not left of, not right of" would let
  // it in, because comparisons with NaN are false.
  const Case cases[] = {{{10, 5}, true},    {{0, 2}, true},   {{0, 0}, true},     {{5, 2.5f}, true},
                        {{10.01f, 2}, false}, {{-0.01f, 2}, false}, {{5, 5.01f}, false}, {{5, -0.01f}, false},
                        {{NAN, 2}, false},  {{5, NAN}, false}};
  for (const Case& c : cases) EXPECT_EQ(r.Contains(c.p), c.inside) << c.p.x << "," << c.p.y;
  EXPECT_EQ(r.targetPath, "UIRoot/Panel/Button");
}

TEST(Shapes, DiamondTakesItsCornersInConstructorOrder) {
  // Constructor order is top, right, bottom, left; the fields keep left, right, bottom, top.
  const Diamond d({0, 1}, {1, 0}, {0, -1}, {-1, 0}, "A/B");
  EXPECT_EQ(d.top, Vector2(0, 1));
  EXPECT_EQ(d.right, Vector2(1, 0));
  EXPECT_EQ(d.bottom, Vector2(0, -1));
  EXPECT_EQ(d.left, Vector2(-1, 0));
  struct Case {
    Vector2 p;
    bool inside;
  };
  // For this diamond the inside is |x| + |y| <= 1. So (0.5, 0.5) lies exactly on an edge and is
  // in, while (0.6, 0.6) sums to 1.2 and is out although it is within the bounding box.
  const Case cases[] = {{{0, 0}, true},       {{0.5f, 0.5f}, true},   {{-0.5f, -0.5f}, true}, {{0, 1}, true},
                        {{-1, 0}, true},      {{0.6f, 0.6f}, false},  {{-0.6f, 0.6f}, false}, {{0.6f, -0.6f}, false},
                        {{0, 1.01f}, false},  {{1.01f, 0}, false},    {{NAN, 0}, false}};
  for (const Case& c : cases) EXPECT_EQ(d.Contains(c.p), c.inside) << c.p.x << "," << c.p.y;
}

TEST(Shapes, SkewedDiamondIsTestedAgainstEachEdge) {
  // A quadrilateral that is no rhombus: every edge matters, not only the bounding box.
  const Diamond d({1, 4}, {5, 1}, {2, -2}, {-3, 0}, "");
  // Calling through the base class makes sure that the diamond's own test is the one that runs.
  const Shape& s = d;
  struct Case {
    Vector2 p;
    bool inside;
  };
  // (4, 3) is in the bounding box but beyond the top-right edge; (-2, -1.5) beyond bottom-left.
  const Case cases[] = {{{1, 1}, true}, {{4.5f, 1}, true}, {{4, 3}, false}, {{-2, -1.5f}, false}, {{-2.9f, 0}, true}};
  // At x = 4 the top-right edge is at y = 4 - 3 * 0.75 = 1.75, so y = 3 is above it. At x = -2 the
  // bottom-left edge is at y = -0.4, so y = -1.5 is below it.
  for (const Case& c : cases) EXPECT_EQ(s.Contains(c.p), c.inside) << c.p.x << "," << c.p.y;
}

TEST(SphericalHarmonicsTest, BasisAtTheAxes) {
  struct Case {
    Vector3 d;
    std::array<float, 9> want;
  };
  const float c0 = 0.2820947766f, c1 = 0.4886025190f, c6 = 0.3153915703f, c8 = 0.5462741852f;
  // Slots 1, 2 and 3 follow y, z and x in that order, not x, y, z. The last row mixes x and y:
  // slot 4 takes x * y = 0.48, slot 6 takes 3z² - 1 = -1 and slot 8 takes x² - y² = -0.28. Slots 5
  // and 7 stay 0 because no row combines z with another axis.
  const Case cases[] = {
      {{0, 1, 0}, {c0, c1, 0, 0, 0, 0, -c6, 0, -c8}},
      {{0, 0, 1}, {c0, 0, c1, 0, 0, 0, 2 * c6, 0, 0}},
      {{1, 0, 0}, {c0, 0, 0, c1, 0, 0, -c6, 0, c8}},
      {{0.6f, 0.8f, 0}, {c0, c1 * 0.8f, 0, c1 * 0.6f, 1.0925483704f * 0.48f, 0, -c6, 0, c8 * (0.36f - 0.64f)}},
  };
  for (const Case& c : cases) {
    std::array<float, 9> sh{};
    SphericalHarmonics::EvaluateL2(c.d, sh);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(sh[i], c.want[i], 1e-6f) << "slot " << i << " at " << c.d.x << "," << c.d.y << "," << c.d.z;
  }
}

TEST(SphericalHarmonicsTest, DiffuseOfAConstantIsTheSameEverywhere) {
  std::vector<Vector3> coff(9);
  coff[0] = {1, 1, 1};
  // These are unit vectors, and the last one matters beyond the loop: its y of 0.6 is what the
  // check of the static scratch array expects in slot 1.
  for (Vector3 d : {Vector3(0, 1, 0), Vector3(0, 0, -1), Vector3(0.6f, 0, 0.8f), Vector3(-0.48f, 0.6f, -0.64f)}) {
    vd::Color c = SphericalHarmonics::EvaluateDiffuseL2(d, coff);
    EXPECT_NEAR(c.r, 0.2820948f, 1e-6f);
    EXPECT_NEAR(c.g, 0.2820948f, 1e-6f);
    EXPECT_NEAR(c.b, 0.2820948f, 1e-6f);
  }
  // The scratch holds the basis of the last direction.
  EXPECT_NEAR(SphericalHarmonics::directionSh[1], 0.4886025190f * 0.6f, 1e-6f);
}

TEST(SphericalHarmonicsTest, DiffuseWeighsTheBandsPerChannel) {
  // Band 1 is weighted by 2π/3 and band 2 by π/4 before the division by π; channels stay apart.
  std::vector<Vector3> coff(9);
  coff[1] = {1, 0, 0};  // red: y
  coff[8] = {0, 2, 0};  // green: x² - y²
  coff[6] = {0, 0, 3};  // blue: 3z² - 1
  const Vector3 d(0, 1, 0);
  vd::Color c = SphericalHarmonics::EvaluateDiffuseL2(d, coff);
  // With y = 1 the red sum is 0.4886 * 2/3. Green is 2 * -0.5463 / 4 = -0.2731 and blue is 3 *
  // -0.3154 / 4 = -0.2365: negative light is returned as it is, not cut off at 0.
  EXPECT_NEAR(c.r, 0.4886025190f * 2.0943952f / 3.1415927f, 1e-6f);
  EXPECT_NEAR(c.g, 2 * -0.5462741852f * 0.7853982f / 3.1415927f, 1e-6f);
  EXPECT_NEAR(c.b, 3 * -0.3153915703f * 0.7853982f / 3.1415927f, 1e-6f);
}

TEST(SphericalHarmonicsTest, ProbeSlotsScaleEachCoefficient) {
  std::vector<Vector3> coff(9);
  // Red is constant, green is twice red and blue changes with the slot, so a mix-up of channels or
  // of slots changes the result.
  for (int i = 0; i < 9; ++i) coff[i] = {1.0f, 2.0f, float(-i)};
  // Each factor is the slot's basis constant times its band weight over π. Slot 1 gives 0.4886025
  // * 2/3 = 0.3257350, slot 4 gives 1.0925484 / 4 = 0.2731371 and slot 6 gives 0.3153916 / 4 =
  // 0.0788479.
  const float factor[9] = {0.2820947766f, 0.3257350028f, 0.3257350028f, 0.3257350028f, 0.2731370926f,
                           0.2731370926f, 0.0788478926f, 0.2731370926f, 0.1365685463f};
  AmbientProbe p = SphericalHarmonics::ConvertCoffToSH(coff);
  for (int i = 0; i < 9; ++i) {
    EXPECT_FLOAT_EQ(p.at(0, i), factor[i]) << i;
    EXPECT_FLOAT_EQ(p.at(1, i), 2 * factor[i]) << i;
    EXPECT_FLOAT_EQ(p.at(2, i), -i * factor[i]) << i;
  }
  std::vector<Vector3> only0(9);
  only0[0] = {1, 1, 1};
  p = SphericalHarmonics::ConvertCoffToSH(only0);
  // Compared exactly: a coefficient in slot 0 must leave the other eight slots at a true 0, with
  // nothing carried over between them.
  for (int ch = 0; ch < 3; ++ch)
    for (int i = 0; i < 9; ++i) EXPECT_EQ(p.at(ch, i), i == 0 ? 0.2820947766f : 0.0f) << ch << "," << i;
}

TEST(SphericalHarmonicsTest, CoefficientListsOfTheWrongLength) {
  struct Case {
    size_t count;
    size_t errors;
  };
  // Only a length of nine is accepted without a message. A shorter list leaves the slots it does
  // not reach at 0, and a longer one still fills the nine slots but is reported.
  const Case cases[] = {{0, 1}, {1, 1}, {8, 1}, {9, 0}, {12, 1}};
  for (const Case& c : cases) {
    vd::ScopedLogCapture log;
    std::vector<Vector3> coff(c.count, Vector3(1, 1, 1));
    AmbientProbe p = SphericalHarmonics::ConvertCoffToSH(coff);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(p.at(0, int(i)) != 0, i < c.count) << c.count << " slot " << i;
    vd::Color d = SphericalHarmonics::EvaluateDiffuseL2({0, 0, 1}, coff);
    EXPECT_TRUE(std::isfinite(d.r)) << c.count;
    // The factor 2 is there because the conversion and the diffuse evaluation each report the same
    // wrong list once.
    EXPECT_EQ(log->Count("[SphericalHarmonics]"), 2 * c.errors) << c.count;
  }
}

TEST(CoordinatesUtilTest, LatLongRoundTrip) {
  struct Case {
    Vector3 p;
    Vector2 uv;
  };
  // On the equator u runs from 0.25 at -x through 0.5 at -z to 0.75 at +x. The direction +z lies
  // on the seam where u wraps round, and the mapping is expected to give 1 there, not 0.
  const Case cases[] = {
      {{0, 0, -1}, {0.5f, 0.5f}},
      {{1, 0, 0}, {0.75f, 0.5f}},
      {{-1, 0, 0}, {0.25f, 0.5f}},
      {{0, 0, 1}, {1.0f, 0.5f}},
  };
  for (const Case& c : cases) {
    Vector2 uv = CoordinatesUtil::CartesianToLatLongTexcoord(c.p);
    EXPECT_NEAR(uv.x, c.uv.x, 1e-6f) << c.p.x << "," << c.p.y << "," << c.p.z;
    EXPECT_NEAR(uv.y, c.uv.y, 1e-6f) << c.p.x << "," << c.p.y << "," << c.p.z;
    // Starts from the table's coordinates instead of the computed ones, so that equal and opposite
    // errors in the two mappings cannot cancel out.
    Vector3 back = CoordinatesUtil::LatLongTexcoordToCartesian(c.uv);
    EXPECT_NEAR(back.x, c.p.x, 1e-6f);
    EXPECT_NEAR(back.y, c.p.y, 1e-6f);
    EXPECT_NEAR(back.z, c.p.z, 1e-6f);
  }
  // At the poles only v is defined.
  EXPECT_EQ(CoordinatesUtil::CartesianToLatLongTexcoord({0, 1, 0}).y, 0.0f);
  EXPECT_NEAR(CoordinatesUtil::CartesianToLatLongTexcoord({0, -1, 0}).y, 1.0f, 1e-6f);
  // A y a rounding step past 1 (as normalising can give) is the pole, not NaN.
  EXPECT_EQ(CoordinatesUtil::CartesianToLatLongTexcoord({0, std::nextafter(1.0f, 2.0f), 0}).y, 0.0f);
  EXPECT_NEAR(CoordinatesUtil::CartesianToLatLongTexcoord({0, std::nextafter(-1.0f, -2.0f), 0}).y, 1.0f, 1e-6f);
}

TEST(CoordinatesUtilTest, TexelAreaOverTheWholeSphereIsFourPi) {
  struct Case {
    Vector2 uv0, uv1;
    float want;
  };
  const float pi = 3.1415927f;
  // The result is a solid angle: the width in longitude times the difference of the cosines of the
  // polar angle. For the hemisphere v goes from 0.5 to 1, the cosine from 0 to -1, and 2π * 1 =
  // 2π. Swapped corners must not give a negative area.
  const Case cases[] = {
      {{0, 0}, {1, 1}, 4 * pi},
      {{1, 1}, {0, 0}, 4 * pi},           // order does not matter
      {{0, 0.5f}, {1, 1}, 2 * pi},        // a hemisphere
      {{0.25f, 0.5f}, {0.25f, 1}, 0},     // no width
      {{0, 0.25f}, {0.5f, 0.25f}, 0},     // no height
  };
  for (const Case& c : cases) EXPECT_NEAR(CoordinatesUtil::LatLongTexelArea(c.uv0, c.uv1), c.want, 1e-5f);
}

}  // namespace
