// Windows code pages and upper-casing rules for 8-bit and UTF-16 text, as the
// engine's conversions ask for them; the ANSI code page is fixed, never the host locale.
#pragma once

#include <cstdint>
#include <string>

namespace win {

constexpr unsigned CP_ACP = 0;  // the process's ANSI code page (see AnsiCodePage)

// The code page CP_ACP stands for; 1252 unless changed.
unsigned AnsiCodePage();
void SetAnsiCodePage(unsigned codePage);

// 8-bit text in a Windows code page to UTF-16. Bytes that have no character in
// the code page become U+FFFD; an unknown code page falls back to 1252.
std::u16string MultiByteToWide(const std::string& text, unsigned codePage = CP_ACP);
std::u16string MultiByteToWide(const char* data, size_t length, unsigned codePage = CP_ACP);

// UTF-16 to 8-bit text in a code page; characters the code page lacks become '?'.
std::string WideToMultiByte(const std::u16string& text, unsigned codePage = CP_ACP);

// Upper case as Windows maps UTF-16 code units one by one (surrogates unchanged).
char16_t CharUpperWide(char16_t c);
std::u16string UpperCaseWide(const std::u16string& text);

// Upper case of 8-bit text in the ANSI code page.
std::string UpperCaseAnsi(const std::string& text);

}  // namespace win
