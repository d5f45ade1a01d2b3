// Formula tokenizer: a case pre-pass, then one character table for both syntaxes.
#include "engine/formula/XLSTokenizer.h"

#include "engine/cells/FormatSettings.h"
#include "engine/core/XLSUtils.h"
#include "engine/formula/FormulaSettings.h"
#include "platform/win/CodePage.h"

namespace xls {

// Turns formula text into a flat list of typed tokens in one pass from left to right, leaving
// grammar to the reader of the list. Run upper-cases what stands outside quotes and picks a method
// by the character at hand; the Lex methods take the position by reference, append tokens and move
// it on. Meaning often depends on neighbours, so a following "!" or "(" changes the kind of the
// last token, and a reference takes its kind from the token before it. Source and Work stay
// equally long, so positions fit both and messages can quote the text as typed. Failures set Error
// or raise EXLSError.
const char* const XLSTokenTypeNames[36] = {
    "ttNone",   "ttAdd",     "ttConcat",  "ttSub",       "ttMul",        "ttDiv",   "ttPercent",
    "ttPower",  "ttGT",      "ttGE",      "ttLT",        "ttLE",         "ttEQ",    "ttNE",
    "ttParenL", "ttParenR",  "ttSpace",   "ttListSep",   "ttVectL",      "ttVectR", "ttFunc",
    "ttRef",    "ttArea",    "ttRef3d",   "ttArea3d",    "ttRefX",       "ttAreaX", "ttNumber",
    "ttString", "ttPath",    "ttFile",    "ttName",      "ttNameX",      "ttSheetName",
    "ttSheetNameX", "ttError"};

namespace {

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
// A two-letter column starts with A to I. In AB12 both letters are taken; in JA1 only the J is,
// and the A where a digit should follow makes ScanRef return 0.
bool IsFirstOfTwo(char16_t c) { return (c >= u'A' && c <= u'I') || (c >= u'a' && c <= u'i'); }

// Upper case is enough here, because the pre-pass has already turned #n/a into #N/A.
const char16_t* const ErrorTexts[] = {u"#NULL!", u"#DIV/0!", u"#VALUE!", u"#REF!",
                                      u"#NAME?", u"#NUM!",   u"#N/A"};

}  // namespace

void TXLSTokenizer::Clear() {
  Tokens.clear();
  Error = false;
}

// Setting Error ends the loop in Run after the current step. Tokens found so far stay in the list,
// so callers have to test Error before using them.
void TXLSTokenizer::Report(int code, const std::u16string& argument) {
  Error = true;
  if (OnError) OnError(code, argument);
}

void TXLSTokenizer::Add(TXLSTokenType kind, std::u16string text) {
  Tokens.push_back(TXLSToken{std::move(text), kind});
}

// Works in place, one character for one, which keeps positions equal to those in Source. For
// example, sum('My Sheet'!a1)&"abc" becomes SUM('My Sheet'!A1)&"abc". An unclosed quote leaves the
// rest as typed.
void TXLSTokenizer::CasePrePass() {
  // Only the quote that opened a quoted text closes it, so an apostrophe inside
  // a string constant neither ends the string nor changes the case after it.
  char16_t open = 0;
  for (char16_t& c : Work) {
    if (open) {
      if (c == open) open = 0;
      continue;
    }
    if (c == u'"' || c == u'\'') {
      open = c;
      continue;
    }
    c = win::CharUpperWide(c);
  }
}

// The list separator can be set, so it is tested apart from the fixed characters. A colon does not
// stop a name, which keeps SHEET1:SHEET3 before a "!" in one token.
bool TXLSTokenizer::IsNameStop(char16_t c) const {
  if (c == ListSep) return true;
  switch (c) {
    case u' ': case u'!': case u'"': case u'#': case u'%': case u'&': case u'\'': case u'(':
    case u')': case u'*': case u'+': case u'-': case u'.': case u'/': case u'<': case u'=':
    case u'>': case u'?': case u'[': case u'\\': case u']': case u'^': case u'{': case u'}':
      return true;
    default:
      return false;
  }
}

// Gives the length of the cell reference at p, or 0 if there is none, and moves nothing. Dollar
// signs are accepted before the column and before the row and count in the length, so $A$1 gives
// 4.
size_t TXLSTokenizer::ScanRef(size_t p) const {
  const size_t n = Work.size();
  size_t i = p;
  if (i + 1 >= n) return 0;
  if (Work[i] == u'$') ++i;
  if (i >= n || !IsLetter(Work[i])) return 0;
  bool two = IsFirstOfTwo(Work[i]) && i + 1 < n && IsLetter(Work[i + 1]);
  i += two ? 2 : 1;
  if (i < n && Work[i] == u'$') ++i;
  size_t digits = i;
  long value = 0;
  while (i < n && IsDigit(Work[i])) {
    // Cap the value so that long digit runs cannot overflow; they are out of range anyway.
    if (value <= 65536) value = value * 10 + (Work[i] - u'0');
    ++i;
  }
  // Rows run from 1 to 65536. A0 and A65537 therefore give 0, and LexRefOrName goes on to read
  // them as names.
  if (i == digits || value < 1 || value > 65536) return 0;
  return i - p;
}

size_t TXLSTokenizer::ScanName(size_t p) const {
  size_t i = p;
  while (i < Work.size() && !IsNameStop(Work[i])) ++i;
  return i - p;
}

// Looks at the last token, so it has to be called before the reference itself is added. The "!"
// leaves no token, which puts the sheet name directly before the reference.
TXLSTokenType TXLSTokenizer::RefKind(bool area) const {
  switch (LastKind()) {
    case ttSheetName: return area ? ttArea3d : ttRef3d;
    case ttSheetNameX: return area ? ttAreaX : ttRefX;
    default: return area ? ttArea : ttRef;
  }
}

void TXLSTokenizer::LexRefOrName(size_t& p, bool ooc) {
  // In the ooc syntax references stand in brackets and are read by LexBracketRef, so bare text
  // here can only be a name.
  size_t len = ooc ? 0 : ScanRef(p);
  if (len == 0) {
    if (Work[p] == u'$') {
      Report(fecInvalidName, u"");
      return;
    }
    size_t nameLen = ScanName(p);
    // In the spreadsheet syntax a name goes on over dots (ODF.SUMPRODUCT).
    while (!ooc && nameLen > 0 && p + nameLen + 1 < Work.size() && Work[p + nameLen] == u'.' &&
           !IsNameStop(Work[p + nameLen + 1]))
      nameLen += 1 + ScanName(p + nameLen + 1);
    // A name right after a path belongs to that other workbook: 'C:\b.xls'!Rate gives a ttPath and
    // then a ttNameX.
    Add(LastKind() == ttPath ? ttNameX : ttName, Work.substr(p, nameLen));
    p += nameLen;
    return;
  }
  size_t end = p + len;
  if (end < Work.size() && Work[end] == u':') {
    // Only when a full reference follows the colon do the two become one area token, as in A1:B5.
    // Otherwise the first is added alone and p stays on the colon.
    size_t second = ScanRef(end + 1);
    if (second) {
      Add(RefKind(true), Work.substr(p, len + 1 + second));
      p = end + 1 + second;
      return;
    }
  }
  Add(RefKind(false), Work.substr(p, len));
  p = end;
}

// Reads a reference or an area at p and moves p only on success. With dottedSecond the second
// corner must follow ":.", yet the token is written without that dot: .A1:.B2, entered at the A,
// gives A1:B2, the same text as in the spreadsheet syntax.
bool TXLSTokenizer::LexRefAt(size_t& p, bool dottedSecond) {
  size_t len = ScanRef(p);
  if (!len) return false;
  size_t end = p + len;
  std::u16string text = Work.substr(p, len);
  bool area = false;
  size_t secondAt = end + (dottedSecond ? 2 : 1);
  if (end < Work.size() && Work[end] == u':' && (!dottedSecond || (end + 1 < Work.size() && Work[end + 1] == u'.'))) {
    if (size_t second = ScanRef(secondAt)) {
      text += u':';
      text += Work.substr(secondAt, second);
      end = secondAt + second;
      area = true;
    }
  }
  Add(RefKind(area), text);
  p = end;
  return true;
}

// Handles [.A1], [.A1:.B2] and the forms with a sheet, such as [$Sheet1.A1] or [$'My Sheet'.A1].
// The brackets, the dots and the "$" before the sheet leave no tokens. If neither a dot nor a "$"
// follows the bracket, only the bracket is skipped and Run reads on behind it.
void TXLSTokenizer::LexBracketRef(size_t& p) {
  const size_t n = Work.size();
  if (p + 2 >= n) {  // "[" at the last or second-to-last position
    p = n;
    return;
  }
  char16_t next = Work[p + 1];
  if (next == u'.') {
    size_t q = p + 2;
    if (LexRefAt(q, true)) {
      if (q < n && Work[q] == u']') ++q;
      p = q;
      return;
    }
    ++p;
    return;
  }
  if (next == u'$') {
    size_t q = p + 2;
    if (Work[q] == u'\'') {
      LexQuoted(q);
      if (Error) return;
    } else {
      size_t len = ScanName(q);
      Add(ttName, Work.substr(q, len));
      q += len;
    }
    // Has to happen before LexRefAt, where RefKind looks for a sheet name as the last token.
    // [$Sheet1.A1:.B2] thus gives a ttSheetName and a ttArea3d.
    if (!Tokens.empty()) Tokens.back().Kind = ttSheetName;
    if (q < n && Work[q] == u'.') {
      ++q;
      LexRefAt(q, true);
    }
    if (q < n && Work[q] == u']') ++q;
    p = q;
    return;
  }
  ++p;
}

// Checks the form and keeps the number as text without converting it. A sign in front is not part
// of it; Run makes that a token of its own.
void TXLSTokenizer::LexNumber(size_t& p) {
  size_t start = p;
  bool decimal = false, exponent = false;
  const size_t n = Work.size();
  while (p < n) {
    char16_t c = Work[p];
    if (IsDigit(c)) {
      ++p;
      continue;
    }
    if (c == DecimalSep && !decimal) {
      decimal = true;
      ++p;
      continue;
    }
    // An exponent, as number texts show it (1E+20, 1.5E-07): digits after an
    // E and its sign; no decimal separator after it.
    if ((c == u'E' || c == u'e') && !exponent) {
      // Looks ahead without moving p, because an E counts as an exponent only when a digit follows
      // it or its sign. 1E+20 is one number, while 1E+ is reported as illegal.
      size_t q = p + 1;
      if (q < n && (Work[q] == u'+' || Work[q] == u'-')) ++q;
      if (q < n && IsDigit(Work[q])) {
        // Setting decimal as well is what refuses a decimal separator after the exponent.
        exponent = decimal = true;
        p = q;
        continue;
      }
    }
    // A semicolon ends a number only inside an array constant, where it closes a row, unless it is
    // the list separator and ends numbers everywhere.
    if (c == ListSep || c == u'}' || (c == u';' && VectorDepth > 0)) break;
    bool ends = false;
    switch (c) {
      case u' ': case u'%': case u')': case u'*': case u'+': case u'-': case u'/': case u'<':
      case u'=': case u'>': case u'^':
        ends = true;
        break;
      default:
        break;
    }
    if (ends) break;
    // The text reported includes the character that broke the number: 12AB reports 12A.
    Report(fecIllegalNumber, Work.substr(start, p - start + 1));
    return;
  }
  Add(ttNumber, Work.substr(start, p - start));
}

// The next quote closes the text, so "a""b" gives two neighbouring ttString tokens, a and b.
void TXLSTokenizer::LexString(size_t& p) {
  size_t close = Work.find(u'"', p + 1);
  if (close == std::u16string::npos) {
    Report(fecMissingQuote, Source);
    return;
  }
  Add(ttString, Work.substr(p + 1, close - p - 1));
  p = close + 1;
}

void TXLSTokenizer::LexQuoted(size_t& p) {
  const size_t n = Work.size();
  // A doubled apostrophe inside stands for one: 'it''s' names the sheet it's.
  size_t close = Work.find(u'\'', p + 1);
  while (close != std::u16string::npos && close + 1 < n && Work[close + 1] == u'\'')
    close = Work.find(u'\'', close + 2);
  size_t end = close == std::u16string::npos ? n : close;
  size_t len = end - p - 1;
  // Files on a network share or a path from the root, as other workbooks'
  // references read from files show them, are paths too when a "[" follows.
  const size_t fileAt = Work.find(u'[', p + 2);
  const bool rooted = len >= 4 && Work[p + 1] == u'\\' && fileAt != std::u16string::npos && fileAt < end;
  // A link to a workbook without a path ('[b.xls]Sheet1'!A1, as the decoder
  // shows a file name relative to the workbook's folder) has an empty path.
  if (len >= 3 && Work[p + 1] == u'[') {
    const size_t closeBracket = Work.find(u']', p + 2);
    if (closeBracket != std::u16string::npos && closeBracket < end) {
      Add(ttPath, u"");
      // Steps onto the bracket, so that the file name is read next, just as after a real path.
      p = p + 1;
      return;
    }
  }
  if ((len >= 7 && Work[p + 2] == u':' && Work[p + 3] == u'\\') || rooted) {
    size_t bracket = fileAt;
    if (bracket != std::u16string::npos && bracket < end) {
      Add(ttPath, Work.substr(p + 1, bracket - p - 1));
      p = bracket;
      return;
    }
    // No file in brackets: the whole quoted text is the path, and the closing apostrophe is passed
    // here.
    Add(ttPath, Work.substr(p + 1, len));
    p = close == std::u16string::npos ? n : close + 1;
    return;
  }
  // What is left must be a plain name, so characters that sheet names cannot hold are reported
  // together with the text up to them.
  for (size_t i = p + 1; i < end; ++i) {
    switch (Work[i]) {
      case u'*': case u'/': case u'?': case u'[': case u'\\': case u']':
        Report(fecIllegalCharacter, Source.substr(p, i - p + 1));
        return;
      default:
        break;
    }
  }
  std::u16string name;
  for (size_t i = p + 1; i < end; ++i) {
    name += Work[i];
    // Skips the second of two apostrophes after the first was copied.
    if (Work[i] == u'\'') ++i;
  }
  Add(ttName, name);
  p = close == std::u16string::npos ? n : close + 1;
}

// The brackets are left out of the token. An empty or unclosed pair is reported with the rest of
// the formula.
void TXLSTokenizer::LexFile(size_t& p) {
  size_t close = Work.find(u']', p + 1);
  if (close == std::u16string::npos || close == p + 1) {
    Report(fecBadFilename, Source.substr(p));
    return;
  }
  Add(ttFile, Work.substr(p + 1, close - p - 1));
  p = close + 1;
}

void TXLSTokenizer::LexError(size_t& p) {
  for (const char16_t* e : ErrorTexts) {
    std::u16string text(e);
    if (Work.compare(p, text.size(), text) == 0) {
      Add(ttError, text);
      p += text.size();
      return;
    }
  }
  // Gathers the unknown word only for the message, so #FOO!+1 reports #FOO!.
  size_t q = p + 1;
  while (q < Work.size() && (Work[q] == u'!' || (Work[q] >= u'A' && Work[q] <= u'Z'))) ++q;
  Report(fecInvalidConstant, Source.substr(p, q - p));
}

// Can be called again on the same object: tokens, Error and VectorDepth start afresh, and both
// separators are read anew, so a change to them takes effect with the next run.
void TXLSTokenizer::Run(const std::u16string& text, bool ooc) {
  Clear();
  Source = text;
  Work = text;
  ListSep = ListSeparator();
  DecimalSep = static_cast<char16_t>(static_cast<unsigned char>(FormatSettings().DecimalSeparator));
  CasePrePass();
  size_t p = 0;
  const size_t n = Work.size();
  VectorDepth = 0;
  while (p < n && !Error) {
    char16_t c = Work[p];
    // Rows of an array constant end at ";", its columns at the list separator.
    if (c == u';' && VectorDepth > 0 && ListSep != u';') {
      // Rows and columns share the kind ttListSep and differ by their text: {1,2;3,4} gives ",",
      // ";" and ",".
      Add(ttListSep, u";");
      ++p;
      continue;
    }
    if (c == u' ') {
      Add(ttSpace, u" ");
      ++p;
      continue;
    }
    if (c == ListSep) {
      Add(ttListSep, std::u16string(1, c));
      ++p;
      continue;
    }
    if (IsDigit(c)) {
      LexNumber(p);
      continue;
    }
    if (IsLetter(c) || c == u'$' || c == u'_') {
      LexRefOrName(p, ooc);
      continue;
    }
    switch (c) {
      case u'!': {
        TXLSTokenType last = LastKind();
        // A sheet name can look like a cell, as in A1!B2, so references are accepted here besides
        // names. After a path nothing is retagged, since the name that follows needs to see the
        // ttPath.
        if (last == ttRef || last == ttArea || last == ttName) {
          Tokens.back().Kind = PrevKind() == ttFile ? ttSheetNameX : ttSheetName;
        } else if (last != ttPath) {
          Report(fecInvalid3DName, u"");
        }
        ++p;
        break;
      }
      case u'"': LexString(p); break;
      case u'#': LexError(p); break;
      case u'%': Add(ttPercent, u"%"); ++p; break;
      case u'&': Add(ttConcat, u"&"); ++p; break;
      case u'\'':
        // After a name this is the apostrophe that closes a quoted link, whose opening one
        // LexQuoted has already passed.
        if (LastKind() == ttName) ++p;
        else LexQuoted(p);
        break;
      case u'(':
        // The function token takes the parenthesis in, so SUM(A1) has a ttParenR but no ttParenL.
        // With a space between, the last token is a ttSpace and the parenthesis stays separate.
        if (LastKind() == ttName) Tokens.back().Kind = ttFunc;
        else Add(ttParenL, u"(");
        ++p;
        break;
      case u')': Add(ttParenR, u")"); ++p; break;
      case u'*': Add(ttMul, u"*"); ++p; break;
      case u'+': Add(ttAdd, u"+"); ++p; break;
      case u'-': Add(ttSub, u"-"); ++p; break;
      case u'/': Add(ttDiv, u"/"); ++p; break;
      case u'^': Add(ttPower, u"^"); ++p; break;
      case u'<':
        if (p + 1 < n && Work[p + 1] == u'=') { Add(ttLE, u"<="); p += 2; }
        else if (p + 1 < n && Work[p + 1] == u'>') { Add(ttNE, u"<>"); p += 2; }
        else { Add(ttLT, u"<"); ++p; }
        break;
      case u'=': Add(ttEQ, u"="); ++p; break;
      case u'>':
        if (p + 1 < n && Work[p + 1] == u'=') { Add(ttGE, u">="); p += 2; }
        else { Add(ttGT, u">"); ++p; }
        break;
      case u'[':
        if (ooc) LexBracketRef(p);
        else LexFile(p);
        break;
      case u'{':
        Add(ttVectL, u"{");
        // While the depth is above 0, semicolons separate rows, and LexNumber lets them end a
        // number.
        ++VectorDepth;
        ++p;
        break;
      case u'}':
        if (VectorDepth == 0) {
          Error = true;
          break;
        }
        Add(ttVectR, u"}");
        --VectorDepth;
        ++p;
        break;
      default: {
        if (c == u']' && ooc) throw EXLSError("Unexpected character \"]\" in OOC formula");
        // Names that begin with a letter outside A to Z arrive here, as IsLetter knows only those.
        // A character that stops names and has no case above gives length 0 and raises, which also
        // keeps the loop from standing still.
        size_t len = ScanName(p);
        if (len == 0) throw EXLSError("Invalid name");
        Add(LastKind() == ttPath ? ttNameX : ttName, Work.substr(p, len));
        p += len;
        break;
      }
    }
  }
}

}  // namespace xls
