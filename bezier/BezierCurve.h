// Cubic Bezier stepping: integer 2D segments (host points) and float 3D
// segments (host vectors), each stepped into evenly spaced interior points.
#pragma once
#include <cstdint>

namespace kavBezier {

// A 2D control point as the host hands it over: two 32-bit words.
struct kavPoint2D {
  int32_t x = 0;
  int32_t y = 0;
};

// A 2D segment. Control points are held in 64 bits so that handles made
// absolute (handle + anchor) and the 3·(P1 - P0) terms cannot overflow.
class kavCurve2D {
 public:
  // Control points in the order start, end, start handle, end handle.
  kavCurve2D(kavPoint2D start, kavPoint2D end, kavPoint2D startHandle, kavPoint2D endHandle);
  // Same, with each handle given relative to its anchor.
  static kavCurve2D FromOffsets(kavPoint2D start, kavPoint2D end, kavPoint2D startOffset,
                                kavPoint2D endOffset);

  // The point at parameter t, each coordinate rounded half away from zero
  // and clamped to the 32-bit range.
  kavPoint2D PointAt(double t) const;

  // x + 0.5 (x - 0.5 below zero), truncated, clamped to 32 bits; NaN gives the minimum.
  static int32_t RoundHalfAway(double v);

 private:
  kavCurve2D(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t x3,
             int64_t y3);
  struct Axis {
    double a, b, c, p0;
  };
  static Axis MakeAxis(int64_t p0, int64_t p1, int64_t p2, int64_t p3);
  Axis x_, y_;
};

// The 3D segment being stepped. points[] are start, end, start handle, end
// handle; each points at three floats x, y, z that outlive the curve.
struct kavCurve3D {
  const float* points[4] = {nullptr, nullptr, nullptr, nullptr};
  int32_t steps = 0;   // n - 1 for n points wanted
  double step = 0.0;   // 1 / steps
  double t = 0.0;      // parameter of the last point made
  int32_t made = 0;    // points made since the start
  double ax = 0, bx = 0, cx = 0, ay = 0, by = 0, cy = 0, az = 0, bz = 0, cz = 0;

  // Computes the coefficients for `steps` intervals and rewinds the stepping.
  void SetUp(int32_t stepCount);
  // Makes the next interior point; false (and rewound) when the interior is used up.
  bool NextPoint(float out[3]);
};

}  // namespace kavBezier
