// Whole-program benchmark and inspection tool of the workbook engine: loads a
// workbook and visits or prints its cells (with formula texts), builds and
// saves a large workbook, or copies one into another version.
#include <algorithm>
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

int Read(const std::string& file) {
  auto start = std::chrono::steady_clock::now();
  // The process ends right after the visit: the model is left to the system
  // rather than taken apart cell by cell.
  TXLSWorkbook& wb = *new TXLSWorkbook;
  if (!Load(wb, file)) return 1;
  long long cells = 0;
  double checksum = 0;
  std::u16string text;  // every string is copied out, into one reused buffer
  for (int s = 0; s < wb.Sheets.Count(); ++s) {
    TSheet* sheet = wb.Sheets[s];
    sheet->Cells.ResetIterator();
    while (TCell* c = sheet->Cells.Next()) {
      ++cells;
      switch (c->Kind()) {
        case ckFloat: checksum += static_cast<TFloatCell*>(c)->Value; break;
        case ckInteger: checksum += static_cast<TIntegerCell*>(c)->Value; break;
        case ckNumberFormula: checksum += static_cast<TNumberFormulaCell*>(c)->Result; break;
        case ckString:
          wb.Sheets.SST.GetText(static_cast<TStringCell*>(c)->Entry, text);
          checksum += text.size();
          break;
        case ckStringFormula: checksum += static_cast<TStringFormulaCell*>(c)->Result.size(); break;
        default: break;
      }
    }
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
    for (int s = 0; s < wb.Sheets.Count(); ++s)
      for (auto [col, row] : formulas[static_cast<size_t>(s)]) {
        try {
          CalculateCell(wb.FormulaContext(), s, col, row);
        } catch (const std::bad_alloc&) {
          throw;  // no formula's own failure: the run cannot go on
        } catch (const std::exception&) {
          ++failed;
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

// "%.17g" of v into p (room for 40 bytes), for whole numbers below 2^53 and
// fractions from 1E-4 on below it, without the general formatter's search:
// the 17 digits of the exact binary value, rounded half to even as printf
// rounds them, then trailing zeros dropped. Other values give nullptr.
char* Put17(char* p, double v) {
  const double a = std::fabs(v);
  if (!(a < 9007199254740992.0)) return nullptr;  // 2^53, and NaN
  if (a == std::trunc(a)) {
    if (std::signbit(v)) *p++ = '-';  // "-0" too
    return std::to_chars(p, p + 20, static_cast<uint64_t>(a)).ptr;
  }
  if (a < 1e-4) return nullptr;  // "%.17g" takes the exponent form below
  // a = m / 2^shift exactly, m below 2^53; shift is at most 66 here.
  int exp2;
  const double f = std::frexp(a, &exp2);
  const uint64_t m = static_cast<uint64_t>(std::ldexp(f, 53));
  const int shift = 53 - exp2;
  static const double kTens[] = {1e-4, 1e-3, 1e-2, 1e-1, 1e0,  1e1,  1e2,  1e3,  1e4,  1e5, 1e6,
                                 1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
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
  // The decimal exponent x of a: a guess from the doubles of the powers of
  // ten, set right by the count of digits that the rounding gives.
  int x = -4;
  while (x < 15 && a >= kTens[x + 5]) ++x;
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
  char d[20];
  std::to_chars(d, d + sizeof d, digits);
  int n = 17;
  while (d[n - 1] == '0') --n;
  if (v < 0) *p++ = '-';
  if (x >= 0) {
    std::memcpy(p, d, static_cast<size_t>(x + 1));
    p += x + 1;
    if (n > x + 1) {
      *p++ = '.';
      std::memcpy(p, d + x + 1, static_cast<size_t>(n - x - 1));
      p += n - x - 1;
    }
  } else {
    *p++ = '0';
    *p++ = '.';
    for (int i = -1; i > x; --i) *p++ = '0';
    std::memcpy(p, d, static_cast<size_t>(n));
    p += n;
  }
  return p;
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
  // As Number: "%.17g", which to_chars with a precision matches; the values
  // a sheet mostly holds take the short way of Put17.
  void PutNumber(double v) {
    if (!std::isfinite(v)) {
      Put(Number(v).c_str());
      return;
    }
    char* p = Reserve(40);
    char* end = Put17(p, v);
    Commit(end ? end : std::to_chars(p, p + 40, v, std::chars_format::general, 17).ptr);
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

private:
  char FBuffer[65536];
  size_t FUsed = 0;
};

int Dump(const std::string& file) {
  // As in Read, the model is left to the system at exit.
  TXLSWorkbook& wb = *new TXLSWorkbook;
  if (!Load(wb, file)) return 1;
  static TOutput out;
  std::u16string text;  // string values, into one reused buffer
  for (int s = 0; s < wb.Sheets.Count(); ++s) {
    TSheet* sheet = wb.Sheets[s];
    sheet->Cells.ResetIterator();
    while (TCell* c = sheet->Cells.Next()) {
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
        default: continue;  // blanks and anything else
      }
      out.PutInt(s);
      out.Put('\t');
      out.PutInt(c->Row());
      out.Put('\t');
      out.PutInt(c->Col());
      out.Put('\t');
      out.Put(tag);
      out.Put('\t');
      switch (kind) {
        case ckFloat: out.PutNumber(static_cast<TFloatCell*>(c)->Value); break;
        case ckInteger: out.PutInt(static_cast<TIntegerCell*>(c)->Value); break;
        case ckString:
          wb.Sheets.SST.GetText(static_cast<TStringCell*>(c)->Entry, text);
          out.PutEscaped(text);
          break;
        case ckBoolean: out.Put(static_cast<TBooleanCell*>(c)->Value ? '1' : '0'); break;
        case ckError: out.Put(CellErrorTexts[static_cast<TErrorCell*>(c)->Value & 7]); break;
        case ckNumberFormula: out.PutNumber(static_cast<TNumberFormulaCell*>(c)->Result); break;
        case ckStringFormula: out.PutEscaped(static_cast<TStringFormulaCell*>(c)->Result); break;
        case ckBooleanFormula: out.Put(static_cast<TBooleanFormulaCell*>(c)->Result ? '1' : '0'); break;
        case ckErrorFormula: out.Put(CellErrorTexts[static_cast<TErrorFormulaCell*>(c)->Result & 7]); break;
        case ckArrayFormula: {
          auto& r = static_cast<TArrayFormulaCell*>(c)->Result;
          if (!(r[6] == 0xFF && r[7] == 0xFF)) {
            double v;
            std::memcpy(&v, r.data(), 8);
            out.PutNumber(v);
          } else if (r[0] == 1) {
            out.Put(r[2] ? '1' : '0');
          } else if (r[0] == 2) {
            out.Put(CellErrorTexts[ErrorCodeToValue(r[2]) & 7]);
          } else if (r[0] == 0) {
            out.PutEscaped(static_cast<TArrayFormulaCell*>(c)->Text);
          }
          break;
        }
        default: break;
      }
      if (kind >= ckNumberFormula) {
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
      }
      out.Put('\n');
    }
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
    for (int s = 0; s < 2; ++s) {
      TSheet* sheet = wb.Sheets[s];
      for (int r = 0; r < rows; ++r) {
        sheet->SetCellInteger(0, r, r);
        sheet->SetCellFloat(1, r, r * 1.25 + 0.1);
        std::string rep = "repeated " + std::to_string(r % 5000);
        std::string own = "row " + std::to_string(s) + ":" + std::to_string(r);
        sheet->SetCellString(2, r, std::u16string(rep.begin(), rep.end()));
        sheet->SetCellString(3, r, std::u16string(own.begin(), own.end()));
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
