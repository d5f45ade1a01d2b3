// Little-endian reading and writing of record bodies for the cell model's
// records (FONT, FORMAT, XF, ROW, COLINFO, MERGEDCELLS), bounds-checked.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/XLSStream.h"
#include "engine/core/XLSUtils.h"

namespace xls {

// Receives finished records (identifier and body) from the table writers.
using TRecordSink = std::function<void(uint16_t id, const std::vector<uint8_t>& body)>;

// A sink that writes each record to a workbook record stream.
inline TRecordSink StreamSink(TXLSStream& stream) {
  // The lambda holds the stream by reference, so the stream must outlive the sink.
  return [&stream](uint16_t id, const std::vector<uint8_t>& body) {
    stream.WriteRecord(body.data(), id, static_cast<int32_t>(body.size()));
  };
}

// Reads forward from FPos, which never passes FSize because a range is checked before it is used.
// The data and the record name are borrowed pointers and must outlive the reader.
class TRecordReader {
public:
  TRecordReader(const uint8_t* data, size_t size, const char* record) : FData(data), FSize(size), FRecord(record) {}

  size_t Size() const { return FSize; }
  size_t Left() const { return FSize - FPos; }
  size_t Pos() const { return FPos; }
  void Seek(size_t pos) {
    // Asking for zero bytes lets pos equal the size, the end position, but not pass it.
    Need(pos, 0);
    FPos = pos;
  }
  uint8_t U8() {
    Need(FPos, 1);
    return FData[FPos++];
  }
  uint16_t U16() {
    Need(FPos, 2);
    uint16_t v = static_cast<uint16_t>(FData[FPos] | FData[FPos + 1] << 8);
    FPos += 2;
    return v;
  }
  uint32_t U32() {
    // Separate statements fix the order, low word first. With 2 or 3 bytes left, the position has
    // already moved by 2 when the second read throws.
    uint32_t lo = U16();
    return lo | static_cast<uint32_t>(U16()) << 16;
  }
  const uint8_t* Bytes(size_t n) {
    Need(FPos, n);
    const uint8_t* p = FData + FPos;
    FPos += n;
    return p;
  }

private:
  void Need(size_t pos, size_t n) const {
    // Comparing n with the remainder, instead of adding it to pos, cannot wrap around for huge
    // values.
    if (pos > FSize || n > FSize - pos) throw EXLSError(std::string(FRecord) + " record is too short");
  }
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
  const char* FRecord;
};

class TRecordWriter {
public:
  std::vector<uint8_t> Body;
  void U8(unsigned v) { Body.push_back(static_cast<uint8_t>(v)); }
  void U16(unsigned v) {
    U8(v & 0xFF);
    U8((v >> 8) & 0xFF);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    Body.insert(Body.end(), b, b + n);
  }
};

// Unlike the reader, these helpers check no bounds: the caller provides 2 or 4 bytes.
inline uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t GetU32(const uint8_t* p) { return GetU16(p) | static_cast<uint32_t>(GetU16(p + 2)) << 16; }
inline void PutU16(uint8_t* p, unsigned v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  PutU16(p, v & 0xFFFF);
  PutU16(p + 2, v >> 16);
}

}  // namespace xls
