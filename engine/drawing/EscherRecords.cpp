// Office drawing record header, verbatim record lists, property tables and the
// cluster table, read from and written to the record stream.
#include "engine/drawing/EscherRecords.h"

#include <algorithm>
#include <cstring>

#include "engine/drawing/EscherDrawing.h"

namespace xls {

// The first word holds the version in its low 4 bits and the instance in the upper 12: 0x46A0
// gives version 0 and instance 0x46A.
TMSOHeader DecodeMSOHeader(const uint8_t* raw) {
  TMSOHeader h;
  uint16_t verInst = GetU16(raw);
  h.Version = static_cast<uint8_t>(verInst & 0x0F);
  h.Instance = static_cast<uint16_t>(verInst >> 4);
  h.Type = GetU16(raw + 2);
  h.Length = GetU32(raw + 4);
  return h;
}

// Exact inverse of DecodeMSOHeader, which ReadPictures needs to restore header bytes it has
// consumed. The instance must stay below 4096, as higher bits are lost in the 16-bit word.
void EncodeMSOHeader(const TMSOHeader& h, uint8_t* raw) {
  PutU16(raw, static_cast<uint16_t>((h.Version & 0x0F) | (h.Instance << 4)));
  PutU16(raw + 2, h.Type);
  PutU32(raw + 4, h.Length);
}

TMSOHeader ReadMSOHeader(TXLSStream& stream) {
  uint8_t raw[8];
  stream.ReadData(raw, 8);
  return DecodeMSOHeader(raw);
}

std::vector<uint8_t> ReadMSOData(TXLSStream& stream, uint32_t length) {
  // Compared before the buffer is allocated, so a damaged length raises an error instead of
  // claiming memory for data that is not there.
  int64_t left = int64_t(stream.StreamSize()) - stream.GetPos();
  if (int64_t(length) > left) throw EXLSError("The record runs past the end of the stream");
  std::vector<uint8_t> data(length);
  stream.ReadData(data.data(), static_cast<int32_t>(length));
  return data;
}

// ---- TMSORecords --------------------------------------------------------------

void TMSORecords::Add(const TMSOHeader& header, const uint8_t* data) {
  Item item;
  item.Header = header;
  // A container keeps its header only, with its length unchanged. The data pointer is not touched
  // for it or for an empty record.
  if (!header.IsContainer() && header.Length > 0) item.Data.assign(data, data + header.Length);
  FItems.push_back(std::move(item));
}

// Appends copies; records already in the destination stay in front.
void TMSORecords::AssignTo(TMSORecords& dest) const {
  for (const auto& item : FItems) dest.FItems.push_back(item);
}

// Has to agree with what WriteToStream puts out, because the drawing group adds this sum to its
// container length. A container counts as its 8 header bytes.
int64_t TMSORecords::TotalSize() const {
  int64_t total = 0;
  for (const auto& item : FItems) total += 8 + (item.Header.IsContainer() ? 0 : int64_t(item.Header.Length));
  return total;
}

void TMSORecords::WriteToStream(TXLSStream& stream) const {
  for (const auto& item : FItems) {
    stream.WriteMSOHeader(item.Header.Version, item.Header.Instance, item.Header.Type, item.Header.Length);
    if (!item.Data.empty()) stream.Write(item.Data.data(), static_cast<int32_t>(item.Data.size()));
  }
}

// Gives the header and data as one block of bytes. An index out of range throws.
std::vector<uint8_t> TMSORecords::Record(int index) const {
  const Item& item = FItems.at(static_cast<size_t>(index));
  std::vector<uint8_t> out(8);
  EncodeMSOHeader(item.Header, out.data());
  out.insert(out.end(), item.Data.begin(), item.Data.end());
  return out;
}

// ---- TOPT ---------------------------------------------------------------------

void TOPT::Add(uint16_t id, uint32_t value, bool blip) {
  // The flags share a word with the id. FCount is not updated here although SaveToBuffer writes it
  // in the header, so it has to be brought up to date after adding.
  Item item;
  item.IdWord = static_cast<uint16_t>(id | (blip ? OPT_FLAG_BLIP : 0));
  item.Value = value;
  // Property 4 (rotation) is expected first by the reading applications.
  if (id == 4)
    FItems.insert(FItems.begin(), std::move(item));
  else
    FItems.push_back(std::move(item));
}

void TOPT::AddComplex(uint16_t id, uint32_t length, bool blip) {
  Item item;
  item.IdWord = static_cast<uint16_t>(id | OPT_FLAG_COMPLEX | (blip ? OPT_FLAG_BLIP : 0));
  item.Value = length;
  // The data starts out as zeros. For a complex property the value is the byte length of its data,
  // and the two must stay equal for the table to be readable.
  item.Data = std::make_unique<std::vector<uint8_t>>(length);
  FItems.push_back(std::move(item));
}

static std::vector<uint8_t> StringData(const std::u16string& text) {
  // Two bytes per character plus an ending zero: "AB" takes 6 bytes.
  std::vector<uint8_t> data(text.size() * 2 + 2, 0);
  for (size_t i = 0; i < text.size(); ++i) PutU16(data.data() + 2 * i, text[i]);
  return data;
}

void TOPT::AddString(uint16_t id, const std::u16string& text) {
  Item item;
  item.IdWord = static_cast<uint16_t>(id | OPT_FLAG_COMPLEX | OPT_FLAG_BLIP);
  item.Data = std::make_unique<std::vector<uint8_t>>(StringData(text));
  item.Value = static_cast<uint32_t>(item.Data->size());
  FItems.push_back(std::move(item));
}

// Changes an existing property and does nothing when the id is absent. It is meant for plain
// values, as a complex property's value is its data length.
void TOPT::SetValue(uint16_t id, uint32_t value) {
  int i = IndexOf(id);
  if (i >= 0) FItems[static_cast<size_t>(i)].Value = value;
}

void TOPT::SetString(uint16_t id, const std::u16string& text) {
  int i = IndexOf(id);
  if (i < 0) return;
  Item& item = FItems[static_cast<size_t>(i)];
  // Data and length are replaced together, while the flags stay as they are, so the property
  // should already be complex.
  item.Data = std::make_unique<std::vector<uint8_t>>(StringData(text));
  item.Value = static_cast<uint32_t>(item.Data->size());
}

int64_t TOPT::GetValue(uint16_t id) const {
  int i = IndexOf(id);
  // The wider return type keeps -1 for "absent" distinct from a stored 0xFFFFFFFF.
  return i < 0 ? -1 : int64_t(FItems[static_cast<size_t>(i)].Value);
}

std::u16string TOPT::GetString(uint16_t id) const {
  int i = IndexOf(id);
  if (i < 0 || !FItems[static_cast<size_t>(i)].Data) return {};
  const Item& item = FItems[static_cast<size_t>(i)];
  // Leaves out the ending zero, so a length of 6 gives 2 characters. The next line caps this at
  // the data actually held.
  size_t chars = item.Value >= 2 ? (item.Value - 2) / 2 : 0;
  chars = std::min(chars, item.Data->size() / 2);
  std::u16string text(chars, u'\0');
  for (size_t k = 0; k < chars; ++k) text[k] = GetU16(item.Data->data() + 2 * k);
  return text;
}

// The mask drops the top two bits of the id asked for, so flags in it do not matter. With
// duplicates the first entry wins.
int TOPT::IndexOf(uint16_t id) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Id() == (id & 0x3FFF)) return static_cast<int>(i);
  return -1;
}

