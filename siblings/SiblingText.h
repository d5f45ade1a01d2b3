// Text helpers of the sibling libraries: UTF-16 from the Xtra to UTF-8 for
// the system, and version texts handed back in memory the Xtra frees.
#pragma once

#include "siblings/QevSibling.h"

#include <string>

namespace qev {

std::string Utf8OfUtf16(const char16_t* text);
// A copy of text in memory from malloc, or null when memory runs out.
QevBSTR NewBSTR(const char16_t* text);

}  // namespace qev
