// Helpers of the engine-core tests: temporary folders, shell commands for the
// independent tools, fixture paths and deterministic byte patterns.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace coretest {

// Stderr is merged into the returned text and the exit status is dropped, so callers judge a
// command by its output alone; a failed popen also comes back as plain text.
inline std::string RunShell(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return "popen failed";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

struct TempDir {
  std::string path;
  TempDir() {
    // mkdtemp replaces the X's in place, so this must be a writable array; path copies the result
    // before the array goes away.
    char tmpl[] = "/tmp/coretestXXXXXX";
    path = mkdtemp(tmpl);
  }
  // Everything inside goes too, so files must be used while the object lives.
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline std::string SourceDir() {
  const char* s = std::getenv("SOURCE_DIR");
  // A variable that is set but empty counts as unset.
  return s && *s ? s : TEST_SOURCE_DIR;
}

inline std::string DataFile(const std::string& name) { return SourceDir() + "/engine/tests/data/" + name; }
inline std::string NodeModules() { return SourceDir() + "/tools/npm/node_modules"; }

inline std::vector<uint8_t> Pattern(size_t n, unsigned seed) {
  std::vector<uint8_t> v(n);
  // 7 is odd, so the bytes repeat only after 256. With seed 3: 3, 10, 17, and at i = 37, 262 wraps
  // to 6.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7 + seed) & 0xFF);
  return v;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
  // The temporary stream closes when the statement ends, so the file can be read at once.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}

inline void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The record list xlrd's dump shows for a file: one "offset id length" line per record.
inline std::string XlrdRecords(const std::string& file) {
  // The id stays hexadecimal while the length becomes decimal: 001a prints as 26.
  return RunShell(
      "/usr/bin/python3 -c \"import io, re, sys, xlrd\n"
      "out = io.StringIO()\n"
      "xlrd.dump(sys.argv[1], outfile=out)\n"
      "for m in re.finditer(r'^ *(\\d+): ([0-9a-f]{4}) \\S* *len = ([0-9a-f]{4})', out.getvalue(), re.M):\n"
      "    print(m.group(1), m.group(2), int(m.group(3), 16))\n\" '" +
      file + "'");
}

}  // namespace coretest
