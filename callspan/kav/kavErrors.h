// Error objects of the maker's Xtra framework and the numbered-message
// formatting behind them; each Xtra instantiates the throwers with its own table.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace kav {

// Host result codes the framework hands out.
constexpr int32_t kavNoMemory = int32_t(0x80040002u);
constexpr int32_t kavWrongHost = int32_t(0x80040004u);
constexpr int32_t kavOwnFailure = int32_t(0x80040014u);

// Thrown as pointers to heap objects; whoever catches one owns it.
struct kavThrowBase {
  char text[1024];
  int32_t number;
};
struct kavCException : kavThrowBase {};
struct kavCInformation : kavThrowBase {};
struct kavCBugTrap : kavThrowBase {};

// One argument of a message: nothing, a text or a 32-bit integer.
struct kavArg {
  enum Kind { None, Text, Int } kind = None;
  const char* text = nullptr;
  int32_t value = 0;
  kavArg() = default;
  kavArg(const char* t) : kind(Text), text(t) {}
  kavArg(int32_t v) : kind(Int), value(v) {}
};

// Expands a message text with its arguments into out (always terminated,
// cut to fit). Arguments fill the placeholders in order; each one is
// rendered by its own kind whatever the placeholder asks for, so a text
// never acts as a format and a mismatch cannot read a wrong argument.
inline void kavFormatText(char* out, size_t outSize, const char* format,
                          std::initializer_list<kavArg> args) {
  if (outSize == 0) return;
  size_t n = 0;
  auto put = [&](const char* s, size_t len) {
    size_t room = outSize - 1 - n;
    if (len > room) len = room;
    std::memcpy(out + n, s, len);
    n += len;
  };
  const kavArg* next = args.begin();
  for (const char* p = format ? format : ""; *p; ++p) {
    if (*p != '%') { put(p, 1); continue; }
    if (p[1] == '%') { put("%", 1); ++p; continue; }
    // Placeholder: flags, width, one conversion letter.
    const char* q = p + 1;
    bool zero = false;
    if (*q == '0') { zero = true; ++q; }
    int width = 0;
    while (*q >= '0' && *q <= '9') width = width * 10 + (*q++ - '0');
    if (width > 64) width = 64;
    char conv = *q;
    if (conv == 0) { put(p, std::strlen(p)); break; }
    p = q;
    if (next == args.end()) continue;
    const kavArg& a = *next++;
    char buf[96];
    if (a.kind == kavArg::Text) {
      put(a.text ? a.text : "", a.text ? std::strlen(a.text) : 0);
    } else if (a.kind == kavArg::Int) {
      int len;
      if (conv == 'X' || conv == 'x')
        len = std::snprintf(buf, sizeof buf, zero ? (conv == 'X' ? "%0*X" : "%0*x") : (conv == 'X' ? "%*X" : "%*x"),
                            width, uint32_t(a.value));
      else if (conv == 'u')
        len = std::snprintf(buf, sizeof buf, zero ? "%0*u" : "%*u", width, uint32_t(a.value));
      else
        len = std::snprintf(buf, sizeof buf, zero ? "%0*d" : "%*d", width, a.value);
      if (len > 0) put(buf, size_t(len) < sizeof buf ? size_t(len) : sizeof buf - 1);
    }
  }
  out[n] = 0;
}

// The message table of an Xtra: Table provides
//   static const char* Text(int32_t n)   (null or empty for an unknown number)
//   static constexpr int32_t kSuffixMessage  (host-code suffix of errors)
template <class Table>
struct kavMessages {
  // Copies message n into a 256-byte buffer, terminated.
  static char* kavGetMessage(int32_t number, char* buffer) {
    const char* t = Table::Text(number);
    if (!t) t = "";
    std::snprintf(buffer, 256, "%s", t);
    return buffer;
  }

  template <class Error>
  static Error* Build(int32_t number, std::initializer_list<kavArg> args) {
    auto* e = new Error;
    char format[256];
    kavGetMessage(number, format);
    kavFormatText(e->text, sizeof e->text, format, args);
    e->number = number;
    return e;
  }

  // An error object with the host-code suffix when the code is not 0.
  static kavCException* kavMakeException(int32_t hostCode, int32_t number, kavArg arg = {}) {
    kavCException* e = Build<kavCException>(number, {arg});
    if (hostCode != 0) {
      char suffix[256], text[256];
      kavGetMessage(Table::kSuffixMessage, suffix);
      kavFormatText(text, sizeof text, suffix, {kavArg(hostCode)});
      size_t used = std::strlen(e->text);
      std::snprintf(e->text + used, sizeof e->text - used, "%s", text);
    }
    return e;
  }
  [[noreturn]] static void kavThrowException(int32_t hostCode, int32_t number, kavArg arg = {}) {
    throw kavMakeException(hostCode, number, arg);
  }
  [[noreturn]] static void kavThrowInformation(int32_t number, kavArg arg = {}) {
    throw Build<kavCInformation>(number, {arg});
  }
  [[noreturn]] static void kavThrowBugTrap(int32_t number, kavArg arg = {}) {
    throw Build<kavCBugTrap>(number, {arg});
  }
};

}  // namespace kav
