// Our own printf engine for wide strings: glibc's swprintf reads %s as a
// narrow string and %I as its locale-digits flag, so it cannot stand in.
#include "kest/Format.h"

#include <cstdio>

#include "win/Unicode.h"

namespace Kest {

namespace {

// Expands a printf-style format into UTF-16 text, with arguments that carry their own types.
// FormatV walks the format once, reading flags, width, precision, length and conversion in that
// order and taking arguments as it meets them. The As functions convert an argument to what the
// conversion wants, so a mismatch gives a converted or zero value rather than a misread one.
// Numbers are laid out by snprintf and widened by Ascii; text, characters and pointers are padded
// at the end of the loop.
std::u16string Ascii(const char* s) {
  std::u16string out;
  while (*s) out += static_cast<char16_t>(static_cast<unsigned char>(*s++));
  return out;
}

// A missing argument, a text or a pointer counts as 0; a double loses its fraction, so 2.9 gives
// 2.
long long AsSigned(const FormatArg* a) {
  if (!a) return 0;
  if (auto p = std::get_if<long long>(&a->value())) return *p;
  if (auto p = std::get_if<unsigned long long>(&a->value())) return static_cast<long long>(*p);
  if (auto p = std::get_if<double>(&a->value())) return static_cast<long long>(*p);
  return 0;
}

unsigned long long AsUnsigned(const FormatArg* a) {
  if (!a) return 0;
  if (auto p = std::get_if<unsigned long long>(&a->value())) return *p;
  if (auto p = std::get_if<long long>(&a->value())) return static_cast<unsigned long long>(*p);
  if (auto p = std::get_if<double>(&a->value())) return static_cast<unsigned long long>(*p);
  // The address is needed for %p; the other As functions have no use for a pointer and give 0 or
  // empty text.
  if (auto p = std::get_if<const void*>(&a->value())) return reinterpret_cast<uintptr_t>(*p);
  return 0;
}

double AsDouble(const FormatArg* a) {
  if (!a) return 0;
  if (auto p = std::get_if<double>(&a->value())) return *p;
  if (auto p = std::get_if<long long>(&a->value())) return static_cast<double>(*p);
  if (auto p = std::get_if<unsigned long long>(&a->value())) return static_cast<double>(*p);
  return 0;
}

std::u16string AsText(const FormatArg* a) {
  if (!a) return {};
  if (auto p = std::get_if<std::u16string>(&a->value())) return *p;
  if (auto p = std::get_if<std::string>(&a->value())) return win::FromUtf8(*p);
  if (auto p = std::get_if<long long>(&a->value())) return Ascii(std::to_string(*p).c_str());
  if (auto p = std::get_if<unsigned long long>(&a->value())) return Ascii(std::to_string(*p).c_str());
  if (auto p = std::get_if<double>(&a->value())) return Ascii(std::to_string(*p).c_str());
  return {};
}

}  // namespace

std::u16string FormatV(std::u16string_view f, const std::vector<FormatArg>& args) {
  std::u16string out;
  size_t next = 0;
  // Once the arguments run out this gives null without moving on, which the As functions turn into
  // 0 or empty text.
  auto take = [&]() -> const FormatArg* { return next < args.size() ? &args[next++] : nullptr; };
  size_t i = 0;
  while (i < f.size()) {
    if (f[i] != u'%') {
      out += f[i++];
      continue;
    }
    const size_t start = i++;
    std::string flags;
    while (i < f.size() && (f[i] == u'-' || f[i] == u'+' || f[i] == u'0' || f[i] == u' ' || f[i] == u'#'))
      flags += static_cast<char>(f[i++]);
    int width = -1, precision = -1;
    // A number or "*"; false when there is neither.
    auto number = [&](int& n) {
      if (i < f.size() && f[i] == u'*') {
        ++i;
        const long long v = AsSigned(take());
        // The limits keep the later negation of the width within int and the buffer in run to a
        // bounded size.
        n = static_cast<int>(v < -100000 ? -100000 : v > 100000 ? 100000 : v);
        return true;
      }
      if (i >= f.size() || f[i] < u'0' || f[i] > u'9') return false;
      n = 0;
      while (i < f.size() && f[i] >= u'0' && f[i] <= u'9') {
        // Growth stops at six digits, at most 999999, so n cannot overflow; further digits are
        // still consumed, and the value is cut to 100000 below.
        if (n < 100000) n = n * 10 + (f[i] - u'0');
        ++i;
      }
      return true;
    };
    if (number(width) && width < 0) {  // a negative "*" width left-justifies
      flags += '-';
      width = -width;
    }
    if (i < f.size() && f[i] == u'.') {
      ++i;
      precision = 0;
      // The result is not needed: a lone "." means precision 0, already set. With "%*.*f" the
      // arguments are taken as width, precision, value.
      number(precision);
      if (precision < 0) precision = -1;  // a negative "*" precision is none
    }
    enum { kDefault, kShort, kLong } size = kDefault;
    while (i < f.size()) {
      const char16_t c = f[i];
      if (c == u'h') { size = kShort; ++i; }
      else if (c == u'l' || c == u'w') { size = kLong; ++i; }
      else if (c == u'L' || c == u'z' || c == u'j' || c == u't') ++i;
      else if (c == u'I') {
        ++i;
        // The digits belong to the length: in "%I64d" the "6" would otherwise be taken as the
        // conversion.
        if (f.substr(i, 2) == u"32" || f.substr(i, 2) == u"64") i += 2;
      } else break;
    }
    if (i >= f.size()) {  // an unfinished conversion is kept as text
      out += f.substr(start);
      break;
    }
    const char16_t conv = f[i++];
    if (width > 100000) width = 100000;
    if (precision > 100000) precision = 100000;
    std::u16string body;
    char spec[64];
    // Width and precision go in as stars, to be passed as arguments: "%-8.3d" becomes "%-*.*lld".
    // The branches in run test the same conditions, so stars and arguments match in number.
    auto narrowSpec = [&](const char* length, char c) {
      std::snprintf(spec, sizeof spec, "%%%s%s%s%s%s%c", flags.c_str(), width >= 0 ? "*" : "", precision >= 0 ? ".*" : "",
                    length, "", c);
    };
    auto run = [&](auto value) {
      // The largest double has 309 digits before the point in %f; with sign, point and six default
      // decimals that is 317 characters, within the 400 added to width and precision.
      std::vector<char> buf(static_cast<size_t>((width > 0 ? width : 0) + (precision > 0 ? precision : 0)) + 400);
      int n;
      if (width >= 0 && precision >= 0) n = std::snprintf(buf.data(), buf.size(), spec, width, precision, value);
      else if (width >= 0) n = std::snprintf(buf.data(), buf.size(), spec, width, value);
      else if (precision >= 0) n = std::snprintf(buf.data(), buf.size(), spec, precision, value);
      else n = std::snprintf(buf.data(), buf.size(), spec, value);
      if (n > 0) out += Ascii(std::string(buf.data(), std::min<size_t>(static_cast<size_t>(n), buf.size() - 1)).c_str());
    };
    switch (conv) {
      case u'%':
        out += u'%';
        continue;
      case u'd': case u'i': {
        narrowSpec("ll", 'd');
        long long v = AsSigned(take());
        // "%hd" keeps the low 16 bits: 40000 prints as -25536.
        if (size == kShort) v = static_cast<short>(v);
        run(v);
        // Goes on with the outer loop, past the padding below, because snprintf has already
        // applied the width.
        continue;
      }
      case u'u': case u'o': case u'x': case u'X': {
        narrowSpec("ll", static_cast<char>(conv));
        unsigned long long v = AsUnsigned(take());
        if (size == kShort) v = static_cast<unsigned short>(v);
        run(v);
        continue;
      }
      case u'e': case u'E': case u'f': case u'F': case u'g': case u'G': case u'a': case u'A':
        narrowSpec("", static_cast<char>(conv));
        run(AsDouble(take()));
        continue;
      case u'p': {
        char buf[32];
        // Two digits per byte: with 8-byte pointers, address 0x1F prints as 000000000000001F.
        std::snprintf(buf, sizeof buf, "%0*llX", static_cast<int>(2 * sizeof(void*)), AsUnsigned(take()));
        body = Ascii(buf);
        break;
      }
      case u'c': case u'C': {
        const FormatArg* a = take();
        unsigned long long v = AsUnsigned(a);
        // A wide text given to %c yields its first character, or NUL when it is empty.
        if (a && std::holds_alternative<std::u16string>(a->value())) v = AsText(a).empty() ? 0 : AsText(a)[0];
        body = std::u16string(1, static_cast<char16_t>(v));
        break;
      }
      case u's': case u'S': {
        body = AsText(take());
        // Precision cuts text, counted in UTF-16 units: "%.3s" with "abcdef" gives "abc".
        if (precision >= 0 && body.size() > static_cast<size_t>(precision)) body.resize(static_cast<size_t>(precision));
        break;
      }
      default:  // unknown conversions are kept as text
        out += f.substr(start, i - start);
        continue;
    }
    // "%5s" with "ab" gets three blanks in front, or behind with "-"; text wider than the width is
    // not cut.
    const size_t pad = width > 0 && body.size() < static_cast<size_t>(width) ? static_cast<size_t>(width) - body.size() : 0;
    if (flags.find('-') != std::string::npos) out += body + std::u16string(pad, u' ');
    else out += std::u16string(pad, u' ') + body;
  }
  return out;
}

}  // namespace Kest
