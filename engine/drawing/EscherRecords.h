// Office drawing records: the 8-byte record header, verbatim record lists, the
// shape property table (OPT) and the drawing group's cluster table (DGG).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/RecordBody.h"
#include "engine/core/XLSStream.h"
#include "engine/core/XLSUtils.h"

namespace xls {

class TEscherDrawing;

// Drawing record types.
enum : uint16_t {
  MSO_DGGCONTAINER = 0xF000,
  MSO_BSTORECONTAINER = 0xF001,
  MSO_DGCONTAINER = 0xF002,
  MSO_SPGRCONTAINER = 0xF003,
  MSO_SPCONTAINER = 0xF004,
  MSO_DGG = 0xF006,
  MSO_BSE = 0xF007,
  MSO_DG = 0xF008,
  MSO_SPGR = 0xF009,
  MSO_SP = 0xF00A,
  MSO_OPT = 0xF00B,
  MSO_CLIENTTEXTBOX = 0xF00D,
  MSO_CHILDANCHOR = 0xF00F,
  MSO_CLIENTANCHOR = 0xF010,
  MSO_CLIENTDATA = 0xF011,
  MSO_CLSID = 0xF016,
  MSO_BLIPFIRST = 0xF018,
  MSO_BLIPLAST = 0xF117,
  MSO_REGROUPITEMS = 0xF118,
  MSO_COLORMRU = 0xF11A,
  MSO_SPLITMENUCOLORS = 0xF11E,
};

struct TMSOHeader {
  uint8_t Version = 0;
  uint16_t Instance = 0;
  uint16_t Type = 0;
  uint32_t Length = 0;
  bool IsContainer() const { return Version == 0xF; }
};

TMSOHeader DecodeMSOHeader(const uint8_t* raw);
void EncodeMSOHeader(const TMSOHeader& h, uint8_t* raw);
// Reads 8 header bytes from the stream; a short read raises the stream's error.
TMSOHeader ReadMSOHeader(TXLSStream& stream);
// Reads length bytes of record data; length is checked against what the
// stream still holds before anything is allocated.
std::vector<uint8_t> ReadMSOData(TXLSStream& stream, uint32_t length);

// Little-endian values written through the stream's splitter (the stream's own
// word writers bypass it, which a drawing group split over CONTINUE needs).
inline void WriteU8(TXLSStream& stream, uint8_t v) { stream.Write(&v, 1); }
inline void WriteU16(TXLSStream& stream, uint16_t v) {
  uint8_t raw[2];
  PutU16(raw, v);
  stream.Write(raw, 2);
}
inline void WriteU32(TXLSStream& stream, uint32_t v) {
  uint8_t raw[4];
  PutU32(raw, v);
  stream.Write(raw, 4);
}

// Drawing records kept verbatim: header and, for atoms, the data.
class TMSORecords {
public:
  void Add(const TMSOHeader& header, const uint8_t* data);
  void AssignTo(TMSORecords& dest) const;
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  int64_t TotalSize() const;
  void WriteToStream(TXLSStream& stream) const;

  const TMSOHeader& Header(int index) const { return FItems.at(static_cast<size_t>(index)).Header; }
  uint8_t Version(int index) const { return Header(index).Version; }
  uint16_t Instance(int index) const { return Header(index).Instance; }
  uint16_t Type(int index) const { return Header(index).Type; }
  uint32_t Length(int index) const { return Header(index).Length; }
  const std::vector<uint8_t>& Data(int index) const { return FItems.at(static_cast<size_t>(index)).Data; }
  // Header and data as they stand in a file.
  std::vector<uint8_t> Record(int index) const;

private:
  struct Item {
    TMSOHeader Header;
    std::vector<uint8_t> Data;
  };
  std::vector<Item> FItems;
};

// Property ids the engine reads or sets.
enum : uint16_t {
  OPT_TEXTID = 128,
  OPT_PICTUREID = 260,
  OPT_PICTURENAME = 261,
  OPT_FLAG_BLIP = 0x4000,
  OPT_FLAG_COMPLEX = 0x8000,
};

// A shape's property table (OPT record data).
class TOPT {
public:
  struct Item {
    uint16_t IdWord = 0;  // id and flags as stored
    uint32_t Value = 0;   // complex items: the data length
    std::unique_ptr<std::vector<uint8_t>> Data;
    uint16_t Id() const { return IdWord & 0x3FFF; }
    bool Blip() const { return (IdWord & OPT_FLAG_BLIP) != 0; }
    bool Complex() const { return (IdWord & OPT_FLAG_COMPLEX) != 0; }
  };

  void Add(uint16_t id, uint32_t value, bool blip = false);
  void AddComplex(uint16_t id, uint32_t length, bool blip = false);
  void AddString(uint16_t id, const std::u16string& text);
  void SetValue(uint16_t id, uint32_t value);
  void SetString(uint16_t id, const std::u16string& text);
  int64_t GetValue(uint16_t id) const;
  std::u16string GetString(uint16_t id) const;
  int IndexOf(uint16_t id) const;
  int64_t GetBlipId() const;
  void SetBlipId(uint32_t value);
  void SetValueAt(int index, uint32_t value);
  uint32_t GetTextId() const;
  uint32_t DataSize() const;
  void FixCount() { FCount = static_cast<uint16_t>(FItems.size()); }
  uint16_t PropertyCount() const { return FCount; }

  void ReadFromStream(TXLSStream& stream, uint32_t length, uint16_t instance);
  void ReadFromBuffer(uint32_t length, const uint8_t* buffer, uint16_t count);
  std::vector<uint8_t> SaveToBuffer(bool withHeader) const;
  void WriteToStream(TXLSStream& stream) const;
  void AssignTo(TOPT& dest) const;
  void Clear();

  int Count() const { return static_cast<int>(FItems.size()); }
  uint16_t IdAt(int index) const { return FItems.at(static_cast<size_t>(index)).Id(); }
  uint32_t ValueAt(int index) const { return FItems.at(static_cast<size_t>(index)).Value; }
  const std::vector<uint8_t>* DataAt(int index) const { return FItems.at(static_cast<size_t>(index)).Data.get(); }

private:
  std::vector<Item> FItems;
  uint16_t FCount = 0;
};

// One cluster entry (FIDCL) of the cluster table.
struct TDGGData {
  uint32_t DrawingId = 0;
  uint32_t ShapeIdsUsed = 0;
  TEscherDrawing* Drawing = nullptr;  // not owned; absent for entries whose drawing was not read
  bool Changed = false;
  // First id of the cluster's block of 1024 shape ids; 0 when read from a file.
  uint32_t FirstShapeId = 0;
  // The entry of a drawing that went: it keeps its place, as the entries
  // stand in the order of their blocks, until a drawing takes its block.
  bool Free = false;
};

class TDGG {
public:
  uint32_t MaxShapeId = 0;
  uint32_t SavedShapes = 0;
  uint32_t SavedDrawings = 0;

  // Reads the 16 fixed bytes and the entries; returns the bytes read.
  uint32_t ReadFromStream(TXLSStream& stream, uint32_t length);
  void WriteToStream(TXLSStream& stream);
  TDGGData& GetItem(int index) { return *FItems.at(static_cast<size_t>(index)); }
  int Count() const { return static_cast<int>(FItems.size()); }
  void Add(std::unique_ptr<TDGGData> item) { FItems.push_back(std::move(item)); }
  void Delete(int index) { FItems.erase(FItems.begin() + index); }
  int IndexOfDrawing(uint32_t drawingId) const;
  void Clear();

private:
  std::vector<std::unique_ptr<TDGGData>> FItems;
};

}  // namespace xls
