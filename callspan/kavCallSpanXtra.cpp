// Entry points of the DLL-call Xtra kavCallSpan.
#include "kavCallSpan.h"

KAV_XTRA_ENTRY_POINTS(callspan::kavCallSpanPolicy)
