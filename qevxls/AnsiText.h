// Cell text to 8-bit text in a chosen Windows code page, with composed
// characters checked and non-spacing marks discarded, as getCellAnsiString
// and the rich-text result ask for.
#pragma once

#include <string>

namespace qev {

// The text in the code page (low 16 bits of `codePage`); characters the code
// page lacks become its default character. A code page that is unknown or
// takes no conversion flags (UTF-7, UTF-8, the ISO-2022 family) gives "".
std::string WideToCodePage(const std::u16string& text, unsigned codePage);

}  // namespace qev
