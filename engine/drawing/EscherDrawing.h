// The drawing of one sheet or chart: its shape tree read from MSODRAWING, OBJ,
// TXO and CONTINUE records, written back in the same interleaved form, with the
// NOTE records of its notes and the copying and moving of shapes with cells.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/RecordStorage.h"
#include "engine/core/XLSStream.h"
#include "engine/drawing/EscherRecords.h"
#include "engine/drawing/ShapeObjects.h"

namespace xls {

class TEscherGroup;
class TEscherDrawing;
class TXFonts;

// SP flags.
enum : uint32_t {
  SPF_GROUP = 0x01,
  SPF_CHILD = 0x02,
  SPF_PATRIARCH = 0x04,
  SPF_FLIPH = 0x40,
  SPF_FLIPV = 0x80,
};

class TShape {
public:
  virtual ~TShape() = default;
  virtual uint32_t GetSize() const;
  virtual void WriteToStream(TXLSStream& stream, bool ownHeader);
  virtual void AssignTo(TShape& dest) const;

  void SetShapeType(uint16_t type);
  void AddMacroProps();
  TMSORecords& Others();
  bool HasObject() const { return Object != nullptr; }
  bool IsTextObject() const { return Object && Object->IsTextObject(); }
  bool IsNote() const { return Object && Object->IsNote(); }
  // Object id of the first OBJ sub-record (ftCmo); 0 without one.
  uint16_t ObjId() const;
  void SetObjId(uint16_t id);

  uint32_t ShapeId = 0;
  uint16_t ShapeType = 0;
  uint32_t ShapeFlags = 0;
  TOPT Properties;
  std::unique_ptr<TMSORecords> OtherRecords;
  TBaseRecordStorage ObjSubRecords;
  std::unique_ptr<TShapeOutsideMso> Object;

protected:
  uint32_t BaseSize() const;
  void WriteBody(TXLSStream& stream);  // SP, OPT and the other records
  void WriteObj(TXLSStream& stream, bool objectMayOwn);
};

class TShapeClientAnchor : public TShape {
public:
  uint32_t GetSize() const override { return BaseSize() + 26; }
  void WriteToStream(TXLSStream& stream, bool ownHeader) override;
  void AssignTo(TShape& dest) const override;
  bool GetFlipHorizontal() const { return ShapeFlags & SPF_FLIPH; }
  bool GetFlipVertical() const { return ShapeFlags & SPF_FLIPV; }
  void SetFlipHorizontal(bool on) { ShapeFlags = on ? ShapeFlags | SPF_FLIPH : ShapeFlags & ~SPF_FLIPH; }
  void SetFlipVertical(bool on) { ShapeFlags = on ? ShapeFlags | SPF_FLIPV : ShapeFlags & ~SPF_FLIPV; }
  uint16_t AnchorWord(int index) const { return GetU16(Anchor + 2 + 2 * index); }
  void SetAnchorWord(int index, uint16_t v) { PutU16(Anchor + 2 + 2 * index, v); }
  uint8_t Anchor[18] = {};
};

class TShapeChildAnchor : public TShape {
public:
  uint32_t GetSize() const override { return BaseSize() + 24; }
  void WriteToStream(TXLSStream& stream, bool ownHeader) override;
  void AssignTo(TShape& dest) const override;
  uint8_t Anchor[16] = {};
};

class TShapeGroup : public TShape {
public:
  explicit TShapeGroup(TEscherDrawing* drawing) : FDrawing(drawing) {}
  uint32_t GetSize() const override;
  void WriteToStream(TXLSStream& stream, bool ownHeader) override;
  void AssignTo(TShape& dest) const override;
  virtual uint32_t GetOwnSize() const = 0;