// Complex entries are passed over because their value is a length. AddString sets the BLIP flag as
// well, so the flag alone is not enough.
int64_t TOPT::GetBlipId() const {
  for (const auto& item : FItems)
    if (item.Blip() && !item.Complex()) return item.Value;
  return -1;
}

// Acts on the same entry GetBlipId reports, but throws where that returns -1.
void TOPT::SetBlipId(uint32_t value) {
  for (auto& item : FItems)
    if (item.Blip() && !item.Complex()) {
      item.Value = value;
      return;
    }
  throw EXLSError("Shape has no Blip Id");
}

void TOPT::SetValueAt(int index, uint32_t value) {
  Item& item = FItems.at(static_cast<size_t>(index));
  // Overwriting the length of a complex property would put it at odds with its data.
  if (item.Complex()) throw EXLSError("OPT value is complex");
  item.Value = value;
}

uint32_t TOPT::GetTextId() const {
  int64_t v = GetValue(OPT_TEXTID);
  return v < 0 ? 0 : static_cast<uint32_t>(v);
}

// Six bytes per entry plus complex data, without the record header. A plain value and the string
// "AB" make 18.
uint32_t TOPT::DataSize() const {
  uint32_t size = 0;
  for (const auto& item : FItems) size += 6 + (item.Data ? static_cast<uint32_t>(item.Data->size()) : 0);
  return size;
}

