// Helpers of the drawing tests: the record stream of a workbook file, its
// substreams and records, record streams over bytes in memory, and writing
// through the engine's record stream into bytes, chart record trees as text, the
// message of a thrown error.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/XLSStream.h"
#include "engine/drawing/ChartRecords.h"
#include "platform/cfb/CompoundFile.h"
#include "platform/vcl/Streams.h"

namespace drwtest {

inline std::string SourceDir() {
  const char* s = std::getenv("SOURCE_DIR");
  return s && *s ? s : TEST_SOURCE_DIR;
}
inline std::string DataFile(const std::string& name) { return SourceDir() + "/engine/drawing/tests/data/" + name; }

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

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

// What Gnumeric reads of a file (GnumericListing.py): its messages, sheet
// objects and cells; empty without Gnumeric.
inline std::string GnumericListing(const std::string& file) {
  if (RunShell("command -v ssconvert").empty()) return "";
  return RunShell("/usr/bin/python3 " + SourceDir() + "/engine/drawing/tests/GnumericListing.py '" + file +
                  "' 2>/dev/null");
}

// The "Workbook" stream of a compound file.
inline std::vector<uint8_t> WorkbookStream(const std::string& path) {
  auto cf = cfb::CompoundFile::OpenFile(path);
  for (const auto& child : cf->Root().Children())
    if (child->Name() == u"Workbook") return static_cast<const cfb::Stream&>(*child).Data();
  return {};
}

struct Rec {
  size_t Offset;
  uint16_t Id;
  uint16_t Length;
};

inline std::vector<Rec> Records(const std::vector<uint8_t>& s) {
  std::vector<Rec> out;
  for (size_t p = 0; p + 4 <= s.size();) {
    Rec r{p, static_cast<uint16_t>(s[p] | (s[p + 1] << 8)), static_cast<uint16_t>(s[p + 2] | (s[p + 3] << 8))};
    out.push_back(r);
    p += 4 + r.Length;
  }
  return out;
}

// Offset of the first record with the identifier in substream number `sub`
// (0 the globals), counting only top-level BOF records; npos when none.
inline size_t FindInSubstream(const std::vector<uint8_t>& s, int sub, uint16_t id) {
  int seen = -1, depth = 0;
  for (const Rec& r : Records(s)) {
    if (r.Id == 0x0809 && depth++ == 0) ++seen;
    if (r.Id == 0x000A) --depth;
    if (seen == sub && depth == 1 && r.Id == id) return r.Offset;
  }
  return std::string::npos;
}

// A record stream for reading over raw record bytes, positioned at offset.
struct MemoryRecordStream {
  vcl::TMemoryStream source;
  xls::TXLSStream stream;
  explicit MemoryRecordStream(const std::vector<uint8_t>& records, size_t offset = 0) {
    cfb::CompoundFile cf;
    cf.Root().CreateStream(u"Workbook").Data() = records;
    source.Bytes() = cf.Save();
    stream.SetSourceStream(&source);
    stream.OpenRead(u"memory.xls");
    stream.Seek(static_cast<int32_t>(offset), 0);
  }
};

// Runs fn on a record stream open for writing and returns the bytes written.
inline std::vector<uint8_t> WriteRecords(const std::function<void(xls::TXLSStream&)>& fn) {
  vcl::TMemoryStream target;
  {
    xls::TXLSStream stream;
    stream.SetTargetStream(&target);
    stream.OpenWrite(u"", xls::xvExcel97);
    fn(stream);
    stream.Close();
  }
  auto cf = cfb::CompoundFile::Open(target.Bytes());
  for (const auto& child : cf->Root().Children())
    if (child->Name() == u"Workbook") return static_cast<const cfb::Stream&>(*child).Data();
  return {};
}

// The workbook stream with bytes [start, start + length) replaced and the
// BOUNDSHEET positions behind them moved.
inline std::vector<uint8_t> Replaced(std::vector<uint8_t> s, size_t start, size_t length,
                                     const std::vector<uint8_t>& bytes) {
  long delta = long(bytes.size()) - long(length);
  for (const Rec& r : Records(s)) {
    if (r.Id != 0x0085) continue;
    uint8_t* p = s.data() + r.Offset + 4;
    uint32_t pos = p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
    if (pos > start) pos = static_cast<uint32_t>(long(pos) + delta);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(pos >> (8 * i));
  }
  s.erase(s.begin() + long(start), s.begin() + long(start + length));
  s.insert(s.begin() + long(start), bytes.begin(), bytes.end());
  return s;
}

inline void SaveWorkbook(const std::string& path, const std::vector<uint8_t>& s) {
  cfb::CompoundFile cf;
  cf.Root().CreateStream(u"Workbook").Data() = s;
  cf.SaveToFile(path);
}

inline void SaveReplaced(const std::string& path, const std::vector<uint8_t>& s, size_t start, size_t length,
                         const std::vector<uint8_t>& bytes) {
  SaveWorkbook(path, Replaced(s, start, length, bytes));
}

// A chart record tree as text: "id(child,child)", identifiers in hex.
inline std::string ChartTree(const xls::TChartRecord& node) {
  std::string out;
  for (const auto& c : node.Children) {
    if (!out.empty()) out += ",";
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", c->RecId);
    out += buf;
    if (!c->Children.empty()) out += "(" + ChartTree(*c) + ")";
  }
  return out;
}

// The message of the engine error `f` throws, or "no error".
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const xls::EXLSError& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace drwtest
