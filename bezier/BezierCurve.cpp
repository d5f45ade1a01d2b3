// Cubic Bezier stepping in power form: a t³ + b t² + c t + P0 with
// c = 3 (P1 - P0), b = 3 (P2 - P1) - c, a = P3 - P0 - c - b.
#include "BezierCurve.h"

#include <cmath>
#include <limits>

namespace kavBezier {

kavCurve2D::kavCurve2D(kavPoint2D start, kavPoint2D end, kavPoint2D startHandle,
                       kavPoint2D endHandle)
    : kavCurve2D(start.x, start.y, startHandle.x, startHandle.y, endHandle.x, endHandle.y, end.x,
                 end.y) {}

kavCurve2D kavCurve2D::FromOffsets(kavPoint2D start, kavPoint2D end, kavPoint2D startOffset,
                                   kavPoint2D endOffset) {
  return kavCurve2D(start.x, start.y, int64_t{startOffset.x} + start.x,
                    int64_t{startOffset.y} + start.y, int64_t{endOffset.x} + end.x,
                    int64_t{endOffset.y} + end.y, end.x, end.y);
}

kavCurve2D::kavCurve2D(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
                       int64_t x3, int64_t y3)
    : x_(MakeAxis(x0, x1, x2, x3)), y_(MakeAxis(y0, y1, y2, y3)) {}

kavCurve2D::Axis kavCurve2D::MakeAxis(int64_t p0, int64_t p1, int64_t p2, int64_t p3) {
  // The two differences are exact integers; only b and a go to double.
  const int64_t c = 3 * p1 - 3 * p0;
  const int64_t d = 3 * p2 - 3 * p1;
  const double b = static_cast<double>(d) - static_cast<double>(c);
  const double a = static_cast<double>(p3) - static_cast<double>(p0) - static_cast<double>(c) - b;
  return Axis{a, b, static_cast<double>(c), static_cast<double>(p0)};
}

int32_t kavCurve2D::RoundHalfAway(double v) {
  // x ± 0.5 then truncation, not std::round: the two differ just below a tie.
  const double r = v >= 0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
  if (!(r >= static_cast<double>(std::numeric_limits<int32_t>::min())))
    return std::numeric_limits<int32_t>::min();
  if (r > static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

kavPoint2D kavCurve2D::PointAt(double t) const {
  const double t2 = t * t, t3 = t2 * t;
  return kavPoint2D{RoundHalfAway(t3 * x_.a + t2 * x_.b + t * x_.c + x_.p0),
                    RoundHalfAway(t3 * y_.a + t2 * y_.b + t * y_.c + y_.p0)};
}

void kavCurve3D::SetUp(int32_t stepCount) {
  steps = stepCount;
  step = stepCount > 0 ? 1.0 / stepCount : 0.0;
  t = 0.0;
  made = 0;
  double* coeff[3][3] = {{&ax, &bx, &cx}, {&ay, &by, &cy}, {&az, &bz, &cz}};
  for (int axis = 0; axis < 3; ++axis) {
    const double p0 = points[0][axis], p3 = points[1][axis];
    const double p1 = points[2][axis], p2 = points[3][axis];
    const double c = 3.0 * (p1 - p0);
    const double b = 3.0 * (p2 - p1) - c;
    *coeff[axis][2] = c;
    *coeff[axis][1] = b;
    *coeff[axis][0] = p3 - p0 - c - b;
  }
}

bool kavCurve3D::NextPoint(float out[3]) {
  made = made + 1;
  if (made >= steps) {
    t = 0.0;
    made = 0;
    return false;
  }
  // The parameter is stepped by adding, as the points have always been made.
  t = t + step;
  const double t2 = t * t, t3 = t2 * t;
  out[0] = static_cast<float>(t3 * ax + t2 * bx + t * cx + points[0][0]);
  out[1] = static_cast<float>(t3 * ay + t2 * by + t * cy + points[0][1]);
  out[2] = static_cast<float>(t3 * az + t2 * bz + t * cz + points[0][2]);
  return true;
}

}  // namespace kavBezier
