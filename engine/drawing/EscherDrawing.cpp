// Sheet drawings: reading the shape tree from the interleaved MSODRAWING, OBJ,
// TXO and CONTINUE records, writing it back the same way, notes, pictures and
// the copying and moving of shapes with their cells.
#include "engine/drawing/EscherDrawing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "engine/core/BIFFRecs.h"
#include "engine/cells/Cell.h"
#include "engine/drawing/EscherGroup.h"
#include "platform/win/CodePage.h"

namespace xls {

namespace {

// Loads, edits and saves the shape tree held under Root, a single run of nested drawing records
// cut into BIFF records with object, text and chart data between the pieces. ReadFromStream hands
// over to ReadDg, ReadShapes and ReadTrailingRecords, which share FRecordEnd, the stream position
// where the current drawing record stops. WriteToStream computes container lengths up front from
// the shapes' GetSize, so sizes and written bytes must agree. Copies go through NewShapeLike,
// AssignTo and FinishCopy before they join the tree. Shape ids come from blocks handed out by the
// drawing group, which is told when a drawing gains, changes or loses its shapes.
constexpr uint16_t BIFFRECID_IMDATA = 0x007F;

std::string Formatted(const char* format, long value) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

void SkipBody(TXLSStream& stream, uint16_t length) { ReadRecordBody(stream, length); }

constexpr int32_t kMaxDrawingRecordData = 8224;

// A drawing record whose records take more than a BIFF record holds goes on in
// CONTINUE records: the header's length is set when the record is closed.
void BeginDrawingRecord(TXLSStream& stream, uint32_t length) {
  stream.BeginSplitRecord(kMaxDrawingRecordData);
  // The minimum is taken in 32 bits before narrowing: a length of 70000 cast directly would turn
  // into 4464, while here it becomes 8224 and the rest continues in further records.
  stream.WriteHeader(BIFFRECID_MSODRAWING, static_cast<uint16_t>(std::min<uint32_t>(length, kMaxDrawingRecordData)));
}

void EndDrawingRecord(TXLSStream& stream) {
  // The test makes a second call harmless, which TEscherDrawing::WriteToStream relies on after its
  // last shape has already closed the record.
  if (stream.SplitMode()) stream.EndSplitRecord();
}

}  // namespace

uint32_t NewShapeTextId() {
  static std::mt19937 rng(std::random_device{}());
  auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count();
  // A random number from 0 to 65534 is added to a millisecond count, so copies made within one
  // millisecond still tend to differ. The sum wraps at 32 bits, and nothing checks it against ids
  // in use.
  return static_cast<uint32_t>(rng() % 65535u) + static_cast<uint32_t>(ticks);
}

namespace {

// Picks the object type for the common object data that AssignTo builds for a copied control.
// Whatever is not one of the three tested controls is stored as a plain text object.
uint16_t OwnedObjectType(const TShapeOutsideMso& object) {
  if (dynamic_cast<const TShapeControlButton*>(&object)) return otButton;
  if (dynamic_cast<const TShapeControlCheckBox*>(&object)) return otCheckBox;
  if (dynamic_cast<const TShapeControlRadioButton*>(&object)) return otRadioButton;
  return otText;
}

}  // namespace

// ---- TShape -------------------------------------------------------------------

TMSORecords& TShape::Others() {
  // Created on first use, so a null OtherRecords means there is nothing extra to size, copy or
  // write; the code that does so tests the pointer instead of calling this.
  if (!OtherRecords) OtherRecords = std::make_unique<TMSORecords>();
  return *OtherRecords;
}

uint32_t TShape::BaseSize() const {
  // The 40 bytes are four 8-byte headers (SPCONTAINER, SP, the property table and CLIENTDATA) plus
  // the 8 bytes of SP data. A text object adds 8 for its CLIENTTEXTBOX header, which belongs to
  // the container although it is written later, in a drawing record of its own.
  return Properties.DataSize() + 40 + (IsTextObject() ? 8 : 0) +
         static_cast<uint32_t>(OtherRecords ? OtherRecords->TotalSize() : 0);
}

uint32_t TShape::GetSize() const { return BaseSize(); }

// The common object data, when it is the first sub-record, wins over the object's own copy. The
// fallback serves controls whose sub-records were cleared after ParseObj took them over. GetWord
// takes a byte offset: 0 is the object type, 2 the id and 4 the options.
uint16_t TShape::ObjId() const {
  if (ObjSubRecords.Count() > 0) {
    const TRecordBlock* first = ObjSubRecords.GetRec(0);
    if (first && first->RecID() == OBJ_CMO) return first->GetWord(2);
  }
  return Object ? Object->ObjectId : 0;
}

// Updates both places an id can live, so ObjId gives the same answer whichever one it reads.
void TShape::SetObjId(uint16_t id) {
  if (ObjSubRecords.Count() > 0) {
    TRecordBlock* first = ObjSubRecords.GetRec(0);
    if (first && first->RecID() == OBJ_CMO) first->SetWord(2, id);
  }
  if (Object) Object->ObjectId = id;
}

void TShape::SetShapeType(uint16_t type) {
  ShapeType = type;
  uint16_t objectType = 0;
  switch (type) {
    case 1: objectType = otRectangle; break;
    case 3: objectType = otOval; break;
    case 13:
    case 20: objectType = otLine; break;
    // For a type without a mapping the shape type has already changed, but the object type in the
    // OBJ data stays as it was.
    default: return;
  }
  if (ObjSubRecords.Count() > 0) {
    TRecordBlock* first = ObjSubRecords.GetRec(0);
    if (first && first->RecID() == OBJ_CMO) first->SetWord(0, objectType);
  }
}

void TShape::AddMacroProps() {
  Properties.Add(447, 0x00010001);
  Properties.Add(959, 0x00080008);
  Properties.FixCount();
}

void TShape::WriteBody(TXLSStream& stream) {
  // The shape type travels in the header's instance field, which is where ReadShapes takes it from
  // again. Callers write the container header before this body and the anchor and CLIENTDATA after
  // it.
  stream.WriteMSOHeader(2, ShapeType, MSO_SP, 8);
  WriteU32(stream, ShapeId);
  WriteU32(stream, ShapeFlags);
  Properties.WriteToStream(stream);
  if (OtherRecords) OtherRecords->WriteToStream(stream);
}

// An object that owns its OBJ data writes the whole record itself. Otherwise the header and the
// stored sub-records go out first and the object's own part follows. Groups pass false, so their
// sub-records are written in either case.
void TShape::WriteObj(TXLSStream& stream, bool objectMayOwn) {
  if (objectMayOwn && Object && Object->OwnsObjData) {
    Object->WriteToStream(stream);
    return;
  }
  stream.WriteHeader(BIFFRECID_OBJ, static_cast<uint16_t>(ObjSubRecords.TotalSize()));
  ObjSubRecords.WriteAllRecs(stream);
  if (Object) Object->WriteToStream(stream);
}

void TShape::WriteToStream(TXLSStream& stream, bool ownHeader) {
  uint32_t size = GetSize();
  // Without ownHeader the bytes continue the record that WriteDgContainerHeader opened, which has
  // already counted them. A text object's last 8 bytes are left out because its CLIENTTEXTBOX
  // header comes after the OBJ record, in a new drawing record.
  if (ownHeader) BeginDrawingRecord(stream, IsTextObject() ? size - 8 : size);
  // A container's length leaves out its own 8-byte header but includes the CLIENTTEXTBOX header,
  // even though that one lands in a later record.
  stream.WriteMSOHeader(0xF, 0, MSO_SPCONTAINER, size - 8);
  WriteBody(stream);
  stream.WriteMSOHeader(0, 0, MSO_CLIENTDATA, 0);
  // The drawing record has to end right at CLIENTDATA: the reader refuses a shape whose OBJ record
  // does not follow there.
  EndDrawingRecord(stream);
  WriteObj(stream, true);
}

void TShape::AssignTo(TShape& dest) const {
  // Two shapes must not share an id, so the copy starts at 0 and the code that adds it to a
  // drawing assigns a new one afterwards.
  dest.ShapeId = 0;
  dest.ShapeType = ShapeType;
  dest.ShapeFlags = ShapeFlags;
  Properties.AssignTo(dest.Properties);
  if (OtherRecords) {
    dest.OtherRecords = std::make_unique<TMSORecords>();
    OtherRecords->AssignTo(*dest.OtherRecords);
  }
  ObjSubRecords.CopyRecs(dest.ObjSubRecords);
  if (!Object) return;
  // Charts and other objects without text end here with the destination partly filled; callers
  // therefore add a copy to the tree only once this has returned.
  if (!Object->IsTextObject()) throw EXLSError("Can not assign this interface");
  std::unique_ptr<TShapeOutsideMsoBaseText> copy;
  if (Object->IsNote())
    copy = std::make_unique<TShapeOutsideMsoNote>();
  else
    copy = std::make_unique<TShapeOutsideMsoBaseText>();
  copy->ObjectId = 0;
  Object->AssignTo(*copy);
  // A control that wrote its own OBJ record leaves no sub-records to copy; the
  // copy gets the common object data of its kind so that its OBJ is readable.
  if (Object->OwnsObjData && dest.ObjSubRecords.Count() == 0) {
    // The 18 bytes hold the object type at 0, the id at 2 and the options at 4. The id stays 0
    // here and is filled in by SetObjId, which finds this block because it is the first
    // sub-record.
    uint8_t cmo[18] = {};
    PutU16(cmo, OwnedObjectType(*Object));
    PutU16(cmo + 4, Object->Options);
    dest.ObjSubRecords.AddRec(OBJ_CMO, 18, cmo);
    dest.ObjSubRecords.AddRec(OBJ_END, 0, nullptr);
  }
  dest.Object = std::move(copy);
  // The copy gets a text id of its own instead of sharing the source's; a shape without that
  // property is not given one.
  if (dest.Properties.IndexOf(OPT_TEXTID) >= 0) dest.Properties.SetValue(OPT_TEXTID, NewShapeTextId());
}

void TShapeClientAnchor::WriteToStream(TXLSStream& stream, bool ownHeader) {
  uint32_t size = GetSize();
  if (ownHeader) BeginDrawingRecord(stream, IsTextObject() ? size - 8 : size);
  stream.WriteMSOHeader(0xF, 0, MSO_SPCONTAINER, size - 8);
  WriteBody(stream);
  // The anchor sits between the body and CLIENTDATA. Its header and data take 26 bytes, which
  // GetSize has to include or the container length would not match what is written.
  stream.WriteMSOHeader(0, 0, MSO_CLIENTANCHOR, 18);
  stream.Write(Anchor, 18);
  stream.WriteMSOHeader(0, 0, MSO_CLIENTDATA, 0);
  EndDrawingRecord(stream);
  WriteObj(stream, true);
}

void TShapeClientAnchor::AssignTo(TShape& dest) const {
  TShape::AssignTo(dest);
  // A destination of another class keeps its own anchor; only the common part is copied to it.
  if (auto* d = dynamic_cast<TShapeClientAnchor*>(&dest)) std::memcpy(d->Anchor, Anchor, 18);
}

void TShapeChildAnchor::WriteToStream(TXLSStream& stream, bool ownHeader) {
  uint32_t size = GetSize();
  if (ownHeader) BeginDrawingRecord(stream, IsTextObject() ? size - 8 : size);
  stream.WriteMSOHeader(0xF, 0, MSO_SPCONTAINER, size - 8);
  WriteBody(stream);
  stream.WriteMSOHeader(0, 0, MSO_CHILDANCHOR, 16);
  stream.Write(Anchor, 16);
  stream.WriteMSOHeader(0, 0, MSO_CLIENTDATA, 0);
  EndDrawingRecord(stream);
  WriteObj(stream, true);
}

void TShapeChildAnchor::AssignTo(TShape& dest) const {
  TShape::AssignTo(dest);
  if (auto* d = dynamic_cast<TShapeChildAnchor*>(&dest)) std::memcpy(d->Anchor, Anchor, 16);
}

// ---- Groups -------------------------------------------------------------------

uint32_t TShapeGroup::GetSize() const {
  // Counts the group's own records and its whole subtree, since a nested group's GetSize recurses
  // in the same way.
  uint32_t size = GetOwnSize();
  for (const auto& child : FShapes) size += child->GetSize();
  return size;
}

// Looks at direct children only: the id of a shape inside a nested group gives false. Erasing
// destroys the shape, so pointers to it are dead afterwards.
bool TShapeGroup::DeleteShapeById(uint32_t shapeId) {
  for (size_t i = 0; i < FShapes.size(); ++i)
    if (FShapes[i]->ShapeId == shapeId) {
      FShapes.erase(FShapes.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  return false;
}

void TShapeGroup::WriteToStream(TXLSStream& stream, bool ownHeader) {
  uint32_t own = GetOwnSize();
  // The BIFF record covers just the group's own records because each child opens a record for
  // itself, while the SPGRCONTAINER length below spans the children too.
  if (ownHeader) BeginDrawingRecord(stream, own);
  stream.WriteMSOHeader(0xF, 0, MSO_SPGRCONTAINER, GetSize() - 8);
  // Takes off two 8-byte headers, that of the enclosing SPGRCONTAINER and that of this
  // SPCONTAINER.
  stream.WriteMSOHeader(0xF, 0, MSO_SPCONTAINER, own - 16);
  stream.WriteMSOHeader(1, 0, MSO_SPGR, 16);
  stream.Write(Rect, 16);
  WriteBody(stream);
  WriteAnchor(stream);
  stream.WriteMSOHeader(0, 0, MSO_CLIENTDATA, 0);
  EndDrawingRecord(stream);
  WriteObj(stream, false);
  for (auto& child : FShapes) child->WriteToStream(stream, true);
}

void TShapeGroup::AssignTo(TShape& dest) const {
  TShape::AssignTo(dest);
  auto* d = dynamic_cast<TShapeGroup*>(&dest);
  if (!d) return;
  std::memcpy(d->Rect, Rect, 16);
  for (const auto& child : FShapes) {
    std::unique_ptr<TShape> copy;
    // The anchor class decides what is created. A cell-anchored plain shape has no place inside a
    // group, where positions are in the group's coordinates, so it is refused.
    if (dynamic_cast<const TShapeGroupClientAnchor*>(child.get()))
      copy = std::make_unique<TShapeGroupClientAnchor>(d->FDrawing);
    else if (dynamic_cast<const TShapeGroupChildAnchor*>(child.get()))
      copy = std::make_unique<TShapeGroupChildAnchor>(d->FDrawing);
    else if (dynamic_cast<const TShapeChildAnchor*>(child.get()))
      copy = std::make_unique<TShapeChildAnchor>();
    else if (dynamic_cast<const TShapeClientAnchor*>(child.get()))
      throw EXLSError("ClientAnchor in ShapeGroup");
    else
      throw EXLSError("Dont know how to Copy this shape");
    child->AssignTo(*copy);
    // The id must come after AssignTo, which resets it to 0. Children of a nested group have
    // received theirs by then, inside the recursive call. Without a drawing the ids stay 0.
    if (d->FDrawing) copy->ShapeId = d->FDrawing->NextShapeId();
    d->AddShape(std::move(copy));
  }
}

void TShapeGroupClientAnchor::WriteAnchor(TXLSStream& stream) const {
  stream.WriteMSOHeader(0, 0, MSO_CLIENTANCHOR, 18);
  stream.Write(Anchor, 18);
}

void TShapeGroupClientAnchor::AssignTo(TShape& dest) const {
  TShapeGroup::AssignTo(dest);
  if (auto* d = dynamic_cast<TShapeGroupClientAnchor*>(&dest)) std::memcpy(d->Anchor, Anchor, 18);
}

void TShapeGroupChildAnchor::WriteAnchor(TXLSStream& stream) const {
  stream.WriteMSOHeader(0, 0, MSO_CHILDANCHOR, 16);
  stream.Write(Anchor, 16);
}

void TShapeGroupChildAnchor::AssignTo(TShape& dest) const {
  TShapeGroup::AssignTo(dest);
  if (auto* d = dynamic_cast<TShapeGroupChildAnchor*>(&dest)) std::memcpy(d->Anchor, Anchor, 16);
}

// ---- TEscherDrawing: reading --------------------------------------------------

static void ForEachShape(TShapeGroup& group, const std::function<void(TShape&)>& fn) {
  // Visits a group before its children and never passes the starting group itself, so callers that
  // care about the root handle it separately. The callback must not add or remove shapes while the
  // walk runs.
  for (int i = 0; i < group.GetShapeCount(); ++i) {
    TShape* s = group.GetShape(i);
    fn(*s);
    if (auto* g = dynamic_cast<TShapeGroup*>(s)) ForEachShape(*g, fn);
  }
}

TEscherDrawing::TEscherDrawing(TEscherGroup* group, TXFonts* fonts, const IDrawingNames* names)
    : Root(std::make_unique<TShapeGroupClientAnchor>(this)), FGroup(group), FFonts(fonts), FNames(names) {}

TEscherDrawing::~TEscherDrawing() {
  // An exception leaving a destructor would end the program, so a failure while unregistering is
  // swallowed.
  try {
    Clear();
  } catch (...) {
  }
}

void TEscherDrawing::ReadFromStream(TXLSStream& stream) {
  // A chart in a drawing may hold a drawing of its own with charts in it: the
  // depth of that chain is bounded so that no file exhausts the stack.
  static thread_local int nesting = 0;
  // Counting in a destructor brings the depth back down when reading throws as well; otherwise
  // failed drawings would use up the limit for later ones on the same thread.
  struct Guard {
    Guard() { ++nesting; }
    ~Guard() { --nesting; }
  } guard;
  if (nesting > 8) throw EXLSError("Drawings are nested too deeply");
  // The caller has already read the first drawing record's header, so the stream stands at its
  // body and the last header length gives its end.
  FRecordEnd = int64_t(stream.GetPos()) + stream.LastHeaderLength();
  TMSOHeader h = ReadDrawingHeader(stream);
  if (h.Type != MSO_DGCONTAINER) throw EXLSError("Expected record missing: DGCONTAINER");
  FHighestObjectId = 0;
  FShapeCounter = 0;
  Root->FreeShapes();
  try {
    uint32_t shapesLength = 0;
    ReadDg(stream, shapesLength);
    ReadShapes(stream, *Root, shapesLength);
    // New shapes get ids above every id of the drawing, whatever the DG said.
    uint32_t largest = Root->ShapeId;
    // Starts from the root's id because the walk leaves the root out. With a highest id of 1030
    // and a stored next id of 1028, the next id becomes 1031.
    ForEachShape(*Root, [&largest](TShape& s) { largest = std::max(largest, s.ShapeId); });
    if (largest >= FCurrentShapeId) FCurrentShapeId = largest + 1;
    if (FGroup) FGroup->ShapeIdsInUse(largest);
    ReadTrailingRecords(stream);
  } catch (const EXLSError& e) {
    // Puts the number of the shape being read before the message; 0 means the failure came before
    // the first shape.
    throw EXLSError(Formatted("Error on reading shape #%d\r", FShapeCounter) + e.what());
  }
}

// Records after the shapes: the rest of the record that holds the last shape's
// records, or else a second MSODRAWING record (a solver container, say), kept
// verbatim. The records must add up to the record's length: none may reach past it.
void TEscherDrawing::ReadTrailingRecords(TXLSStream& stream) {
  if (stream.GetPos() >= FRecordEnd) {
    if (stream.PeekRecId() != BIFFRECID_MSODRAWING) return;
    TBIFFHeader bh;
    stream.ReadHeader(bh);
    FRecordEnd = int64_t(stream.GetPos()) + bh.Length;
  }
  FTrailing = std::make_unique<TMSORecords>();
  int64_t left = FRecordEnd - stream.GetPos();
  while (left > 0) {
    if (left < 8) throw EXLSError("Error while reading drawing. Trailing records exceed their record");
    TMSOHeader r = ReadMSOHeader(stream);
    left -= 8;
    std::vector<uint8_t> data;
    // Only a container's header is taken; the records inside it are read by the following passes
    // as entries of the same flat list. That is why a container reduces what is left by 8 and not
    // by its length.
    if (!r.IsContainer()) {
      if (r.Length > left) throw EXLSError("Error while reading drawing. Trailing records exceed their record");
      data = ReadMSOData(stream, r.Length);
      left -= r.Length;
    }
    FTrailing->Add(r, data.data());
  }
}

void TEscherDrawing::ReadDg(TXLSStream& stream, uint32_t& shapesLength) {
  TMSOHeader h = ReadDrawingHeader(stream);
  if (h.Type != MSO_DG) throw EXLSError("Expected record missing: DG");
  std::vector<uint8_t> dg = ReadDrawingData(stream, h.Length);
  if (dg.size() < 8) throw EXLSError("DG record is too short");
  FDgShapeCount = GetU32(dg.data());
  // The DG names the last shape id given out; the drawing keeps the next one.
  FCurrentShapeId = GetU32(dg.data() + 4) + 1;
  FDrawingId = h.Instance;
  if (FGroup) FGroup->BindDrawing(this);
  h = ReadDrawingHeader(stream);
  FRegroupItems.clear();
  if (h.Type == MSO_REGROUPITEMS) {
    std::vector<uint8_t> items = ReadDrawingData(stream, h.Length);
    // The instance field states the count, but no more entries are taken than the data holds: a
    // count of 5 with 12 bytes yields 3.
    size_t n = std::min<size_t>(h.Instance, items.size() / 4);
    for (size_t i = 0; i < n; ++i) FRegroupItems.push_back(GetU32(items.data() + 4 * i));
    h = ReadDrawingHeader(stream);
  }
  if (h.Type != MSO_SPGRCONTAINER) throw EXLSError("Expected record missing: SPGRCONTAINER");
  int64_t groupLength = h.Length;
  h = ReadDrawingHeader(stream);
  if (h.Type != MSO_SPCONTAINER) throw EXLSError("Expected record missing: SPCONTAINER");
  int64_t rootLength = h.Length;
  h = ReadDrawingHeader(stream);
  if (h.Type != MSO_SPGR) throw EXLSError("Expected record missing: SPGR");
  std::vector<uint8_t> rect = ReadDrawingData(stream, h.Length);
  if (!rect.empty()) std::memcpy(Root->Rect, rect.data(), std::min<size_t>(16, rect.size()));
  // What remains of the root's container after SPGR: its length less an 8-byte header and that
  // record's data. SP is taken off the same way further down.
  int64_t left = rootLength - 8 - h.Length;
  h = ReadDrawingHeader(stream);
  if (h.Type != MSO_SP) throw EXLSError("Expected record missing: SP");
  std::vector<uint8_t> sp = ReadDrawingData(stream, h.Length);
  if (sp.size() < 8) throw EXLSError("SP record is too short");
  Root->ShapeId = GetU32(sp.data());
  Root->ShapeFlags = GetU32(sp.data() + 4);
  // The first shape must carry the root flag, since its id, flags and rectangle go into Root and
  // not into a child shape.
  if (!(Root->ShapeFlags & SPF_PATRIARCH)) throw EXLSError("SP is not root");
  left -= 8 + int64_t(h.Length);
  // Anything else of the root's container is kept and written back after its SP.
  Root->OtherRecords.reset();
  while (left > 0) {
    if (left < 8) throw EXLSError("Error while reading Shape. Length <> 0");
    TMSOHeader r = ReadDrawingHeader(stream);
    left -= 8;
    std::vector<uint8_t> data;
    if (!r.IsContainer()) {
      if (r.Length > left) throw EXLSError("Error while reading Shape. Length <> 0");
      data = ReadDrawingData(stream, r.Length);
      left -= r.Length;
    }
    Root->Others().Add(r, data.data());
  }
  if (left != 0) throw EXLSError("Error while reading Shape. Length <> 0");
  // The group container holds the root's SPCONTAINER with its 8-byte header and then the shapes. A
  // group length of 500 and a root length of 40 leave 452 bytes for ReadShapes.
  int64_t shapes = groupLength - rootLength - 8;
  if (shapes < 0) throw EXLSError("Error while reading Shape. Group Length <> 0");
  shapesLength = static_cast<uint32_t>(shapes);
}

// Finds the record in which the drawing bytes go on and moves FRecordEnd to its end. Image data
// records may stand in between and are passed over; any other record, or the end of the stream, is
// an error.
void TEscherDrawing::SkipToNextDrawingRecord(TXLSStream& stream) {
  for (;;) {
    TBIFFHeader h;
    if (stream.ReadHeader(h) < 4) throw EXLSError("Expected record missing: MSODRAWING");
    if (h.RecID == BIFFRECID_CONTINUE || h.RecID == BIFFRECID_MSODRAWING) {
      FRecordEnd = int64_t(stream.GetPos()) + h.Length;
      return;
    }
    if (h.RecID != BIFFRECID_IMDATA) throw EXLSError("Expected record missing: MSODRAWING");
    SkipBody(stream, h.Length);
    // A CONTINUE directly after image data belongs to the image, so it is skipped here; back in
    // the outer loop the same record type would be taken for drawing bytes.
    for (uint16_t next = stream.PeekRecId(); next == BIFFRECID_CONTINUE || next == BIFFRECID_IMDATA;
         next = stream.PeekRecId()) {
      stream.ReadHeader(h);
      SkipBody(stream, h.Length);
    }
  }
}

void TEscherDrawing::ReadDrawingBytes(TXLSStream& stream, uint8_t* buffer, uint32_t count) {
  while (count > 0) {
    int64_t pos = stream.GetPos();
    // Records may be cut at any byte. With 3 bytes left in a record, an 8-byte header is put
    // together from those 3 and 5 of the next one. Asking for the next record only when bytes are
    // still needed keeps the OBJ or TXO after a finished record untouched.
    if (pos >= FRecordEnd) {
      SkipToNextDrawingRecord(stream);
      continue;
    }
    uint32_t take = static_cast<uint32_t>(std::min<int64_t>(count, FRecordEnd - pos));
    stream.ReadData(buffer, static_cast<int32_t>(take));
    buffer += take;
    count -= take;
  }
}

TMSOHeader TEscherDrawing::ReadDrawingHeader(TXLSStream& stream) {
  uint8_t raw[8];
  ReadDrawingBytes(stream, raw, 8);
  return DecodeMSOHeader(raw);
}

std::vector<uint8_t> TEscherDrawing::ReadDrawingData(TXLSStream& stream, uint32_t length) {
  // No record may claim more bytes than the stream has left.
  if (int64_t(length) > int64_t(stream.StreamSize()) - stream.GetPos())
    throw EXLSError("The record runs past the end of the stream");
  std::vector<uint8_t> data(length);
  ReadDrawingBytes(stream, data.data(), length);
  return data;
}

void TEscherDrawing::ReadObj(TXLSStream& stream, TShape& shape) {
  TBIFFHeader h;
  if (stream.ReadHeader(h) < 4 || h.RecID != BIFFRECID_OBJ) throw EXLSError("Expected record missing: OBJ");
  // An empty OBJ record is accepted and leaves the shape without sub-records, so no object is
  // created for it.
  if (h.Length == 0) return;
  std::vector<uint8_t> obj = ReadRecordBody(stream, h.Length);
  const uint8_t* p = obj.data();
  int32_t left = h.Length;
  uint16_t objectType = 0;
  // Fewer than 4 bytes cannot hold a sub-record header; such a remainder ends the loop without an
  // error.
  while (left >= 4) {
    uint16_t type = GetU16(p), length = GetU16(p + 2);
    p += 4;
    left -= 4;
    if (type == OBJ_LBSDATA) {
      // The length field is not trusted: the data runs to the end of the record,
      // before the end sub-record of a combo box.
      int32_t dataLength = objectType == otListBox ? left : std::max(left - 4, 0);
      shape.ObjSubRecords.AddRec(type, static_cast<uint16_t>(dataLength), p);
      p += dataLength;
      left -= dataLength;
      if (objectType == otListBox) {
        shape.ObjSubRecords.AddRec(OBJ_END, 0, nullptr);
        return;
      }
      continue;
    }
    if (type == OBJ_END) {
      shape.ObjSubRecords.AddRec(OBJ_END, 0, nullptr);
      return;
    }
    if ((type >= 1 && type <= 3) || type > OBJ_CMO) throw EXLSError(Formatted("Unknown OBJ record %.2X", type));
    if (length > left) throw EXLSError("OBJ sub-record runs past the end of the record");
    shape.ObjSubRecords.AddRec(type, length, p);
    if (type == OBJ_CMO && length >= 4) {
      objectType = GetU16(p);
      // Tracks the largest object id seen while reading; ReadFromStream resets it to 0 before the
      // shapes are read.
      FHighestObjectId = std::max<uint32_t>(FHighestObjectId, GetU16(p + 2));
    }
    p += length;
    left -= length;
  }
}

void TEscherDrawing::ReadShapes(TXLSStream& stream, TShapeGroup& group, int64_t length, int depth) {
  // Groups in groups are rare and shallow; a crafted file must not exhaust the stack.
  if (depth > 64) throw EXLSError("Shape groups are nested too deeply");
  while (length > 0) {
    ++FShapeCounter;
    TMSOHeader h = ReadDrawingHeader(stream);
    // Stays -1 unless the shape opens with a group container, which keeps a plain shape apart from
    // a group with no children, whose length is 0.
    int64_t childLength = -1;
    if (h.Type == MSO_SPGRCONTAINER) {
      int64_t groupLength = h.Length;
      h = ReadDrawingHeader(stream);
      // A group container of 300 bytes whose own SPCONTAINER has 100 leaves 300 - 100 - 8 = 192
      // for the children. The outer length then loses 108 here and 200 after the shape is added,
      // 308 in all, which is the group with its header.
      childLength = groupLength - int64_t(h.Length) - 8;
      if (childLength < 0) throw EXLSError("Error while reading Shape. Group Length <> 0");
    }
    length -= int64_t(h.Length) + 8;
    if (h.Type != MSO_SPCONTAINER) throw EXLSError("Expected record missing: SPCONTAINER");
    int64_t left = h.Length;
    std::unique_ptr<TShape> shape;
    // A group's rectangle record comes before SP, when no shape exists yet, so it waits here until
    // the flags in SP tell which class to create.
    uint8_t rect[16] = {};
    auto need = [&shape]() -> TShape& {
      if (!shape) throw EXLSError("Expected record missing: SP");
      return *shape;
    };
    while (left > 0) {
      TMSOHeader r = ReadDrawingHeader(stream);
      // Only the header of a container is counted, because its contents are read by this same loop
      // as if they were direct records of the shape.
      left -= 8;
      if (!r.IsContainer()) {
        if (r.Length > left) throw EXLSError("Error while reading Shape. Length <> 0");
        left -= r.Length;
      }
      switch (r.Type) {
        case MSO_SPGR: {
          std::vector<uint8_t> d = ReadDrawingData(stream, r.Length);
          if (!d.empty()) std::memcpy(rect, d.data(), std::min<size_t>(16, d.size()));
          break;
        }
        case MSO_SP: {
          std::vector<uint8_t> d = ReadDrawingData(stream, r.Length);
          if (d.size() < 8) throw EXLSError("SP record is too short");
          uint32_t flags = GetU32(d.data() + 4);
          // The group and child flags pick one of four classes, and with it the kind of anchor
          // record accepted later. Everything except SPGR needs the shape to exist and fails
          // through need() otherwise.
          bool isGroup = flags & SPF_GROUP, isChild = flags & SPF_CHILD;
          if (isGroup && isChild)
            shape = std::make_unique<TShapeGroupChildAnchor>(this);
          else if (isGroup)
            shape = std::make_unique<TShapeGroupClientAnchor>(this);
          else if (isChild)
            shape = std::make_unique<TShapeChildAnchor>();
          else
            shape = std::make_unique<TShapeClientAnchor>();
          if (auto* g = dynamic_cast<TShapeGroup*>(shape.get())) std::memcpy(g->Rect, rect, 16);
          shape->ShapeId = GetU32(d.data());
          shape->ShapeFlags = flags;
          shape->ShapeType = r.Instance;
          break;
        }
        case MSO_OPT: {
          TShape& s = need();
          std::vector<uint8_t> d = ReadDrawingData(stream, r.Length);
          s.Properties.ReadFromBuffer(r.Length, d.data(), r.Instance);
          break;
        }
        case MSO_CHILDANCHOR: {
          std::vector<uint8_t> d = ReadDrawingData(stream, r.Length);
          uint8_t* anchor = nullptr;
          // The plain and the group class each declare an Anchor of their own, so both casts are
          // tried; if neither fits, the record contradicts the flags and reading stops.
          if (auto* c = dynamic_cast<TShapeChildAnchor*>(&need())) anchor = c->Anchor;
          if (auto* c = dynamic_cast<TShapeGroupChildAnchor*>(&need())) anchor = c->Anchor;
          if (!anchor) throw EXLSError("CHILDANCHOR when shape not is ChildAnchor");
          if (!d.empty()) std::memcpy(anchor, d.data(), std::min<size_t>(16, d.size()));
          break;
        }
        case MSO_CLIENTANCHOR: {
          std::vector<uint8_t> d = ReadDrawingData(stream, r.Length);
          uint8_t* anchor = nullptr;
          if (auto* c = dynamic_cast<TShapeClientAnchor*>(&need())) anchor = c->Anchor;
          if (auto* c = dynamic_cast<TShapeGroupClientAnchor*>(&need())) anchor = c->Anchor;
          if (!anchor) throw EXLSError("CLIENTANCHOR when shape not is ClientAnchor");
          if (!d.empty()) std::memcpy(anchor, d.data(), std::min<size_t>(18, d.size()));
          break;
        }
        case MSO_CLIENTDATA: {
          if (r.Length != 0) throw EXLSError("Size of CLIENTDATA > 0");
          TShape& s = need();
          // The OBJ record follows the drawing record that ends with CLIENTDATA.
          if (stream.GetPos() != FRecordEnd) throw EXLSError("Expected record missing: OBJ");
          ReadObj(stream, s);
          // These stay 0 when the first sub-record is not the common object data, and no object is
          // created then.
          uint16_t objectType = 0, objectId = 0, options = 0;
          if (s.ObjSubRecords.Count() > 0) {
            const TRecordBlock* cmo = s.ObjSubRecords.GetRec(0);
            if (cmo && cmo->RecID() == OBJ_CMO) {
              objectType = cmo->GetWord(0);
              objectId = cmo->GetWord(2);
              options = cmo->GetWord(4);
            }
          }
          switch (objectType) {
            case otChart: s.Object = std::make_unique<TShapeOutsideMsoChart>(FFonts, FGroup); break;
            case otText: s.Object = std::make_unique<TShapeOutsideMsoBaseText>(); break;
            case otButton: s.Object = std::make_unique<TShapeControlButton>(FNames); break;
            case otCheckBox: s.Object = std::make_unique<TShapeControlCheckBox>(FNames); break;
            case otRadioButton: s.Object = std::make_unique<TShapeControlRadioButton>(FNames); break;
            case otListBox: s.Object = std::make_unique<TShapeControlListBox>(FNames); break;
            case otComboBox: s.Object = std::make_unique<TShapeControlComboBox>(FNames); break;
            case otNote: {
              auto note = std::make_unique<TShapeOutsideMsoNote>();
              note->Placed = false;
              s.Object = std::move(note);
              break;
            }
            default: break;
          }
          if (s.Object) {
            s.Object->ObjectId = objectId;
            s.Object->Options = options;
            // True means the object has taken over the sub-records, so the stored list is emptied
            // to keep them from being held twice.
            if (s.Object->ParseObj(s.ObjSubRecords)) s.ObjSubRecords.Clear();
            // A text follows at the shape's CLIENTTEXTBOX; a chart's substream right here.
            if (!s.Object->IsTextObject()) s.Object->ReadFromStream(stream);
          }
          // The shape's next drawing bytes come in a record of their own.
          FRecordEnd = stream.GetPos();
          break;
        }
        case MSO_CLIENTTEXTBOX: {
          // The text of any shape, of whatever object type: TXO and its CONTINUE
          // records follow the drawing record that ends with CLIENTTEXTBOX.
          TShape& s = need();
          if (r.Length > 0) ReadDrawingData(stream, r.Length);
          // A shape such as a rectangle can carry text without having an object of its own; it
          // gets a plain text object under the id in its OBJ data.
          if (!s.Object) {
            s.Object = std::make_unique<TShapeOutsideMsoBaseText>();
            s.Object->ObjectId = s.ObjId();
          }
          auto* text = dynamic_cast<TShapeOutsideMsoBaseText*>(s.Object.get());
          if (!text) throw EXLSError("CLIENTTEXTBOX of a shape without text");
          if (stream.GetPos() != FRecordEnd) throw EXLSError("Excpected record missing: TXO");
          text->ReadText(stream);
          FRecordEnd = stream.GetPos();
          break;
        }
        default: {
          std::vector<uint8_t> d;
          if (!r.IsContainer()) d = ReadDrawingData(stream, r.Length);
          need().Others().Add(r, d.data());
        }
      }
    }
    // A negative remainder means a record header reached past the container's end. A container
    // without SP leaves no shape to add and is refused too.
    if (left != 0 || !shape) throw EXLSError("Error while reading Shape. Length <> 0");
    auto* asGroup = dynamic_cast<TShapeGroup*>(shape.get());
    if (childLength >= 0 && !asGroup) throw EXLSError("Error while reading Shape. Group Length <> 0");
    // Taken before the move, which empties the smart pointer; the shape itself stays at the same
    // address under its new owner.
    TShape& added = *shape;
    group.AddShape(std::move(shape));
    // Runs before the children are read, so a handler sees a group that is still empty; the
    // children are reported one by one in the recursive call.
    if (OnShapeRead) OnShapeRead(*this, added);
    if (asGroup && childLength >= 0) {
      length -= childLength + 8;
      ReadShapes(stream, *asGroup, childLength, depth + 1);
    }
  }
  if (length != 0) throw EXLSError("Error while reading Shape. Group Length <> 0");
}

// ---- Notes --------------------------------------------------------------------

void TEscherDrawing::AssignNote(int col, int row, const std::u16string& author, uint16_t objectId,
                                uint16_t options) {
  // Only top-level shapes are searched, and the first note with the object id takes the data.
  // Placed then makes the note's own cell count and lets it be written as a NOTE record.
  for (int i = 0; i < GetShapeCount(); ++i) {
    TShape* s = GetShape(i);
    if (!s->IsNote() || s->ObjId() != objectId) continue;
    auto* note = static_cast<TShapeOutsideMsoNote*>(s->Object.get());
    note->Col = col;
    note->Row = row;
    note->NoteOptions = options;
    note->Author = author;
    note->Placed = true;
    return;
  }
  throw EXLSError(Formatted("Can not find shape for note #%d", objectId));
}

bool TEscherDrawing::ReadNote(const uint8_t* data, uint16_t length) {
  if (length < 8) throw EXLSError("NOTE record is too short");
  const uint16_t objectId = GetU16(data + 6);
  bool found = false;
  for (int i = 0; i < GetShapeCount() && !found; ++i) found = GetShape(i)->IsNote() && GetShape(i)->ObjId() == objectId;
  // No matching note shape is reported as false and not as an error, which leaves the decision to
  // the caller.
  if (!found) return false;
  std::u16string author;
  if (length >= 11) {
    uint16_t chars = GetU16(data + 8);
    uint8_t option = data[10];
    size_t width = option & 1 ? 2 : 1;
    // The stated character count is limited to what the record holds: 20 bytes with two-byte
    // characters give (20 - 11) / 2 = 4 characters at most.
    size_t n = std::min<size_t>(chars, (length - 11u) / width);
    std::string narrow;
    for (size_t i = 0; i < n; ++i) {
      if (width == 2)
        author.push_back(static_cast<char16_t>(GetU16(data + 11 + 2 * i)));
      else
        narrow.push_back(static_cast<char>(data[11 + i]));
    }
    // One-byte characters are collected first and converted together, since in a multi-byte code
    // page a character can span two of them.
    if (width == 1) author = win::MultiByteToWide(narrow);
  }
  // The record stores the row at 0 and the column at 2, while AssignNote takes the column first.
  AssignNote(GetU16(data + 2), GetU16(data), author, objectId, GetU16(data + 4));
  return true;
}

// ---- Writing ------------------------------------------------------------------

void TEscherDrawing::WriteDgContainerHeader(TXLSStream& stream) {
  uint32_t rootOthers = static_cast<uint32_t>(Root->OtherRecords ? Root->OtherRecords->TotalSize() : 0);
  uint32_t regroup = FRegroupItems.empty() ? 0 : 8 + 4 * static_cast<uint32_t>(FRegroupItems.size());
  // 80 bytes of fixed records: DGCONTAINER 8, DG 16, SPGRCONTAINER 8, SPCONTAINER 8, SPGR 24 and
  // SP 16.
  uint32_t t = 80 + regroup + rootOthers;
  uint32_t first = t;
  if (GetShapeCount() > 0) {
    TShape* s = GetShape(0);
    auto* g = dynamic_cast<TShapeGroup*>(s);
    // The first shape shares this record, so its bytes count here: just its own part for a group,
    // whose children open their own records, and 8 less when its text header follows later.
    first += g ? g->GetOwnSize() : s->GetSize();
    if (s->IsTextObject()) first -= 8;
  }
  BeginDrawingRecord(stream, first);
  for (int i = 0; i < GetShapeCount(); ++i) t += GetShape(i)->GetSize();
  t -= 8;
  uint32_t trailing = static_cast<uint32_t>(FTrailing ? FTrailing->TotalSize() : 0);
  stream.WriteMSOHeader(0xF, 0, MSO_DGCONTAINER, t + trailing);
  // Takes off the SPGRCONTAINER's own header, and the 16 below takes off DG. With no shapes or
  // extra records, t runs 80, 72 (the DGCONTAINER length), 64 and 48; that last value is the
  // SPCONTAINER with its header, 8 + 40.
  t -= 8;
  FDgShapeCount = static_cast<uint32_t>(GetShapeCount()) + 1;
  stream.WriteMSOHeader(0, FDrawingId, MSO_DG, 8);
  WriteU32(stream, FDgShapeCount);
  WriteU32(stream, LastShapeId());
  t -= 16;
  if (!FRegroupItems.empty()) {
    stream.WriteMSOHeader(0, static_cast<uint16_t>(FRegroupItems.size()), MSO_REGROUPITEMS,
                          4 * static_cast<uint32_t>(FRegroupItems.size()));
    for (uint32_t v : FRegroupItems) WriteU32(stream, v);
    t -= regroup;
  }
  stream.WriteMSOHeader(0xF, 0, MSO_SPGRCONTAINER, t);
  // SPGR takes 24 bytes and SP 16, each with its header; kept extra records of the root come on
  // top.
  stream.WriteMSOHeader(0xF, 0, MSO_SPCONTAINER, 40 + rootOthers);
  stream.WriteMSOHeader(1, 0, MSO_SPGR, 16);
  stream.Write(Root->Rect, 16);
  stream.WriteMSOHeader(2, 0, MSO_SP, 8);
  WriteU32(stream, Root->ShapeId);
  WriteU32(stream, Root->ShapeFlags);
  if (Root->OtherRecords) Root->OtherRecords->WriteToStream(stream);
}

void TEscherDrawing::WriteToStream(TXLSStream& stream) {
  // A sheet without shapes writes nothing; a registered drawing (a chart's) is written even when empty.
  if (GetShapeCount() == 0 && !FTrailing && FDrawingId == 0) return;
  WriteDgContainerHeader(stream);
  // The first shape goes on in the record opened by WriteDgContainerHeader; the later ones open
  // their own.
  for (int i = 0; i < GetShapeCount(); ++i) GetShape(i)->WriteToStream(stream, i > 0);
  // Matters when there are no shapes: the header's record is still open then. Otherwise the last
  // shape has closed it.
  EndDrawingRecord(stream);
  if (FTrailing) {
    BeginDrawingRecord(stream, static_cast<uint32_t>(FTrailing->TotalSize()));
    FTrailing->WriteToStream(stream);
    EndDrawingRecord(stream);
  }
  // NOTE records come after the whole drawing and refer to their shapes by object id. Notes that
  // never got a cell are left out.
  for (int i = 0; i < GetShapeCount(); ++i) {
    TShape* s = GetShape(i);
    if (!s->IsNote()) continue;
    const auto* note = static_cast<const TShapeOutsideMsoNote*>(s->Object.get());
    if (!note->Placed) continue;
    // 11 fixed bytes, then two per character of the author. Byte 10 is 1 for two-byte characters,
    // the same flag ReadNote tests.
    std::vector<uint8_t> rec(11 + 2 * note->Author.size());
    PutU16(rec.data(), static_cast<uint16_t>(note->Row));
    PutU16(rec.data() + 2, static_cast<uint16_t>(note->Col));
    PutU16(rec.data() + 4, note->NoteOptions);
    PutU16(rec.data() + 6, s->ObjId());
    PutU16(rec.data() + 8, static_cast<uint16_t>(note->Author.size()));
    rec[10] = note->Author.empty() ? 0 : 1;
    for (size_t k = 0; k < note->Author.size(); ++k) PutU16(rec.data() + 11 + 2 * k, note->Author[k]);
    stream.WriteRecord(rec.data(), BIFFRECID_NOTE, static_cast<int32_t>(rec.size()));
  }
}

// ---- Registration, deletion, pictures -----------------------------------------

uint32_t TEscherDrawing::NextShapeId() {
  // Blocks hold 1024 ids: the id after a block's last belongs to the next
  // block, which may be another drawing's, so a full drawing takes a new one.
  if (FCurrentShapeId % 1024 == 0 && FDrawingId != 0 && FGroup && FGroup->Clusters.IndexOfDrawing(FDrawingId) >= 0)
    FCurrentShapeId = FGroup->AddCluster(this);
  // FCurrentShapeId holds the next free id, so the value goes out before the increment.
  return FCurrentShapeId++;
}

bool TEscherDrawing::UsesShapeIds(uint32_t first, uint32_t last) const {
  auto in = [first, last](uint32_t id) { return id >= first && id <= last; };
  // The last id handed out counts as used even if its shape has been deleted since.
  bool used = in(Root->ShapeId) || (FCurrentShapeId > 0 && in(FCurrentShapeId - 1));
  if (!used) ForEachShape(*Root, [&](TShape& s) { used = used || in(s.ShapeId); });
  return used;
}

void TEscherDrawing::EnsureRegistered() {
  if (!FGroup) throw EXLSError("[int] The drawing has no drawing group");
  // A registered drawing with shapes only needs its change noted. An empty one gives up any old
  // registration and starts afresh, and its root takes the first id of the new block.
  if (GetShapeCount() > 0 && FDrawingId != 0) {
    FGroup->MarkDrawingChanged(FDrawingId);
    return;
  }
  if (FDrawingId != 0) FGroup->DeleteDrawing(FDrawingId);
  FGroup->AddDrawing(this, FDrawingId, FCurrentShapeId);
  Root->ShapeFlags = SPF_GROUP | SPF_PATRIARCH;
  Root->ShapeId = FCurrentShapeId++;
}

void TEscherDrawing::Clear() {
  Root->FreeShapes();
  Root->OtherRecords.reset();
  FTrailing.reset();
  FRegroupItems.clear();
  // A damaged file may give two drawings one id: the first to go took the
  // cluster with it, and emptying must not fail (it runs on destruction too).
  if (FDrawingId != 0 && FGroup && FGroup->Clusters.IndexOfDrawing(FDrawingId) >= 0) FGroup->DeleteDrawing(FDrawingId);
  FDrawingId = 0;
  // An emptied drawing has nothing left to preserve, so shapes can be added to it again.
  KeptAsRead = false;
}

void TEscherDrawing::CheckShapesCanBeAdded() const {
  if (KeptAsRead) throw EXLSError("The sheet's drawing was kept as it was read: no shape can be added to it");
}

// Unlike Clear, this leaves the group's records of the drawing in place and only cuts the pointers
// back to this object, so no cluster refers to it any more.
void TEscherDrawing::DropShapes() {
  Root->FreeShapes();
  Root->OtherRecords.reset();
  FTrailing.reset();
  FRegroupItems.clear();
  if (FGroup)
    for (int i = 0; i < FGroup->Clusters.Count(); ++i)
      if (FGroup->Clusters.GetItem(i).Drawing == this) FGroup->Clusters.GetItem(i).Drawing = nullptr;
  FDrawingId = 0;
}

void TEscherDrawing::DeleteShapeById(uint32_t shapeId) {
  Root->DeleteShapeById(shapeId);
  if (!FGroup || FDrawingId == 0) return;
  // When the last top-level shape goes, the registration goes too. With an id of 0 and no trailing
  // records, WriteToStream then writes nothing at all.
  if (GetShapeCount() > 0) {
    FGroup->MarkDrawingChanged(FDrawingId);
  } else {
    FGroup->DeleteDrawing(FDrawingId);
    FDrawingId = 0;
  }
}

// Blip ids count from 1, while storedPositions lists the old zero-based places of the pictures
// that were kept. With {0, 2}, id 3 matches position 2 at k = 1 and becomes 2; id 2 finds no
// match, becomes 0 and is returned with its shape's id.
std::vector<std::pair<uint32_t, int64_t>> TEscherDrawing::RemapBlipIds(const std::vector<uint32_t>& storedPositions) {
  std::vector<std::pair<uint32_t, int64_t>> dropped;
  ForEachShape(*Root, [&](TShape& s) {
    int64_t b = s.Properties.GetBlipId();
    // 0 names no picture.
    if (b <= 0) return;
    for (size_t k = 0; k < storedPositions.size(); ++k)
      if (int64_t(storedPositions[k]) == b - 1) {
        s.Properties.SetBlipId(static_cast<uint32_t>(k + 1));
        return;
      }
    // Past the store: no picture, rather than one that a later picture takes.
    s.Properties.SetBlipId(0);
    dropped.emplace_back(s.ShapeId, b);
  });
  return dropped;
}

void TEscherDrawing::MarkUsedPictures() {
  if (!FGroup) return;
  ForEachShape(*Root, [&](TShape& s) {
    if (s.ShapeType != 75) return;
    int64_t p = s.Properties.GetValue(OPT_PICTUREID);
    if (p > FGroup->PictureCount()) throw EXLSError("Unassigned picture in file.");
    // Only a count of 0 is raised to 1, so a picture already counted keeps its number however many
    // shapes show it.
    if (p > 0 && FGroup->Picture(static_cast<int>(p - 1)).RefCount == 0) FGroup->Picture(static_cast<int>(p - 1)).RefCount = 1;
  });
}

// ---- Area operations ----------------------------------------------------------

static bool ShapeCell(const TShape& s, int& col, int& row) {
  // Only cell-anchored plain shapes have a cell here; groups and child shapes give false and are
  // passed over by the area operations. A placed note answers with the cell it belongs to, because
  // its box lies elsewhere.
  auto* c = dynamic_cast<const TShapeClientAnchor*>(&s);
  if (!c) return false;
  const auto* note = s.IsNote() ? static_cast<const TShapeOutsideMsoNote*>(s.Object.get()) : nullptr;
  if (note && note->Placed) {
    col = note->Col;
    row = note->Row;
  } else {
    col = c->AnchorWord(0);
    row = c->AnchorWord(2);
  }
  return true;
}

static bool InArea(int col, int row, int col1, int row1, int col2, int row2) {
  // Bounds are inclusive and cut to 16 bits, so -1 as a last column or row becomes 65535 and
  // leaves that side open.
  return col >= (col1 & 0xFFFF) && col <= (col2 & 0xFFFF) && row >= (row1 & 0xFFFF) && row <= (row2 & 0xFFFF);
}

void TEscherDrawing::GetShapesInArea(std::vector<TShape*>& list, int col1, int row1, int col2, int row2) const {
  for (int i = 0; i < GetShapeCount(); ++i) {
    int col, row;
    if (ShapeCell(*GetShape(i), col, row) && InArea(col, row, col1, row1, col2, row2)) list.push_back(GetShape(i));
  }
}

void TEscherDrawing::CopyShapesInArea(int col1, int row1, int col2, int row2, int destCol, int destRow) {
  // Copies are appended to the same list; the count taken beforehand keeps the loop from copying
  // its own copies when the target lies inside the area.
  int count = GetShapeCount();
  for (int i = 0; i < count; ++i) {
    int col, row;
    if (ShapeCell(*GetShape(i), col, row) && InArea(col, row, col1, row1, col2, row2))
      CopyShape(i, col + destCol - col1, row + destRow - row1);
  }
}

void TEscherDrawing::MoveShapesInArea(int col1, int row1, int col2, int row2, int destCol, int destRow) {
  for (int i = 0; i < GetShapeCount(); ++i) {
    int col, row;
    if (ShapeCell(*GetShape(i), col, row) && InArea(col, row, col1, row1, col2, row2))
      MoveShape(i, col + destCol - col1, row + destRow - row1);
  }
}

// Words from 2 on: first column, its offset, first row, its offset, then the
// same for the last cell. The anchor moves by (dc, dr) cells with its offsets.
// The words are 16 bits and must not wrap: a corner pushed past the sheet's
// last column or row stops at that cell's far edge, one pushed before the
// first column or row at its near edge, as cells pushed off the sheet go.
static void ShiftAnchor(uint8_t* anchor, int dc, int dr) {
  // Skips the anchor's first two bytes, so word 0 is the first column. Both lambdas share this
  // numbering.
  auto word = [anchor](int i) { return int(GetU16(anchor + 2 + 2 * i)); };
  auto set = [anchor](int i, int v) { PutU16(anchor + 2 + 2 * i, static_cast<uint16_t>(v)); };
  auto corner = [&](int cellWord, int delta, int last, int fullOffset) {
    // Each corner is limited by itself. With a last column of 255, a shape in columns 250 to 253
    // moved by 4 gets 254 for its first corner with the offset kept, and 255 with offset 1023 for
    // its second.
    const int cell = word(cellWord) + delta;
    if (cell > last) {
      set(cellWord, last);
      set(cellWord + 1, fullOffset);
    } else if (cell < 0) {
      set(cellWord, 0);
      set(cellWord + 1, 0);
    } else {
      set(cellWord, cell);
    }
  };
  // Offsets are 1/1024 of a column's width and 1/256 of a row's height.
  corner(0, dc, MaxColumn, 1023);
  corner(4, dc, MaxColumn, 1023);
  corner(2, dr, MaxRow, 255);
  corner(6, dr, MaxRow, 255);
}

void TEscherDrawing::FollowRowsColumns(int col1, int row1, int col2, int row2, int destCol, int destRow) {
  MoveShapesInArea(col1, row1, col2, row2, destCol, destRow);
  // The shapes of a group are placed in the group's own coordinates: they go
  // where the group's anchor goes.
  for (int i = 0; i < GetShapeCount(); ++i) {
    // No group is shifted twice: MoveShapesInArea has passed them over because ShapeCell gives no
    // cell for a group.
    auto* g = dynamic_cast<TShapeGroupClientAnchor*>(GetShape(i));
    if (!g) continue;
    const int col = GetU16(g->Anchor + 2), row = GetU16(g->Anchor + 6);
    if (InArea(col, row, col1, row1, col2, row2)) ShiftAnchor(g->Anchor, destCol - col1, destRow - row1);
  }
}

void TEscherDrawing::MoveShape(int index, int col, int row) {
  TShape* s = GetShape(index);
  if (dynamic_cast<TShapeChildAnchor*>(s)) throw EXLSError("Not implemented: Move shape child anchor");
  auto* c = dynamic_cast<TShapeClientAnchor*>(s);
  if (!c) throw EXLSError("Dont know how to Move this shape");
  auto* note = s->IsNote() ? static_cast<TShapeOutsideMsoNote*>(s->Object.get()) : nullptr;
  // The target cell is where the note belongs, not where its box begins. A note in column 3 with a
  // box starting at 4, moved to column 7, shifts by 4 and the box starts at 8.
  if (note && note->Placed) {
    // A note's box stands beside its cell: it keeps its place from the cell.
    ShiftAnchor(c->Anchor, col - note->Col, row - note->Row);
    note->Col = col;
    note->Row = row;
  } else {
    ShiftAnchor(c->Anchor, col - c->AnchorWord(0), row - c->AnchorWord(2));
  }
}

// Creates an empty shape of the same class, so that AssignTo finds a matching anchor to fill.
// Groups are bound to this drawing, which gives copied children their ids from it.
std::unique_ptr<TShape> TEscherDrawing::NewShapeLike(const TShape& source) {
  if (dynamic_cast<const TShapeGroupClientAnchor*>(&source)) return std::make_unique<TShapeGroupClientAnchor>(this);
  if (dynamic_cast<const TShapeGroupChildAnchor*>(&source)) return std::make_unique<TShapeGroupChildAnchor>(this);
  if (dynamic_cast<const TShapeClientAnchor*>(&source)) return std::make_unique<TShapeClientAnchor>();
  if (dynamic_cast<const TShapeChildAnchor*>(&source)) return std::make_unique<TShapeChildAnchor>();
  throw EXLSError("Dont know how to Copy this shape");
}

// Must follow AssignTo, which sets the shape id to 0 and copies the source's object id along with
// its sub-records.
void TEscherDrawing::FinishCopy(TShape& copy) {
  copy.ShapeId = NextShapeId();
  copy.SetObjId(static_cast<uint16_t>(NextObjectId()));
}

void TEscherDrawing::CopyShape(int index, int col, int row) {
  // Checked before anything is built, so a refusal leaves the drawing as it was.
  CheckShapesCanBeAdded();
  TShape* source = GetShape(index);
  std::unique_ptr<TShape> copy = NewShapeLike(*source);
  source->AssignTo(*copy);
  FinishCopy(*copy);
  Root->AddShape(std::move(copy));
  if (FGroup && FDrawingId != 0) FGroup->MarkDrawingChanged(FDrawingId);
  if (!dynamic_cast<TShapeChildAnchor*>(source)) MoveShape(GetShapeCount() - 1, col, row);
}

void TEscherDrawing::AddShapeCopies(const std::vector<TShape*>& shapes) {
  if (!shapes.empty()) CheckShapesCanBeAdded();
  for (TShape* source : shapes) {
    std::unique_ptr<TShape> copy = NewShapeLike(*source);
    // Registration comes before the ids: an empty drawing gets its block here, and FinishCopy then
    // draws from it. On later rounds the drawing has shapes and is only marked as changed. The
    // copies keep their source's anchors, as no move follows.
    EnsureRegistered();
    source->AssignTo(*copy);
    FinishCopy(*copy);
    TShape& added = *copy;
    Root->AddShape(std::move(copy));
    if (OnShapeRead) OnShapeRead(*this, added);
  }
}

void TEscherDrawing::DeleteShapes(const std::vector<TShape*>& shapes) {
  // Matches top-level shapes by id and destroys them as it goes, so the list must not name a shape
  // twice: its id would be read from freed memory.
  for (TShape* s : shapes) Root->DeleteShapeById(s->ShapeId);
}

}  // namespace xls
