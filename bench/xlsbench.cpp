// Whole-program benchmark and inspection tool of the workbook engine: loads a
// workbook and visits or prints its cells (with formula texts), builds and
// saves a large workbook, or copies one into another version.
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/book/XLSWorkbook.h"
#include "engine/formula/FormulaEvaluator.h"
#include "platform/vcl/Streams.h"
#include "platform/win/Unicode.h"

using namespace xls;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: xlsbench read FILE\n"
               "       xlsbench dump FILE\n"
               "       xlsbench calc FILE [RUNS]\n"
               "       xlsbench write ROWS FILE\n"
               "       xlsbench copy IN OUT [--version 4|5|8]\n"
               "options: --password PW (to read), --save-password PW (copy saves with it)\n");
  return 2;
}

std::string Utf8(const std::u16string& s) { return win::ToUtf8(s); }

// One line per value: tabs, line breaks and backslashes are escaped.
std::string Escaped(const std::u16string& s) {
  std::string out;
  for (char c : Utf8(s)) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string Number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Passwords of the command line: the one a protected workbook is read with,
// and the one copy saves with (none: saved without protection).
std::u16string g_readPassword;
std::u16string g_savePassword;

// One line on standard error for a failure, without taking memory: out of
// memory is the one failure a report must not turn into another.
void Report(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) {
    std::fputs("xlsbench: out of memory\n", stderr);
    return;
  }
  std::fputs("xlsbench: ", stderr);
  // The engine's messages may hold line breaks; the line stays one.
  for (const char* p = e.what(); *p; ++p) std::fputc(*p == '\r' || *p == '\n' ? ' ' : *p, stderr);
  std::fputc('\n', stderr);
}

// A command's body under one catch: whatever it throws ends the tool with
// exit 1 and one line, never through std::terminate.
template <class Body>
int Guarded(Body&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    Report(e);
  } catch (...) {
    std::fputs("xlsbench: unexpected failure\n", stderr);
  }
  return 1;
}

bool Load(TXLSWorkbook& wb, const std::string& file) {
  wb.Filename = std::u16string(file.begin(), file.end());
  wb.Password = g_readPassword;
  wb.OnPassword = [](void*, std::u16string& pw) { pw = g_readPassword; };
  try {
    wb.Read();
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    Report(e);
    return false;
  }
}

// Not inlined, so that bench/callgrind.py counts the visit as a phase of its own.
[[gnu::noinline]] int Read(const std::string& file) {
  auto start = std::chrono::steady_clock::now();
  // The process ends right after the visit: the model is left to the system
  // rather than taken apart cell by cell.
  TXLSWorkbook& wb = *new TXLSWorkbook;
  if (!Load(wb, file)) return 1;
  long long cells = 0;
  double checksum = 0;
  // Every cell in row order; a text is taken where the string table holds
  // it (its characters, 8 or 16 bits each, and their count), without a copy.
  for (int s = 0; s < wb.Sheets.Count(); ++s) {
    wb.Sheets[s]->Cells.VisitInRowOrder([&](const TCell* c) {
      ++cells;
      switch (c->Kind()) {
        case ckFloat: checksum += static_cast<const TFloatCell*>(c)->Value; break;
        case ckInteger: checksum += static_cast<const TIntegerCell*>(c)->Value; break;
        case ckNumberFormula: checksum += static_cast<const TNumberFormulaCell*>(c)->Result; break;
        case ckString: checksum += static_cast<const TStringCell*>(c)->Entry->CharCount; break;
        case ckStringFormula: checksum += static_cast<const TStringFormulaCell*>(c)->Result.size(); break;
        default: break;
      }
    });
  }
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("cells %lld checksum %s\n", cells, Number(checksum).c_str());
  std::fprintf(stderr, "xlsbench: read in %.1f ms\n", ms);
  return 0;
}

