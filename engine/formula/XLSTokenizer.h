// Formula tokenizer: splits formula text into typed tokens for the encoder, in
// the spreadsheet syntax (A1, Sheet1!A1) or the bracket syntax ([.A1], [$Sheet1.A1]).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xls {

enum TXLSTokenType : uint8_t {
  ttNone, ttAdd, ttConcat, ttSub, ttMul, ttDiv, ttPercent, ttPower, ttGT, ttGE, ttLT, ttLE,
  ttEQ, ttNE, ttParenL, ttParenR, ttSpace, ttListSep, ttVectL, ttVectR, ttFunc, ttRef, ttArea,
  ttRef3d, ttArea3d, ttRefX, ttAreaX, ttNumber, ttString, ttPath, ttFile, ttName, ttNameX,
  ttSheetName, ttSheetNameX, ttError,
};

extern const char* const XLSTokenTypeNames[36];

struct TXLSToken {
  std::u16string Text;
  TXLSTokenType Kind = ttNone;
};

// Lexical error codes the tokenizer reports (the encoder's codes).
enum : int {
  fecInvalidConstant = 1,
  fecMissingQuote = 5,
  fecIllegalNumber = 12,
  fecIllegalCharacter = 13,
  fecBadFilename = 14,
  fecInvalid3DName = 15,
  fecInvalidName = 16,
};

class TXLSTokenizer {
public:
  // Called with an error code and its text argument; expected to raise. When it
  // returns, lexing stops with the error flag set.
  using TErrorReporter = std::function<void(int code, const std::u16string& argument)>;

  void Tokenize(const std::u16string& text) { Run(text, false); }
  void TokenizeOOC(const std::u16string& text) { Run(text, true); }
  void Clear();

  int Count() const { return static_cast<int>(Tokens.size()); }
  const TXLSToken& Item(int index) const { return Tokens.at(static_cast<size_t>(index)); }
  TXLSTokenType LastKind() const { return Tokens.empty() ? ttNone : Tokens.back().Kind; }
  TXLSTokenType PrevKind() const { return Tokens.size() < 2 ? ttNone : Tokens[Tokens.size() - 2].Kind; }
  bool ErrorFlag() const { return Error; }
  const std::u16string& SourceText() const { return Source; }

  TErrorReporter OnError;

private:
  void Run(const std::u16string& text, bool ooc);
  void CasePrePass();
  void Report(int code, const std::u16string& argument);
  void Add(TXLSTokenType kind, std::u16string text);
  // Length of an A1 reference at p, 0 when there is none.
  size_t ScanRef(size_t p) const;
  size_t ScanName(size_t p) const;
  bool IsNameStop(char16_t c) const;
  void LexRefOrName(size_t& p, bool ooc);
  void LexBracketRef(size_t& p);
  // Scans a reference or area at p (bracket syntax: "A1" or "A1:.B2") into a token.
  bool LexRefAt(size_t& p, bool dottedSecond);
  void LexNumber(size_t& p);
  void LexString(size_t& p);
  void LexQuoted(size_t& p);
  void LexFile(size_t& p);
  void LexError(size_t& p);
  TXLSTokenType RefKind(bool area) const;

  std::vector<TXLSToken> Tokens;
  std::u16string Work;
  std::u16string Source;
  bool Error = false;
  char16_t ListSep = u',';
  char16_t DecimalSep = u'.';
  int VectorDepth = 0;  // braces of array constants open at the current character
};

}  // namespace xls