// Entries first, then the complex data in entry order. The lengths are summed
// before any data is read so that a table that does not add up reads nothing.
void TOPT::ReadFromBuffer(uint32_t length, const uint8_t* buffer, uint16_t count) {
  FCount = count;
  int64_t left = length;
  size_t pos = 0;
  // New entries go behind existing ones. This mark lets a failed read drop just its own and limits
  // the data pass to them.
  size_t first = FItems.size();
  while (left > 0) {
    if (left < 6) break;
    Item item;
    item.IdWord = GetU16(buffer + pos);
    item.Value = GetU32(buffer + pos + 2);
    pos += 6;
    left -= 6;
    // The number of entries follows from the sums, not from count. With length 18, a plain entry
    // leaves 12, and a complex one with 6 bytes of data leaves 0, so the data starts at offset 12.
    if (item.Complex() && item.Value != 0) {
      left -= item.Value;
      item.Data = std::make_unique<std::vector<uint8_t>>();
    }
    FItems.push_back(std::move(item));
  }
  if (left != 0) {
    FItems.resize(first);
    throw EXLSError("Error when reading OPT items, Length <> 0");
  }
  for (size_t i = first; i < FItems.size(); ++i) {
    Item& item = FItems[i];
    if (!item.Data) continue;
    // In bounds, because the sum of all entries and data lengths was found equal to the buffer
    // length.
    item.Data->assign(buffer + pos, buffer + pos + item.Value);
    pos += item.Value;
  }
}

void TOPT::ReadFromStream(TXLSStream& stream, uint32_t length, uint16_t instance) {
  std::vector<uint8_t> data = ReadMSOData(stream, length);
  ReadFromBuffer(length, data.data(), instance);
}

std::vector<uint8_t> TOPT::SaveToBuffer(bool withHeader) const {
  std::vector<uint8_t> out;
  uint32_t size = DataSize();
  out.reserve(size + 8);
  if (withHeader) {
    out.resize(8);
    EncodeMSOHeader(TMSOHeader{3, FCount, MSO_OPT, size}, out.data());
  }
  for (const auto& item : FItems) {
    uint8_t e[6];
    PutU16(e, item.IdWord);
    PutU32(e + 2, item.Value);
    out.insert(out.end(), e, e + 6);
  }
  // A second pass, since ReadFromBuffer expects all entries ahead of the first data byte and the
  // data in the same order.
  for (const auto& item : FItems)
    if (item.Data) out.insert(out.end(), item.Data->begin(), item.Data->end());
  return out;
}

void TOPT::WriteToStream(TXLSStream& stream) const {
  std::vector<uint8_t> data = SaveToBuffer(true);
  stream.Write(data.data(), static_cast<int32_t>(data.size()));
}

void TOPT::AssignTo(TOPT& dest) const {
  // Going through the saved form gives the destination its own copy of the complex data, which
  // each item owns exclusively. Its existing properties stay, hence the summed count.
  std::vector<uint8_t> data = SaveToBuffer(false);
  uint16_t count = static_cast<uint16_t>(dest.FItems.size() + FItems.size());
  dest.ReadFromBuffer(static_cast<uint32_t>(data.size()), data.data(), count);
}

void TOPT::Clear() {
  FItems.clear();
  FCount = 0;
}

// ---- TDGG ---------------------------------------------------------------------