// Loads the workbook, then runs times: marks every formula out of date and
// calculates each formula cell of every sheet once; prints the milliseconds of
// the fastest run and the sum of the numeric results.
int Calc(const std::string& file, int runs) {
  TXLSWorkbook& wb = *new TXLSWorkbook;
  if (!Load(wb, file)) return 1;
  std::vector<std::vector<std::pair<int, int>>> formulas(static_cast<size_t>(wb.Sheets.Count()));
  for (int s = 0; s < wb.Sheets.Count(); ++s) {
    TSheet* sheet = wb.Sheets[s];
    sheet->Cells.ResetIterator();
    while (TCell* c = sheet->Cells.Next())
      if (c->IsFormula() && c->Kind() != ckArrayFormula) formulas[static_cast<size_t>(s)].emplace_back(c->Col(), c->Row());
  }
  double best = 1e300, checksum = 0;
  int failed = 0;
  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    for (int s = 0; s < wb.Sheets.Count(); ++s) wb.Sheets[s]->Cells.SetFormulasCalculated(0);
    failed = 0;
    for (int s = 0; s < wb.Sheets.Count(); ++s) {
      TCellCalculation calculation(wb.FormulaContext(), s);
      for (auto [col, row] : formulas[static_cast<size_t>(s)]) {
        try {
          calculation.Calculate(col, row);
        } catch (const std::bad_alloc&) {
          throw;  // no formula's own failure: the run cannot go on
        } catch (const std::exception&) {
          ++failed;
        }
      }
    }
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  checksum = 0;
  for (int s = 0; s < wb.Sheets.Count(); ++s)
    for (auto [col, row] : formulas[static_cast<size_t>(s)])
      if (TCell* c = wb.Sheets[s]->Cells.FindAt(col, row); c && c->Kind() == ckNumberFormula)
        checksum += static_cast<TNumberFormulaCell*>(c)->Result;
  std::printf("%.1f ms, checksum %.17g, %d failed\n", best, checksum, failed);
  return 0;
}

// Eight decimal digits of v (below 10^8), zeros in front.
void PutDigits8(char* out, uint32_t v) {
  static const char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  const uint32_t high = v / 10000, low = v % 10000;
  std::memcpy(out, kPairs + 2 * (high / 100), 2);
  std::memcpy(out + 2, kPairs + 2 * (high % 100), 2);
  std::memcpy(out + 4, kPairs + 2 * (low / 100), 2);
  std::memcpy(out + 6, kPairs + 2 * (low % 100), 2);
}

