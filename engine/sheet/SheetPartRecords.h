// Helpers shared by the readers and writers of a sheet's validations,
// hyperlinks, conditional formats and auto-filters: pulling the record that
// must follow another one, and the string forms of their bodies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/RecordBody.h"
#include "engine/core/XLSStream.h"

namespace xls {

// When the next record of the stream has the identifier, reads it whole into
// body and returns true; otherwise leaves the stream where it was.
inline bool ReadFollowingRecord(TXLSStream& stream, uint16_t recId, std::vector<uint8_t>& body) {
  if (stream.PeekRecId() != recId) return false;
  TBIFFHeader header;
  if (stream.ReadHeader(header) != 4) return false;
  body.resize(header.Length);
  stream.ReadRecordData(header.RecID, body.data(), header.Length);
  return true;
}

// A record written in one piece: the bodies of these records are limited to
// what one BIFF8 record holds.
inline void WriteSheetPartRecord(TXLSStream& stream, uint16_t recId, const std::vector<uint8_t>& body,
                                 const char* name) {
  if (body.size() > 8224) throw EXLSError(std::string(name) + " record is too long");
  stream.WriteRecord(body.data(), recId, static_cast<int32_t>(body.size()));
}

// count characters after an option byte already read: 8-bit (low bytes of
// UTF-16) or UTF-16.
inline std::u16string ReadChars(TRecordReader& r, size_t count, bool wide) {
  std::u16string s;
  s.reserve(count);
  if (wide) {
    const uint8_t* p = r.Bytes(count * 2);
    for (size_t i = 0; i < count; ++i) s.push_back(static_cast<char16_t>(GetU16(p + 2 * i)));
  } else {
    const uint8_t* p = r.Bytes(count);
    for (size_t i = 0; i < count; ++i) s.push_back(static_cast<char16_t>(p[i]));
  }
  return s;
}

inline void WriteUTF16(TRecordWriter& w, const std::u16string& s) {
  for (char16_t c : s) w.U16(c);
}

// Without leading and trailing blanks and control characters.
inline std::u16string TrimText(const std::u16string& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return s.substr(b, e - b);
}

}  // namespace xls