uint32_t TDGG::ReadFromStream(TXLSStream& stream, uint32_t length) {
  if (length < 16) throw EXLSError("DGG record is too short");
  uint8_t head[16];
  stream.ReadData(head, 16);
  MaxShapeId = GetU32(head);
  uint32_t entries = GetU32(head + 4);
  SavedShapes = GetU32(head + 8);
  SavedDrawings = GetU32(head + 12);
  // The stored number is one more than the entries that follow; 0 is taken as none.
  uint32_t count = entries > 0 ? entries - 1 : 0;
  // Dividing the length avoids an overflow that multiplying the count could cause. A record of 40
  // bytes has room for 3 entries.
  if (count > (length - 16) / 8) throw EXLSError("DGG record is too short");
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t raw[8];
    stream.ReadData(raw, 8);
    auto item = std::make_unique<TDGGData>();
    item->DrawingId = GetU32(raw);
    item->ShapeIdsUsed = GetU32(raw + 4);
    // An entry of no drawing that used no ids holds a block a drawing left.
    if (item->DrawingId == 0 && item->ShapeIdsUsed == 0) {
      item->Free = true;
      // The block follows from the place in the table, 1024 for the first entry. Entries must
      // therefore never be removed or reordered.
      item->FirstShapeId = (i + 1) * 1024;
    }
    FItems.push_back(std::move(item));
  }
  return 16 + 8 * count;
}

void TDGG::WriteToStream(TXLSStream& stream) {
  // Counted afresh from the linked drawings, so the value read from a file is not carried over.
  SavedShapes = 0;
  std::vector<const TEscherDrawing*> counted;  // a drawing may own several clusters
  for (auto& item : FItems) {
    if (!item->Drawing) continue;
    const TEscherDrawing& d = *item->Drawing;
    uint32_t shapes = static_cast<uint32_t>(d.GetShapeCount()) + 1;
    if (std::find(counted.begin(), counted.end(), &d) == counted.end()) {
      counted.push_back(&d);
      SavedShapes += shapes;
    }
    if (item->Changed) {
      // The ids handed out from the cluster's block, which holds 1024: deleted
      // shapes and the shapes inside groups used theirs too. A drawing takes
      // a further block only when its current one is full, and that block may
      // lie below its others (one a drawing left): every block of the drawing
      // but the one its last id lies in is full.
      const uint32_t last = d.LastShapeId();
      const uint32_t first = item->FirstShapeId ? item->FirstShapeId : d.Root->ShapeId;
      if (item->FirstShapeId) {
        // With a block from 2048, a last id of 2050 means 3 ids used. A last id of 5000 lies in
        // another block, so this one counts as full with 1024.
        item->ShapeIdsUsed = last >= first && last - first < 1024 ? last - first + 1 : 1024;
      } else {
        // The block start is unknown, so the range from the root shape to the last id is compared
        // with the shape count; the larger is used, capped at a block's size.
        const uint32_t used = last >= first ? last - first + 1 : 0;
        item->ShapeIdsUsed = std::min<uint32_t>(std::max(shapes, used), 1024);
      }
      MaxShapeId = std::max(MaxShapeId, last);
    }
  }
  // Written after the loop, which has just settled the shape count, the largest id and the ids
  // used per entry.
  stream.WriteMSOHeader(0, 0, MSO_DGG, static_cast<uint32_t>(8 * FItems.size() + 16));
  WriteU32(stream, MaxShapeId);
  WriteU32(stream, static_cast<uint32_t>(FItems.size() + 1));
  WriteU32(stream, SavedShapes);
  WriteU32(stream, SavedDrawings);
  for (auto& item : FItems) {
    WriteU32(stream, item->DrawingId);
    WriteU32(stream, item->ShapeIdsUsed);
  }
}

int TDGG::IndexOfDrawing(uint32_t drawingId) const {
  // Gives the first entry only; callers that need every cluster of a drawing walk on from there.
  // Free entries are skipped, so their zero id is not found.
  for (size_t i = 0; i < FItems.size(); ++i)
    if (!FItems[i]->Free && FItems[i]->DrawingId == drawingId) return static_cast<int>(i);
  return -1;
}

void TDGG::Clear() {
  FItems.clear();
  MaxShapeId = 0;
  SavedShapes = 0;
  SavedDrawings = 0;
}

}  // namespace xls
