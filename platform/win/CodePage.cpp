// Windows code pages: single-byte pages through a 256-entry table made once per
// page (from iconv, but for the built-in ANSI page 1252), multi-byte pages
// through iconv directly; upper case from C.UTF-8.
// Vietnamese (1258) and Hebrew (1255) read byte by byte like the other
// single-byte pages, and
// writes through iconv, which turns a precomposed letter into its base letter
// and the page's combining mark.
#include "platform/win/CodePage.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cwctype>
#include <iconv.h>
#include <locale.h>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace win {
namespace {

std::atomic<unsigned> g_ansiCodePage{1252};

const char* IconvName(unsigned cp) {
  switch (cp) {
    case 437: return "CP437";
    case 850: return "CP850";
    case 852: return "CP852";
    case 866: return "CP866";
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    // The Mac pages iconv knows; the far-eastern ones are the encodings
    // their Mac forms are built on.
    case 10000: return "MACINTOSH";
    case 10001: return "SHIFT_JIS";
    case 10002: return "BIG5";
    case 10003: return "EUC-KR";
    case 10007: return "MAC-CYRILLIC";
    case 10008: return "GB2312";
    case 10017: return "MAC-UK";
    case 10029: return "MAC-CENTRALEUROPE";
    case 10079: return "MAC-IS";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 65001: return "UTF-8";
    default: return nullptr;
  }
}

bool IsMultiByte(unsigned cp) {
  return cp == 932 || cp == 936 || cp == 949 || cp == 950 || cp == 65001 || cp == 10001 || cp == 10002 ||
         cp == 10003 || cp == 10008;
}

unsigned Resolve(unsigned cp) {
  if (cp == CP_ACP) cp = g_ansiCodePage.load();
  return IconvName(cp) ? cp : 1252;
}

struct IconvHandle {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  IconvHandle(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  ~IconvHandle() { if (ok()) iconv_close(cd); }
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// Bytes 0x80-0x9F of page 1252 (the rest are Latin-1); the five bytes the page
// leaves undefined read as the C1 controls, as Windows reads them.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Both directions of a single-byte page: byte -> UTF-16 and UTF-16 -> byte.
struct SingleByteTable {
  std::array<char16_t, 256> toWide{};
  std::map<char16_t, unsigned char> fromWide;
};

const SingleByteTable& TableFor(unsigned cp) {
  static std::mutex lock;
  static std::map<unsigned, std::unique_ptr<SingleByteTable>> tables;
  std::lock_guard<std::mutex> guard(lock);
  auto& slot = tables[cp];
  if (slot) return *slot;
  slot = std::make_unique<SingleByteTable>();
  if (cp == 1252) {
    // The ANSI page is built in: every load reads through it, and asking iconv
    // would load its converter modules (and, into a static program, a second
    // C library) for a table that never changes.
    for (int b = 0; b < 256; ++b) {
      const char16_t wc = b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
      slot->toWide[b] = wc;
      slot->fromWide.emplace(wc, static_cast<unsigned char>(b));
    }
    return *slot;
  }
  IconvHandle h("UTF-16LE", IconvName(cp));
  for (int b = 0; b < 256; ++b) {
    char16_t wc = 0xFFFD;
    if (h.ok()) {
      char in = static_cast<char>(b);
      unsigned char out[4];
      char* ip = &in;
      char* op = reinterpret_cast<char*>(out);
      size_t il = 1, ol = sizeof out;
      iconv(h.cd, nullptr, nullptr, nullptr, nullptr);
      // A page with combining marks holds a base letter back until it knows
      // what follows: the flush gives it out.
      if (iconv(h.cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) &&
          iconv(h.cd, nullptr, nullptr, &op, &ol) != static_cast<size_t>(-1) && ol == 2)
        wc = static_cast<char16_t>(out[0] | (out[1] << 8));
    } else if (b < 0x80) {
      wc = static_cast<char16_t>(b);
    }
    // Windows reads the five bytes 1252 leaves undefined as the C1 controls.
    if (wc == 0xFFFD && cp == 1252 && b >= 0x80) wc = static_cast<char16_t>(b);
    slot->toWide[b] = wc;
    if (wc != 0xFFFD && !slot->fromWide.count(wc)) slot->fromWide[wc] = static_cast<unsigned char>(b);
  }
  return *slot;
}

std::u16string MultiToWideIconv(const char* data, size_t length, unsigned cp) {
  IconvHandle h("UTF-16LE", IconvName(cp));
  std::u16string result;
  if (!h.ok()) return result;
  std::vector<char> out(length * 4 + 16);
  char* ip = const_cast<char*>(data);
  size_t il = length;
  while (il > 0) {
    char* op = out.data();
    size_t ol = out.size();
    size_t r = iconv(h.cd, &ip, &il, &op, &ol);
    size_t produced = out.size() - ol;
    for (size_t i = 0; i + 1 < produced; i += 2)
      result.push_back(static_cast<char16_t>(static_cast<unsigned char>(out[i]) |
                                             (static_cast<unsigned char>(out[i + 1]) << 8)));
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // Invalid or truncated sequence: one replacement character per bad byte.
      result.push_back(0xFFFD);
      ++ip;
      --il;
      iconv(h.cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return result;
}

std::string WideToMultiIconv(const std::u16string& text, unsigned cp) {
  IconvHandle h(IconvName(cp), "UTF-16LE");
  std::string result;
  if (!h.ok()) return result;
  for (size_t i = 0; i < text.size(); ++i) {
    size_t units = 1;
    if (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000)
      units = 2;
    unsigned char in[4];
    for (size_t k = 0; k < units; ++k) {
      in[2 * k] = static_cast<unsigned char>(text[i + k] & 0xFF);
      in[2 * k + 1] = static_cast<unsigned char>(text[i + k] >> 8);
    }
    char out[8];
    char* ip = reinterpret_cast<char*>(in);
    char* op = out;
    size_t il = units * 2, ol = sizeof out;
    iconv(h.cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(h.cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1))
      result.push_back('?');
    else
      result.append(out, sizeof out - ol);
    i += units - 1;
  }
  return result;
}

// The C.UTF-8 character classes, owned so that unloading the module that made
// them frees them.
struct Utf8CharClasses {
  locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  Utf8CharClasses() = default;
  Utf8CharClasses(const Utf8CharClasses&) = delete;
  Utf8CharClasses& operator=(const Utf8CharClasses&) = delete;
  ~Utf8CharClasses() {
    if (loc != static_cast<locale_t>(0)) freelocale(loc);
  }
};

locale_t Utf8Locale() {
  static const Utf8CharClasses classes;
  return classes.loc;
}

}  // namespace

unsigned AnsiCodePage() { return g_ansiCodePage.load(); }

void SetAnsiCodePage(unsigned codePage) {
  if (codePage != CP_ACP && IconvName(codePage)) g_ansiCodePage.store(codePage);
}

std::u16string MultiByteToWide(const char* data, size_t length, unsigned codePage) {
  unsigned cp = Resolve(codePage);
  if (length == 0) return {};
  if (IsMultiByte(cp)) return MultiToWideIconv(data, length, cp);
  const SingleByteTable& t = TableFor(cp);
  std::u16string result(length, u'\0');
  for (size_t i = 0; i < length; ++i) result[i] = t.toWide[static_cast<unsigned char>(data[i])];
  return result;
}

std::u16string MultiByteToWide(const std::string& text, unsigned codePage) {
  return MultiByteToWide(text.data(), text.size(), codePage);
}

std::string WideToMultiByte(const std::u16string& text, unsigned codePage) {
  unsigned cp = Resolve(codePage);
  if (text.empty()) return {};
  if (IsMultiByte(cp) || cp == 1255 || cp == 1258) return WideToMultiIconv(text, cp);
  const SingleByteTable& t = TableFor(cp);
  std::string result;
  result.reserve(text.size());
  for (char16_t c : text) {
    auto it = t.fromWide.find(c);
    result.push_back(it == t.fromWide.end() ? '?' : static_cast<char>(it->second));
  }
  return result;
}

char16_t CharUpperWide(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  if (c >= 0xD800 && c < 0xE000) return c;
  locale_t loc = Utf8Locale();
  if (loc == static_cast<locale_t>(0)) return c;
  wint_t u = towupper_l(static_cast<wint_t>(c), loc);
  return u <= 0xFFFF ? static_cast<char16_t>(u) : c;
}

std::u16string UpperCaseWide(const std::u16string& text) {
  std::u16string result(text);
  for (char16_t& c : result) c = CharUpperWide(c);
  return result;
}

std::string UpperCaseAnsi(const std::string& text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string r(text);
    for (char& c : r)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
  }
  return WideToMultiByte(UpperCaseWide(MultiByteToWide(text)));
}

}  // namespace win