// "%.17g" of v into p (room for 40 bytes), for whole numbers below 2^53 and
// fractions from 1E-4 on below it, without the general formatter's search:
// the 17 digits of the exact binary value, rounded half to even as printf
// rounds them, then trailing zeros dropped. Other values give nullptr.
char* Put17(char* p, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const int biased = static_cast<int>(bits >> 52 & 0x7FF);
  uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  if (biased >= 1075) return nullptr;  // 2^53 and more, infinities, NaN
  if (biased == 0) {
    if (m != (uint64_t{1} << 52)) return nullptr;  // subnormal
    m = 0;                                         // zero
  }
  const bool negative = bits >> 63;
  const int shift = 1075 - biased;  // |v| = m / 2^shift
  if (shift >= 64 ? m == 0 : (m & ((uint64_t{1} << shift) - 1)) == 0) {
    if (negative) *p++ = '-';  // "-0" too
    return std::to_chars(p, p + 20, shift >= 64 ? 0 : m >> shift).ptr;
  }
  // "%.17g" takes the exponent form below 1E-4; 2^-14 is below it.
  const double a = std::fabs(v);
  if (biased < 1009 || a < 1e-4) return nullptr;
  static const double kTens[] = {1e-4, 1e-3, 1e-2, 1e-1, 1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                 1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
  using u128 = unsigned __int128;
  static const u128 kPowers[] = {1ull,
                                 10ull,
                                 100ull,
                                 1000ull,
                                 10000ull,
                                 100000ull,
                                 1000000ull,
                                 10000000ull,
                                 100000000ull,
                                 1000000000ull,
                                 10000000000ull,
                                 100000000000ull,
                                 1000000000000ull,
                                 10000000000000ull,
                                 100000000000000ull,
                                 1000000000000000ull,
                                 10000000000000000ull,
                                 100000000000000000ull,
                                 1000000000000000000ull,
                                 10000000000000000000ull,
                                 static_cast<u128>(10000000000000000000ull) * 10};
  // The decimal exponent x of a: a guess from the binary exponent and the
  // doubles of the powers of ten, set right by the count of digits that the
  // rounding gives.
  int x = std::max(-4, ((biased - 1023) * 1233) >> 12);
  if (x < 16 && a >= kTens[x + 5]) ++x;
  uint64_t digits;
  for (;;) {
    const u128 scaled = static_cast<u128>(m) * kPowers[16 - x];
    digits = static_cast<uint64_t>(scaled >> shift);
    const u128 rest = scaled & ((static_cast<u128>(1) << shift) - 1);
    const u128 half = static_cast<u128>(1) << (shift - 1);
    if (rest > half || (rest == half && (digits & 1))) ++digits;
    if (digits < 10000000000000000ull && x > -4) {
      --x;
    } else if (digits >= 100000000000000000ull) {
      ++x;
    } else {
      break;
    }
  }
  char d[24];
  const uint64_t top = digits / 100000000;  // the first nine digits
  d[0] = static_cast<char>('0' + top / 100000000);
  PutDigits8(d + 1, static_cast<uint32_t>(top % 100000000));
  PutDigits8(d + 9, static_cast<uint32_t>(digits % 100000000));
  int n = 17;
  while (d[n - 1] == '0') --n;
  if (negative) *p++ = '-';
  // Fixed-size copies: the room of 40 bytes takes what they write past the text.
  if (x >= 0) {
    std::memcpy(p, d, 16);
    p += x + 1;
    if (n > x + 1) {
      *p++ = '.';
      std::memcpy(p, d + x + 1, 16);
      p += n - x - 1;
    }
  } else {
    std::memcpy(p, "0.000000", 8);
    p += 1 - x;
    std::memcpy(p, d, 17);
    p += n;
  }
  return p;
}

// "%.17g" of a finite v into p (room for 40 bytes).
char* PutNumberAt(char* p, double v) {
  if (char* end = Put17(p, v)) return end;
  return std::to_chars(p, p + 40, v, std::chars_format::general, 17).ptr;
}

// Standard output through a 64 KiB buffer: the dump's lines are many and short.
class TOutput {
public:
  ~TOutput() { Flush(); }
  void Flush() {
    if (FUsed) std::fwrite(FBuffer, 1, FUsed, stdout);
    FUsed = 0;
  }
  // Room for n more bytes (n at most the buffer's size).
  char* Reserve(size_t n) {
    if (FUsed + n > sizeof FBuffer) Flush();
    return FBuffer + FUsed;
  }
  void Commit(char* end) { FUsed = static_cast<size_t>(end - FBuffer); }
  void Put(char c) { *Reserve(1) = c; ++FUsed; }
  void Put(const char* s, size_t n) {
    while (n > 0) {
      size_t part = std::min(n, sizeof FBuffer);
      std::memcpy(Reserve(part), s, part);
      FUsed += part;
      s += part;
      n -= part;
    }
  }
  void Put(const char* s) { Put(s, std::strlen(s)); }
  void PutInt(long long v) {
    char* p = Reserve(24);
    Commit(std::to_chars(p, p + 24, v).ptr);
  }
  // As Number: "%.17g".
  void PutNumber(double v) {
    if (!std::isfinite(v)) {
      Put(Number(v).c_str());
      return;
    }
    Commit(PutNumberAt(Reserve(40), v));
  }
  // As Escaped, without building the strings on the way.
  void PutEscaped(const std::u16string& s) {
    for (char16_t c : s)
      if (c >= 0x80) {
        std::string e = Escaped(s);
        Put(e.data(), e.size());
        return;
      }
    size_t i = 0;
    while (i < s.size()) {
      // Each character takes at most two bytes here.
      size_t part = std::min(s.size() - i, sizeof FBuffer / 2);
      char* p = Reserve(2 * part);
      for (size_t end = i + part; i < end; ++i) {
        char c = static_cast<char>(s[i]);
        switch (c) {
          case '\t': *p++ = '\\'; *p++ = 't'; break;
          case '\n': *p++ = '\\'; *p++ = 'n'; break;
          case '\r': *p++ = '\\'; *p++ = 'r'; break;
          case '\\': *p++ = '\\'; *p++ = '\\'; break;
          default: *p++ = c;
        }
      }
      Commit(p);
    }
  }
  // As Escaped of 8-bit characters (U+0000 to U+00FF, one byte each, as the
  // string table keeps them), straight from where they are kept: each takes
  // at most two bytes of UTF-8 or of an escape.
  void PutLatin1Escaped(const uint8_t* s, size_t n) {
    // The second byte of an escape, by character; 0 for none.
    static constexpr std::array<char, 128> kEscape = [] {
      std::array<char, 128> t{};
      t['\t'] = 't';
      t['\n'] = 'n';
      t['\r'] = 'r';
      t['\\'] = '\\';
      return t;
    }();
    while (n > 0) {
      const size_t part = std::min(n, sizeof FBuffer / 2);
      char* p = Reserve(2 * part);
      const uint8_t* end = s + part;
      // Eight characters a step while none of them is above U+007F, below
      // U+000E (tab, line breaks and the other controls) or a backslash.
      auto plain = [](uint64_t w) {
        constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
        const uint64_t below14 = (w - kOnes * 14) & ~w;
        const uint64_t slash = w ^ (kOnes * '\\');
        const uint64_t backslash = (slash - kOnes) & ~slash;
        return ((w | below14 | backslash) & kHigh) == 0;
      };
      uint64_t w;
      while (end - s >= 8) {
        std::memcpy(&w, s, 8);
        if (!plain(w)) break;
        std::memcpy(p, &w, 8);
        p += 8;
        s += 8;
      }
      // Fewer than eight left after plain steps: the last eight characters
      // of the part, over some written already.
      if (s < end && end - s < 8 && part >= 8) {
        const uint8_t* last = end - 8;
        std::memcpy(&w, last, 8);
        if (plain(w)) {
          std::memcpy(p - (s - last), &w, 8);
          p += end - s;
          s = end;
        }
      }
      for (; s < end; ++s) {
        const uint8_t c = *s;
        if (c >= 0x80) {
          *p++ = static_cast<char>(0xC0 | c >> 6);
          *p++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (kEscape[c]) {
          *p++ = '\\';
          *p++ = kEscape[c];
        } else {
          *p++ = static_cast<char>(c);
        }
      }
      Commit(p);
      n -= part;
    }
  }

private:
  char FBuffer[65536];
  size_t FUsed = 0;
};

int Dump(const std::string& file) {
  // As in Read, the model is left to the system at exit.
  TXLSWorkbook& wb = *new TXLSWorkbook;
  if (!Load(wb, file)) return 1;
  static TOutput out;
  std::u16string text;  // 16-bit string values and formula texts, into one reused buffer
  for (int s = 0; s < wb.Sheets.Count(); ++s) {
    TSheet* sheet = wb.Sheets[s];
    char lead[64];  // "sheet\trow\t" of the row last written
    size_t leadSize = 0;
    int row = -1;
    sheet->Cells.VisitInRowOrder([&](TCell* c) {
      TCellKind kind = c->Kind();
      char tag;
      switch (kind) {
        case ckFloat: case ckInteger: tag = 'n'; break;
        case ckString: tag = 's'; break;
        case ckBoolean: tag = 'b'; break;
        case ckError: tag = 'e'; break;
        case ckNumberFormula: case ckStringFormula: case ckBooleanFormula: case ckErrorFormula: case ckArrayFormula:
          tag = 'f';
          break;
        default: return;  // blanks and anything else
      }
      // The line up to its value, and a value of a few bytes, at one place
      // of the buffer: sheet, row, column (24 bytes each at most), the tag,
      // then a number (40 bytes), an error text or a boolean, and the line's end.
      char* p = out.Reserve(128);
      if (c->Row() != row) {
        // Sheet and row, kept as text for the row's other cells.
        row = c->Row();
        char* end = std::to_chars(lead, lead + 24, s).ptr;
        *end++ = '\t';
        end = std::to_chars(end, end + 24, row).ptr;
        *end++ = '\t';
        leadSize = static_cast<size_t>(end - lead);
      }
      std::memcpy(p, lead, 32);
      p += leadSize;
      const int col = c->Col();
      if (col < 10) {
        *p++ = static_cast<char>('0' + col);
      } else if (col < 100) {
        *p++ = static_cast<char>('0' + col / 10);
        *p++ = static_cast<char>('0' + col % 10);
      } else {
        p = std::to_chars(p, p + 24, col).ptr;
      }
      *p++ = '\t';
      *p++ = tag;
      *p++ = '\t';
      auto number = [&](double v) {
        if (std::isfinite(v)) {
          p = PutNumberAt(p, v);
        } else {
          const std::string t = Number(v);
          std::memcpy(p, t.data(), t.size());
          p += t.size();
        }
      };
      auto error = [&](const char* t) {
        const size_t n = std::strlen(t);
        std::memcpy(p, t, n);
        p += n;
      };
      switch (kind) {
        case ckFloat: number(static_cast<TFloatCell*>(c)->Value); break;
        case ckInteger: p = std::to_chars(p, p + 24, static_cast<TIntegerCell*>(c)->Value).ptr; break;
        case ckString: {
          const TSSTEntry* entry = static_cast<TStringCell*>(c)->Entry;
          out.Commit(p);
          if (entry->Kind & 1) {
            wb.Sheets.SST.GetText(entry, text);
            out.PutEscaped(text);
          } else {
            out.PutLatin1Escaped(entry->Content(), entry->CharCount);
          }
          p = out.Reserve(1);
          break;
        }
        case ckBoolean: *p++ = static_cast<TBooleanCell*>(c)->Value ? '1' : '0'; break;
        case ckError: error(CellErrorTexts[static_cast<TErrorCell*>(c)->Value & 7]); break;
        case ckNumberFormula: number(static_cast<TNumberFormulaCell*>(c)->Result); break;
        case ckStringFormula:
          out.Commit(p);
          out.PutEscaped(static_cast<TStringFormulaCell*>(c)->Result);
          p = out.Reserve(1);
          break;
        case ckBooleanFormula: *p++ = static_cast<TBooleanFormulaCell*>(c)->Result ? '1' : '0'; break;
        case ckErrorFormula: error(CellErrorTexts[static_cast<TErrorFormulaCell*>(c)->Result & 7]); break;
        case ckArrayFormula: {
          auto& r = static_cast<TArrayFormulaCell*>(c)->Result;
          if (!(r[6] == 0xFF && r[7] == 0xFF)) {
            double v;
            std::memcpy(&v, r.data(), 8);
            number(v);
          } else if (r[0] == 1) {
            *p++ = r[2] ? '1' : '0';
          } else if (r[0] == 2) {
            error(CellErrorTexts[ErrorCodeToValue(r[2]) & 7]);
          } else if (r[0] == 0) {
            out.Commit(p);
            out.PutEscaped(static_cast<TArrayFormulaCell*>(c)->Text);
            p = out.Reserve(1);
          }
          break;
        }
        default: break;
      }
      if (kind >= ckNumberFormula) {
        out.Commit(p);
        // Tokens the decoder cannot read leave the text column empty.
        text.clear();
        try {
          text = sheet->FormulaText(c->Col(), c->Row());
        } catch (const std::bad_alloc&) {
          throw;
        } catch (const std::exception&) {
          text.clear();
        }
        out.Put('\t');
        out.PutEscaped(text);
        p = out.Reserve(1);
      }
      *p++ = '\n';
      out.Commit(p);
    });
  }
  out.Flush();
  return 0;
}

#ifdef XLSBENCH_WITH_WRITER
// Two sheets of `rows` rows: an integer, a float, a string of 5000 that repeat
// and a string of its own per row, saved as BIFF8.
int Write(const std::string& rowsText, const std::string& file) {
  long rows = std::strtol(rowsText.c_str(), nullptr, 10);
  if (rows <= 0 || rows > 65536) {
    std::fprintf(stderr, "xlsbench: ROWS must be 1 to 65536\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  TXLSWorkbook& wb = *new TXLSWorkbook;
  try {
    wb.Sheets.Add(0);
    // The texts are made in two buffers kept for the whole loop, as a caller
    // filling many cells would: a number written after a fixed start.
    std::u16string rep, own;
    const auto withNumber = [](std::u16string& text, size_t start, long value) {
      char digits[24];
      const size_t n = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
      // The buffer keeps its room: the size changes, the characters are written in place.
      text.resize(start + n);
      char16_t* out = text.data() + start;
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<char16_t>(digits[i]);
    };
    for (int s = 0; s < 2; ++s) {
      TSheet* sheet = wb.Sheets[s];
      rep = u"repeated ";
      own = u"row ";
      withNumber(own, own.size(), s);
      own.push_back(u':');
      const size_t repStart = rep.size(), ownStart = own.size();
      for (int r = 0; r < rows; ++r) {
        sheet->SetCellInteger(0, r, r);
        sheet->SetCellFloat(1, r, r * 1.25 + 0.1);
        withNumber(rep, repStart, r % 5000);
        withNumber(own, ownStart, r);
        sheet->SetCellString(2, r, rep);
        sheet->SetCellString(3, r, own);
      }
    }
    wb.Filename = std::u16string(file.begin(), file.end());
    wb.Write();
  } catch (const std::exception& e) {
    Report(e);
    return 1;
  }
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "xlsbench: wrote in %.1f ms\n", ms);
  return 0;
}

int Copy(const std::string& in, const std::string& out, const std::string& version) {
  TXLSWorkbook& wb = *new TXLSWorkbook;
  if (!Load(wb, in)) return 1;
  try {
    wb.SetVersion(version == "4" ? xvExcel40 : version == "5" ? xvExcel50 : xvExcel97);
    wb.Filename = std::u16string(out.begin(), out.end());
    wb.Password = g_savePassword;
    wb.Write();
  } catch (const std::exception& e) {
    Report(e);
    return 1;
  }
  return 0;
}
#endif

}  // namespace

static int Main(int argc, char** argv) {
  std::vector<std::string> args;
  std::string version = "8";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--version" && i + 1 < argc)
      version = argv[++i];
    else if (a.rfind("--version=", 0) == 0)
      version = a.substr(10);
    else if (a == "--password" && i + 1 < argc)
      g_readPassword = win::FromUtf8(argv[++i]);
    else if (a == "--save-password" && i + 1 < argc)
      g_savePassword = win::FromUtf8(argv[++i]);
    else
      args.push_back(a);
  }
  if (args.empty()) return Usage();
  const std::string& cmd = args[0];
  if (cmd == "read" && args.size() == 2) return Read(args[1]);
  if (cmd == "dump" && args.size() == 2) return Dump(args[1]);
  if (cmd == "calc" && (args.size() == 2 || args.size() == 3))
    return Calc(args[1], args.size() == 3 ? std::max(1, std::atoi(args[2].c_str())) : 1);
#ifdef XLSBENCH_WITH_WRITER
  if (cmd == "write" && args.size() == 3) return Write(args[1], args[2]);
  if (cmd == "copy" && args.size() == 3) return Copy(args[1], args[2], version);
#else
  if ((cmd == "write" && args.size() == 3) || (cmd == "copy" && args.size() == 3)) {
    std::fprintf(stderr, "xlsbench: %s needs the workbook writer, which this build does not have\n", cmd.c_str());
    return 3;
  }
#endif
  return Usage();
}

int main(int argc, char** argv) {
  return Guarded([&] { return Main(argc, argv); });
}
