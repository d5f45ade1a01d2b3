// Helpers of the engine-core tests: the shared test helpers under the names
// these tests use, fixture paths, deterministic byte patterns, xlrd's records.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testsupport/TestSupport.h"

namespace coretest {

using testsupport::ReadFile;
using testsupport::RunShell;
using testsupport::SourceDir;
using testsupport::WriteFile;
using testsupport::WriteText;

// A scratch folder whose path the engine tests read as a field.
struct TempDir : testsupport::ScratchDir {
  const std::string& path = ScratchDir::path();
};

// A file of the engine's tests (a script, or a fixture under data/): it lies
// in the tests folder of the lowest engine folder whose tests use it.
inline std::string TestFile(const std::string& name) {
  for (const char* folder : {"core", "cells", "sheet", "book"}) {
    const std::string path = SourceDir() + "/engine/" + folder + "/tests/" + name;
    if (std::filesystem::exists(path)) return path;
  }
  return SourceDir() + "/engine/book/tests/" + name;
}
inline std::string DataFile(const std::string& name) { return TestFile("data/" + name); }
inline std::string NodeModules() { return SourceDir() + "/tools/npm/node_modules"; }

inline std::vector<uint8_t> Pattern(size_t n, unsigned seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 7 + seed) & 0xFF);
  return v;
}

// The record list xlrd's dump shows for a file: one "offset id length" line per record.
inline std::string XlrdRecords(const std::string& file) {
  return RunShell(
      "/usr/bin/python3 -c \"import io, re, sys, xlrd\n"
      "out = io.StringIO()\n"
      "xlrd.dump(sys.argv[1], outfile=out)\n"
      "for m in re.finditer(r'^ *(\\d+): ([0-9a-f]{4}) \\S* *len = ([0-9a-f]{4})', out.getvalue(), re.M):\n"
      "    print(m.group(1), m.group(2), int(m.group(3), 16))\n\" '" +
      file + "'");
}

}  // namespace coretest
