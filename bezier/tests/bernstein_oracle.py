# Exact reference for the Bezier point lists: the Bernstein form evaluated in
# rational arithmetic at the parameters the stepping produces (t added up in
# double, exactly as the Xtra does).
# Input lines:  2d N x0 y0 x1 y1 x2 y2 x3 y3     (integers; P0..P3 in curve order)
#               3d N x0 y0 z0 ... x3 y3 z3        (floats in C99 hex notation)
# Output: one line per interior point.
#   2d: rounded-x rounded-y tie-distance   (half away from zero of the exact value;
#       tie-distance = smallest distance of either coordinate to a .5 tie)
#   3d: x y z as hex of the correctly rounded double of the exact value
import sys
from fractions import Fraction as F


def bernstein(t, p):
    u = 1 - t
    return u * u * u * p[0] + 3 * u * u * t * p[1] + 3 * u * t * t * p[2] + t * t * t * p[3]


def params(n):
    step = 1.0 / (n - 1)
    t = 0.0
    for _ in range(n - 2):
        t = t + step
        yield F(t)


def round_half_away(v):
    whole = abs(v.numerator) * 2 + v.denominator
    r = whole // (2 * v.denominator)
    return r if v >= 0 else -r


def tie_distance(v):
    frac = abs(v) - (abs(v.numerator) // v.denominator)
    return abs(float(frac - F(1, 2)))


for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    kind, n = f[0], int(f[1])
    if kind == "2d":
        c = [int(x) for x in f[2:10]]
        xs, ys = [F(c[i]) for i in (0, 2, 4, 6)], [F(c[i]) for i in (1, 3, 5, 7)]
        for t in params(n):
            x, y = bernstein(t, xs), bernstein(t, ys)
            print(round_half_away(x), round_half_away(y), repr(min(tie_distance(x), tie_distance(y))))
    else:
        c = [F(float.fromhex(x)) for x in f[2:14]]
        axes = [[c[3 * i + a] for i in range(4)] for a in range(3)]
        for t in params(n):
            print(" ".join(float(bernstein(t, ax)).hex() for ax in axes))
    print("end")