  void AddShape(std::unique_ptr<TShape> shape) { FShapes.push_back(std::move(shape)); }
  TShape* GetShape(int index) const { return FShapes.at(static_cast<size_t>(index)).get(); }
  int GetShapeCount() const { return static_cast<int>(FShapes.size()); }
  void DeleteShape(int index) { FShapes.erase(FShapes.begin() + index); }
  bool DeleteShapeById(uint32_t shapeId);
  void FreeShapes() { FShapes.clear(); }
  TEscherDrawing* Drawing() const { return FDrawing; }

  uint8_t Rect[16] = {};

protected:
  virtual void WriteAnchor(TXLSStream& stream) const = 0;
  TEscherDrawing* FDrawing;
  std::vector<std::unique_ptr<TShape>> FShapes;
};

class TShapeGroupClientAnchor : public TShapeGroup {
public:
  using TShapeGroup::TShapeGroup;
  uint32_t GetOwnSize() const override { return BaseSize() + 58; }
  void AssignTo(TShape& dest) const override;
  uint8_t Anchor[18] = {};

protected:
  void WriteAnchor(TXLSStream& stream) const override;
};

class TShapeGroupChildAnchor : public TShapeGroup {
public:
  using TShapeGroup::TShapeGroup;
  uint32_t GetOwnSize() const override { return BaseSize() + 56; }
  void AssignTo(TShape& dest) const override;
  uint8_t Anchor[16] = {};

protected:
  void WriteAnchor(TXLSStream& stream) const override;
};

// A text id for a new or copied text shape: a random number below 65535 plus
// the millisecond tick count.
uint32_t NewShapeTextId();

class TEscherDrawing {
public:
  using TShapeReadEvent = std::function<void(TEscherDrawing&, TShape&)>;

  TEscherDrawing(TEscherGroup* group, TXFonts* fonts, const IDrawingNames* names);
  ~TEscherDrawing();
  TEscherDrawing(const TEscherDrawing&) = delete;
  TEscherDrawing& operator=(const TEscherDrawing&) = delete;

  // The stream stands at the data of the first MSODRAWING record.
  void ReadFromStream(TXLSStream& stream);
  // The drawing's records and then its NOTE records; nothing without shapes.
  void WriteToStream(TXLSStream& stream);
  void AssignNote(int col, int row, const std::u16string& author, uint16_t objectId, uint16_t options);
  // Parses a NOTE record's data (BIFF8) and assigns it.
  // False, with nothing changed, when no note shape has the record's object
  // id: the caller keeps the record as it stands.
  bool ReadNote(const uint8_t* data, uint16_t length);
  void Clear();
  // After a read that failed: the shapes go, and the group's clusters of the
  // drawing's id stay as the file has them, bound to no drawing (the reader
  // keeps the drawing's records as they stand).
  void DropShapes();
  // The sheet's drawing records were kept as they were read (the drawing
  // could not be taken apart): no shape can join them, for a save would write
  // a second drawing beside them.
  bool KeptAsRead = false;
  void CheckShapesCanBeAdded() const;
  int GetShapeCount() const { return Root->GetShapeCount(); }
  TShape* GetShape(int index) const { return Root->GetShape(index); }
  void EnsureRegistered();
  uint32_t NextShapeId();
  uint32_t NextObjectId() { return ++FHighestObjectId; }
  uint32_t CurrentShapeId() const { return FCurrentShapeId; }
  // The last shape id given out (what the DG record holds); 0 before any.
  uint32_t LastShapeId() const { return FCurrentShapeId ? FCurrentShapeId - 1 : 0; }
  uint16_t DrawingId() const { return FDrawingId; }
  // Whether a shape of the drawing, or the next id it gives out, lies in first..last.
  bool UsesShapeIds(uint32_t first, uint32_t last) const;
  void SetDrawingId(uint16_t id) { FDrawingId = id; }
  void DeleteShapeById(uint32_t shapeId);
  // A shape whose blip id names no picture of the store keeps no picture:
  // its id becomes 0, and the shape id and the id it had are listed.
  std::vector<std::pair<uint32_t, int64_t>> RemapBlipIds(const std::vector<uint32_t>& storedPositions);
  void MarkUsedPictures();

