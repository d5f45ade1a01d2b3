// Small text helpers shared by the framework: ASCII-only case folding, so that
// names compare the same whatever the process locale says.
#pragma once

#include <string>
#include <string_view>

namespace dx {

constexpr char AsciiLower(char c) noexcept {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

constexpr bool SameTextAscii(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

inline std::string LowerAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = AsciiLower(c);
    return r;
}

// Text up to the first NUL of a buffer of known size, never past its end.
inline std::string TextOfBuffer(const char* buf, size_t size) {
    size_t n = 0;
    while (n < size && buf[n] != '\0') ++n;
    return std::string(buf, n);
}

} // namespace dx
