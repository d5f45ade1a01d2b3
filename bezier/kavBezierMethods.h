// The Bezier Xtra's Lingo methods: point lists from curve arguments and
// from curve files, and curve files read as trees or nested lists.
#pragma once
#include "kavBezierScript.h"

namespace kavBezier {

void kavcGet2DBezier(kavBezierInstance& inst, bool offset);
void kavcGet3DBezier(kavBezierInstance& inst, bool offset);
void kavcGet3DBezierFromXMLFile(kavBezierInstance& inst);
void kavcReadBezierXMLFile(kavBezierInstance& inst);
void kavcReadBezierXMLFileLinear(kavBezierInstance& inst);

}  // namespace kavBezier
