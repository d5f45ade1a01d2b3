// The Bezier Xtra's five exported entry points.
#include "kavBezierScript.h"

KAV_XTRA_ENTRY_POINTS(kavBezier::kavBezierPolicy)
