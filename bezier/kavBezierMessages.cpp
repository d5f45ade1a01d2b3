// Texts of the Bezier Xtra's messages; a placeholder takes the text or the
// number that the message's users pass.
#include "kavBezierMessages.h"

namespace kavBezier {
namespace {

// Gives each message number its text by position: an entry's index is its number, so the order
// must match the enum in kavBezierMessages.h. Numbers 3 to 8 have no name there but keep their
// slots, so that 9 and up stay in line. A text has at most one placeholder, whose type must fit
// the kavArg its throwers pass: "%s" for a path or an XML snippet, "%d" for a number. The limits
// written out in text 31 repeat Call::RequireCount and kMaxCurvePoints, so they have to change
// together.
const char* const kTexts[kavBezierTable::kMessageCount] = {
    /* 0 */ "kavBezierCurve",
    /* 1 */ "kavBezierCurve error",
    /* 2 */ " (host code 0x%08X)",
    /* 3 */ "", /* 4 */ "", /* 5 */ "", /* 6 */ "", /* 7 */ "", /* 8 */ "",
    /* 9 */ "The kavBezierCurve instance is not ready yet: call new first.",
    /* 10 */ "The kavBezierCurve instance was released: call new before using it again.",
    /* 11 */ "An error was reported earlier: call kavcRelease and then new to go on.",
    /* 12 */ "An unexpected failure occurred.",
    /* 13 */ "There is no method number %d.",
    /* 14 */ "Host interface %d cannot be obtained.",
    /* 15 */ "A value cannot be dropped (%d).",
    /* 16 */ "A value cannot be appended to the list (%d).",
    /* 17 */ "A property cannot be added to the property list (%d).",
    /* 18 */ "A new list cannot be made (%d).",
    /* 19 */ "A new property list cannot be made (%d).",
    /* 20 */ "The point list argument is not a list (%d).",
    /* 21 */ "A symbol or name value cannot be made (%d).",
    /* 22 */ "Argument %d cannot be read as an integer.",
    /* 23 */ "The result cannot be set.",
    /* 24 */ "Argument %d cannot be read as a text.",
    /* 25 */ "The text of argument %d cannot be given back.",
    /* 26 */ "Argument %d cannot be read as a point.",
    /* 27 */ "Argument %d cannot be read as a vector.",
    /* 28 */ "The vector of argument %d cannot be given back.",
    /* 29 */ "Curve point %d cannot be made.",
    /* 30 */ "A vector value cannot be made or read.",
    /* 31 */ "The point count %d is outside the range 2 to 1000000.",
    /* 32 */ "The file \"%s\" cannot be opened.",
    /* 33 */ "The file \"%s\" holds no XML document.",
    /* 34 */ "The file \"%s\" ends before its elements are closed.",
    /* 35 */ "XML error here: %s",
    /* 36 */ "The XML file cannot be read.",
    /* 37 */ "Unexpected XML node kind %d.",
    /* 38 */ "A segment holds %d points; it needs four.",
};

}  // namespace

// Numbers 0 to 38 index the table; -1 or 39 gives null instead of reading outside it. The array
// length is fixed by kMessageCount, so a surplus text does not compile, while a text left off the
// end would read as null.
const char* kavBezierTable::Text(int32_t n) {
  return n >= 0 && n < kMessageCount ? kTexts[n] : nullptr;
}

}  // namespace kavBezier
