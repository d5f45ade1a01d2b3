// Process-wide texts the formula units read: the list separator in force, and the
// list separator and boolean words captured when the engine was loaded.
#pragma once

namespace xls {

// The separator the encoder and the decoder's union operator use; every new
// spreadsheet object sets it to ','.
char16_t& ListSeparator();

// The separator decoded function arguments and array constants are joined with:
// the one in force when the library was loaded. Settable for tests.
char16_t& CapturedListSeparator();

// Words the decoder writes for boolean tokens.
constexpr const char16_t* DecodedTrueWord = u"TRUE";
constexpr const char16_t* DecodedFalseWord = u"FALSE";

}  // namespace xls
