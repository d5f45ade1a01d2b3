// UTF-16 text as the Windows interfaces carry it: conversion to and from the
// UTF-8 of Linux file names and terminals, and case-blind comparison.
#pragma once
#include <string>
#include <string_view>

namespace win {

// Unpaired surrogates become U+FFFD; pairs are kept together.
std::string ToUtf8(std::u16string_view text);
// Malformed UTF-8 bytes become U+FFFD.
std::u16string FromUtf8(std::string_view text);

// Simple case folding of one UTF-16 unit, as the file system and the
// registry compare names (upper case of the Basic Latin, Latin-1, Latin
// Extended-A, Greek and Cyrillic letters).
char16_t FoldCase(char16_t c);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
// <0, 0, >0 like std::u16string::compare, after folding both sides.
int CompareNoCase(std::u16string_view a, std::u16string_view b);
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix);

}  // namespace win