  void GetShapesInArea(std::vector<TShape*>& list, int col1, int row1, int col2, int row2) const;
  void CopyShapesInArea(int col1, int row1, int col2, int row2, int destCol, int destRow);
  void MoveShapesInArea(int col1, int row1, int col2, int row2, int destCol, int destRow);
  // Rows or columns inserted or deleted: the shapes whose first cell lies in
  // the area move as MoveShapesInArea moves them, and top-level groups too.
  void FollowRowsColumns(int col1, int row1, int col2, int row2, int destCol, int destRow);
  void AddShapeCopies(const std::vector<TShape*>& shapes);
  void DeleteShapes(const std::vector<TShape*>& shapes);
  // Shapes stay when their cells are deleted.
  void DeleteShapesInArea(int, int, int, int) {}
  void MoveShape(int index, int col, int row);
  void CopyShape(int index, int col, int row);

  // Shape factories: a new top-level shape of one kind with its defaults.
  TShapeClientAnchor* NewTextShape();
  TShapeClientAnchor* NewNoteShape();
  TShapeClientAnchor* NewBasicShape();
  TShapeClientAnchor* NewAutoShape();
  TShapeClientAnchor* NewPictureShape();
  TShapeClientAnchor* NewListBoxShape();
  TShapeClientAnchor* NewComboBoxShape();
  TShapeClientAnchor* NewButtonShape();
  TShapeClientAnchor* NewCheckBoxShape();
  TShapeClientAnchor* NewRadioButtonShape();
  TShapeClientAnchor* NewChartShape();

  TEscherGroup* Group() const { return FGroup; }
  TXFonts* Fonts() const { return FFonts; }
  const IDrawingNames* Names() const { return FNames; }
  const std::vector<uint32_t>& RegroupItems() const { return FRegroupItems; }
  const TMSORecords* TrailingRecords() const { return FTrailing.get(); }

  std::unique_ptr<TShapeGroupClientAnchor> Root;
  TShapeReadEvent OnShapeRead;

private:
  void ReadDg(TXLSStream& stream, uint32_t& shapesLength);
  void ReadShapes(TXLSStream& stream, TShapeGroup& group, int64_t length, int depth = 0);
  void ReadObj(TXLSStream& stream, TShape& shape);
  // The drawing's records run on from one MSODRAWING or CONTINUE record into
  // the next wherever the writer split them: these read drawing bytes across
  // the BIFF record boundaries and step to the next record when the current
  // one's data is used up.
  void SkipToNextDrawingRecord(TXLSStream& stream);
  void ReadDrawingBytes(TXLSStream& stream, uint8_t* buffer, uint32_t count);
  TMSOHeader ReadDrawingHeader(TXLSStream& stream);
  std::vector<uint8_t> ReadDrawingData(TXLSStream& stream, uint32_t length);
  void ReadTrailingRecords(TXLSStream& stream);
  void WriteDgContainerHeader(TXLSStream& stream);
  std::unique_ptr<TShape> NewShapeLike(const TShape& source);
  struct TNewShape;
  TShapeClientAnchor* AddNewShape(const TNewShape& spec, std::unique_ptr<TShapeOutsideMso> object);
  void FinishCopy(TShape& copy);

  TEscherGroup* FGroup;
  TXFonts* FFonts;
  const IDrawingNames* FNames;
  uint16_t FDrawingId = 0;
  uint32_t FDgShapeCount = 0;
  uint32_t FCurrentShapeId = 0;
  uint32_t FHighestObjectId = 0;
  int FShapeCounter = 0;
  int64_t FRecordEnd = 0;  // while reading: where the current BIFF record's data ends
  std::vector<uint32_t> FRegroupItems;
  std::unique_ptr<TMSORecords> FTrailing;
};

}  // namespace xls
