// Helpers of the sheet-part tests: records written through a real record
// stream and read back, and walks over the records of fixture workbooks.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/RecordBody.h"
#include "engine/XLSStream.h"
#include "engine/tests/CoreTestSupport.h"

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

}  // namespace sptest
