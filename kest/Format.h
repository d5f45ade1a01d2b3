// Kest::Format: printf-style formatting of wide strings with the C run
// time's rules on Windows (%s is a wide string, %hs a narrow one, %I64d ...),
// type-safe: each argument carries its type, so a mismatch prints, never crashes.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace Kest {

class FormatArg {
 public:
  using Value = std::variant<long long, unsigned long long, double, std::u16string, std::string, const void*>;

  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, char16_t>, int> = 0>
  FormatArg(T v) : value_(static_cast<long long>(v)) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_signed_v<T>, int> = 0>
  FormatArg(T v) : value_(static_cast<unsigned long long>(v)) {}
  FormatArg(double v) : value_(v) {}
  FormatArg(std::u16string_view v) : value_(std::u16string(v)) {}
  FormatArg(const std::u16string& v) : value_(v) {}
  FormatArg(const char16_t* v) : value_(std::u16string(v ? v : u"(null)")) {}
  FormatArg(std::string_view v) : value_(std::string(v)) {}
  FormatArg(const std::string& v) : value_(v) {}
  FormatArg(const char* v) : value_(std::string(v ? v : "(null)")) {}
  FormatArg(const void* v) : value_(v) {}

  const Value& value() const { return value_; }

 private:
  Value value_;
};

// Conversions: d i u o x X c C s S p e E f g G a A %; flags - + 0 blank #;
// width and precision, also as *; sizes h hh l ll L I I32 I64 z j t.
// Missing arguments format as empty text or 0.
std::u16string FormatV(std::u16string_view format, const std::vector<FormatArg>& args);

template <class... A>
std::u16string Format(std::u16string_view format, const A&... args) {
  return FormatV(format, std::vector<FormatArg>{FormatArg(args)...});
}

}  // namespace Kest
