// Bezier stepping checked against exact rational evaluation of the Bernstein
// form (python3 fractions), plus the rounding rule and the worked examples.
#include "BezierCurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testsupport/TestSupport.h"

namespace kavBezier {
namespace {

// Returns the oracle's output as lines, one block per input curve. A failing exit status marks the
// test as failed but does not stop it, so callers check the line count before each access.
std::vector<std::string> RunOracle(const std::string& input) {
  testsupport::ScratchDir dir;
  testsupport::WriteText(dir / "in", input);
  int status = 0;
  std::istringstream out(testsupport::Run("/usr/bin/python3 tests/bernstein_oracle.py < " + (dir / "in"), &status));
  EXPECT_EQ(status, 0);
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  return lines;
}

// Here n counts both anchors, so n - 2 points come back: n = 3 evaluates once, at t = 0.5, and n =
// 2 not at all. Because t is built by repeated addition, later points carry the rounding of the
// earlier steps.
std::vector<kavPoint2D> Interior2D(const kavCurve2D& curve, int n) {
  std::vector<kavPoint2D> points;
  const double step = 1.0 / (n - 1);
  double t = 0;
  for (int i = 1; i <= n - 2; ++i) points.push_back(curve.PointAt(t = t + step));
  return points;
}

// The rows of p are start, end, start handle, end handle. SetUp takes the number of steps, one
// less than the number of points with both anchors counted.
std::vector<std::array<float, 3>> Interior3D(const float (&p)[4][3], int n) {
  kavCurve3D curve;
  for (int i = 0; i < 4; ++i) curve.points[i] = p[i];
  curve.SetUp(n - 1);
  std::vector<std::array<float, 3>> points;
  std::array<float, 3> v;
  while (curve.NextPoint(v.data())) points.push_back(v);
  return points;
}

// Values beyond the int32_t range saturate at its limits, and NaN gives the minimum.
TEST(kavCurve2D, RoundsHalfAwayFromZeroByAddingHalf) {
  struct Case {
    double in;
    int32_t out;
  } cases[] = {
      {2.5, 3}, {-2.5, -3}, {2.4999, 2}, {-0.5, -1}, {0.0, 0},
      // x + 0.5 rounds up to 1.0 in double, where std::round would give 0.
      {0.49999999999999994, 1},
      {3e9, std::numeric_limits<int32_t>::max()}, {-3e9, std::numeric_limits<int32_t>::min()},
      {std::nan(""), std::numeric_limits<int32_t>::min()},
  };
  for (const Case& c : cases) EXPECT_EQ(kavCurve2D::RoundHalfAway(c.in), c.out) << c.in;
}

// At t = 1/2 the weights are 1/8, 3/8, 3/8, 1/8. The first curve gives (30 + 10) / 8 = 5, the tie
// (-15 - 5) / 8 = -2.5, which rounds to -3.
TEST(kavCurve2D, WorkedExamples) {
  // Each handle on its own anchor: the middle point of (0,0)-(10,10) is (5,5).
  auto mid = Interior2D(kavCurve2D({0, 0}, {10, 10}, {0, 0}, {10, 10}), 3);
  ASSERT_EQ(mid.size(), 1u);
  EXPECT_EQ(mid[0].x, 5);
  EXPECT_EQ(mid[0].y, 5);
  // P0..P3 = 0, 0, -5, -5 gives exactly -2.5 at t = 1/2; mirrored +2.5.
  auto tie = Interior2D(kavCurve2D({0, 0}, {-5, 5}, {0, 0}, {-5, 5}), 3);
  ASSERT_EQ(tie.size(), 1u);
  EXPECT_EQ(tie[0].x, -3);
  EXPECT_EQ(tie[0].y, 3);
  // n = 2 has no interior.
  EXPECT_TRUE(Interior2D(kavCurve2D({0, 0}, {9, 9}, {1, 1}, {2, 2}), 2).empty());
}

// With t in steps of 1/11, the first x is 300 * 31/1331 = 6.99, rounded to 7, while the sixth step
// goes from 130 to 170, a gap of 40. The tolerance of 1 on y is needed because x and y are rounded
// separately and the rounding of x counts twice.
TEST(kavCurve2D, OffsetHandlesOfZeroGiveTheStraightLine) {
  const kavPoint2D start{0, 0}, end{300, 600};
  auto points = Interior2D(kavCurve2D::FromOffsets(start, end, {0, 0}, {0, 0}), 12);
  ASSERT_EQ(points.size(), 10u);
  int previous = 0, firstGap = 0, middleGap = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_NEAR(points[i].y, 2 * points[i].x, 1) << i;
    if (i == 0) firstGap = points[i].x - previous;
    if (i == 5) middleGap = points[i].x - previous;
    previous = points[i].x;
  }
  // Handles on the anchors make the points bunch up towards the ends.
  EXPECT_LT(firstGap, middleGap);
}

TEST(kavCurve2D, MatchesExactBernsteinFormIncludingHugeCoordinates) {
  std::mt19937 rng(12);
  std::uniform_int_distribution<int32_t> small(-1000, 1000);
  std::uniform_int_distribution<int32_t> huge(std::numeric_limits<int32_t>::min(),
                                              std::numeric_limits<int32_t>::max());
  struct Case {
    kavPoint2D p[4];  // curve order P0..P3
    int n;
  };
  std::vector<Case> cases;
  for (int i = 0; i < 60; ++i) {
    auto& d = i < 40 ? small : huge;
    Case c;
    for (auto& p : c.p) p = {d(rng), d(rng)};
    c.n = 2 + i % 17;
    cases.push_back(c);
  }
  // Extremes where 3·P1 - 3·P0 leaves 32 bits.
  const int32_t mx = std::numeric_limits<int32_t>::max(), mn = std::numeric_limits<int32_t>::min();
  cases.push_back({{{mn, mx}, {mx, mn}, {mn, mx}, {mx, mn}}, 9});
  cases.push_back({{{mx, mx}, {mn, mn}, {mn, mn}, {mx, mx}}, 5});

  std::ostringstream in;
  for (const Case& c : cases) {
    in << "2d " << c.n;
    for (const auto& p : c.p) in << ' ' << p.x << ' ' << p.y;
    in << '\n';
  }
  // One oracle run serves all cases, so its blocks must come in case order: n - 2 point lines,
  // then "end". The index line runs on through the whole output.
  const auto lines = RunOracle(in.str());
  size_t line = 0, checked = 0;
  for (const Case& c : cases) {
    double scale = 0;
    // Converted to double before fabs, since the magnitude of the lowest int32_t does not fit in
    // 32 bits.
    for (const auto& p : c.p) scale = std::max({scale, std::fabs(double(p.x)), std::fabs(double(p.y))});
    const auto ours = Interior2D(kavCurve2D(c.p[0], c.p[3], c.p[1], c.p[2]), c.n);
    for (const auto& p : ours) {
      ASSERT_LT(line, lines.size());
      std::istringstream f(lines[line++]);
      long long x, y;
      // The third field is the distance to a rounding tie. Below the threshold, about 1e-9 for
      // small coordinates and 1e-4 near the int32_t limits, the point is skipped, but its line has
      // already been consumed, so the blocks stay aligned.
      double tie;
      f >> x >> y >> tie;
      // Double evaluation may land either side of a tie it is very close to.
      if (tie < 1e-9 + 5e-14 * scale) continue;
      EXPECT_EQ(p.x, x) << "case n=" << c.n;
      EXPECT_EQ(p.y, y) << "case n=" << c.n;
      ++checked;
    }
    ASSERT_LT(line, lines.size());
    EXPECT_EQ(lines[line++], "end");
  }
  // The cases hold 454 interior points in all; this floor keeps the tie rule from skipping so many
  // that the comparison proves little.
  EXPECT_GT(checked, 300u);
}

TEST(kavCurve3D, MatchesExactBernsteinFormToFloatPrecision) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-500.0f, 500.0f);
  struct Case {
    float p[4][3];  // start, end, start handle, end handle
    int n;
  };
  std::vector<Case> cases;
  for (int i = 0; i < 40; ++i) {
    Case c;
    for (auto& p : c.p)
      for (float& v : p) v = d(rng) * (i % 4 == 0 ? 1e6f : 1.0f);
    c.n = 2 + i * 7 % 50;
    cases.push_back(c);
  }
  std::ostringstream in;
  char hex[64];
  for (const Case& c : cases) {
    in << "3d " << c.n;
    for (int idx : {0, 2, 3, 1})  // Bernstein order: start, start handle, end handle, end
      for (float v : c.p[idx]) {
        // Hexadecimal notation carries each float exactly, so the oracle works on the same inputs;
        // strtod reads its answers back in a matching way.
        std::snprintf(hex, sizeof hex, " %a", double(v));
        in << hex;
      }
    in << '\n';
  }
  const auto lines = RunOracle(in.str());
  size_t line = 0;
  for (const Case& c : cases) {
    double scale = 0;
    for (const auto& p : c.p)
      for (float v : p) scale = std::max(scale, std::fabs(double(v)));
    const auto ours = Interior3D(c.p, c.n);
    EXPECT_EQ(ours.size(), size_t(c.n - 2));
    for (const auto& p : ours) {
      ASSERT_LT(line, lines.size());
      std::istringstream f(lines[line++]);
      for (int axis = 0; axis < 3; ++axis) {
        std::string h;
        f >> h;
        const double exact = std::strtod(h.c_str(), nullptr);
        // The first term is one to two float steps at the exact value: for 256 it is 2^-15, about
        // 3e-5. The second covers results near zero, where large terms cancel and leave an error
        // that depends on the size of the inputs.
        const double tol = std::ldexp(std::fabs(exact), -23) + 1e-12 * scale;
        EXPECT_NEAR(p[axis], exact, tol) << "n=" << c.n << " axis " << axis;
      }
    }
    ASSERT_LT(line, lines.size());
    EXPECT_EQ(lines[line++], "end");
  }
}

TEST(kavCurve3D, RewindsAfterTheInteriorSoItCanStepAgain) {
  const float p[4][3] = {{0, 0, 0}, {4, 4, 4}, {1, 1, 1}, {3, 3, 3}};
  kavCurve3D curve;
  for (int i = 0; i < 4; ++i) curve.points[i] = p[i];
  curve.SetUp(4);
  float v[3];
  int first = 0, second = 0;
  while (curve.NextPoint(v)) ++first;
  // The call that returned false has already reset the counter and t, which is why the second loop
  // needs no new SetUp. Four steps give three interior points each time.
  EXPECT_EQ(curve.made, 0);
  EXPECT_EQ(curve.t, 0.0);
  while (curve.NextPoint(v)) ++second;
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 3);
}

}  // namespace
}  // namespace kavBezier
