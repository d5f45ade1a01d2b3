// Helpers of the formula tests: hex text of token bytes and 8-bit text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/CodePage.h"

namespace formula_test {

inline std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  // Room for a space, two digits and the terminator.
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    // The space goes before each byte but the first, so the text has no trailing space and
    // compares equal to literals.
    std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
    s += b;
  }
  return s;
}

inline std::string Hex(const std::vector<uint8_t>& v) { return Hex(v.data(), v.size()); }

inline std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> v;
  // Stops when fewer than two characters are left, so a lone last digit is dropped.
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    v.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return v;
}

inline std::string Narrow(const std::u16string& s) { return win::WideToMultiByte(s); }
inline std::u16string Widen(const std::string& s) { return win::MultiByteToWide(s); }

// Returns standard output only, so callers add 2>&1 to see errors. The exit status is lost, and a
// failed popen looks like a command that printed nothing.
inline std::string RunCommand(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), pclose);
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
  return out;
}

}  // namespace formula_test
