// Helpers of the sheet-part tests: records written through a real record
// stream and read back, and walks over the records of fixture workbooks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/core/RecordBody.h"
#include "engine/core/XLSStream.h"
#include "engine/core/tests/CoreTestSupport.h"

namespace sptest {

struct Rec {
  uint16_t id;
  std::vector<uint8_t> body;
  bool operator==(const Rec&) const = default;
};

inline std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

inline std::string Hex(const std::vector<uint8_t>& v) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t b : v) {
    s += d[b >> 4];
    s += d[b & 15];
  }
  return s;
}

inline std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    if (hex[i] == ' ') {
      --i;
      continue;
    }
    v.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return v;
}

// Walks every record of a workbook's record stream; the handler gets the
// stream positioned after the record, so that it may read what follows.
inline void Walk(const std::string& path,
                 const std::function<void(xls::TXLSStream&, const Rec&)>& handler) {
  xls::TXLSStream s;
  s.OpenRead(std::u16string(path.begin(), path.end()));
  xls::TBIFFHeader h;
  while (s.ReadHeader(h) == 4) {
    Rec r{h.RecID, std::vector<uint8_t>(h.Length)};
    s.ReadRecordData(h.RecID, r.body.data(), h.Length);
    handler(s, r);
  }
  s.Close();
}

// Every record of a workbook's record stream, in order.
inline std::vector<Rec> AllRecords(const std::string& path) {
  std::vector<Rec> out;
  Walk(path, [&](xls::TXLSStream&, const Rec& r) { out.push_back(r); });
  return out;
}

// Writes records through a BIFF8 record stream into a file and returns them
// as read back.
inline std::vector<Rec> WriteAndRead(const std::string& path, const std::function<void(xls::TXLSStream&)>& write) {
  {
    xls::TXLSStream s;
    s.OpenWrite(std::u16string(path.begin(), path.end()), xls::xvExcel97);
    write(s);
    s.Close();
  }
  return AllRecords(path);
}

// Records given as (id, body) written into a stream, then handed to a reader
// positioned after the first one.
inline void ReadBack(const std::string& path, const std::vector<Rec>& recs,
                     const std::function<void(xls::TXLSStream&, const Rec& first)>& read) {
  WriteAndRead(path, [&](xls::TXLSStream& s) {
    for (const Rec& r : recs) s.WriteRecord(r.body.data(), r.id, static_cast<int32_t>(r.body.size()));
  });
  xls::TXLSStream s;
  s.OpenRead(std::u16string(path.begin(), path.end()));
  xls::TBIFFHeader h;
  s.ReadHeader(h);
  Rec first{h.RecID, std::vector<uint8_t>(h.Length)};
  s.ReadRecordData(h.RecID, first.body.data(), h.Length);
  read(s, first);
  s.Close();
}

// Copies a workbook record by record into a new one; a handler that returns
// true has written (or dropped) the record itself and may have read further
// records from the source. Sheet offsets in BOUNDSHEET are patched, so that
// other programs can read the copy. sheet is -1 in the globals.
using TCopyHandler = std::function<bool(xls::TXLSStream& in, xls::TXLSStream& out, const Rec& r, int sheet)>;
inline void CopyWorkbook(const std::string& from, const std::string& to, const TCopyHandler& handler) {
  xls::TXLSStream out;
  out.OpenWrite(std::u16string(to.begin(), to.end()), xls::xvExcel97);
  std::vector<int32_t> boundsheets, bofs;
  int sheet = -1;
  Walk(from, [&](xls::TXLSStream& in, const Rec& r) {
    if (r.id == 0x0809 && r.body.size() >= 4 && xls::GetU16(r.body.data() + 2) == 0x10) {
      ++sheet;
      bofs.push_back(out.GetPos());
    }
    if (r.id == 0x0085) boundsheets.push_back(out.GetPos() + 4);
    if (handler && handler(in, out, r, sheet)) return;
    out.WriteRecord(r.body.data(), r.id, static_cast<int32_t>(r.body.size()));
  });
  int32_t end = out.GetPos();
  for (size_t i = 0; i < boundsheets.size() && i < bofs.size(); ++i) {
    out.Seek(boundsheets[i], 0);
    out.WriteDWord(static_cast<uint32_t>(bofs[i]));
  }
  out.Seek(end, 0);
  out.Close();
}

// Output of a python3 script run by the system's interpreter on a file.
inline std::string RunPython(const std::string& dir, const std::string& script, const std::string& file) {
  coretest::WriteText(dir + "/check.py", script);
  return coretest::RunShell("/usr/bin/python3 '" + dir + "/check.py' '" + file + "'");
}

}  // namespace sptest
