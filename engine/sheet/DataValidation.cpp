// Data validations: DVAL/DV records and the rule properties of each item.
#include "engine/sheet/DataValidation.h"

#include <cstring>

#include "engine/sheet/SheetPartRecords.h"
#include "engine/formula/FormulaHandler.h"

namespace xls {

namespace {
// Turns the DVAL record and the DV records after it into rule items and writes them back. ReadDVAL
// keeps the DVAL body and lets ReadDV split each DV into type, style, operator, options, four
// texts, two token formulas and areas; WriteDVAL goes the other way through DVBody. The setters
// and Assign mark an item Changed, which decides in WriteFlags between the flags as read and
// rebuilt ones. Formula text needs the collection's formula handler, so an item must belong to a
// collection before its expressions are compiled.
constexpr uint16_t kDVAL = 0x01B2;
constexpr uint16_t kDV = 0x01BE;
constexpr uint8_t kStrConstToken = 0x17;
}  // namespace

// An item outside a collection has no owner and raises here just like a collection without a
// handler.
TFormulaHandler* TDataValidation::Handler() const {
  auto* owner = static_cast<const TDataValidations*>(Collection);
  TFormulaHandler* h = owner ? owner->FormulaHandler() : nullptr;
  if (!h) throw EXLSError("[int] Validation without a formula handler");
  return h;
}

// No tokens means empty text, answered before Handler() is asked, so this works on an item without
// a collection too.
std::u16string TDataValidation::GetExpression(int i) const {
  const TDynByteArray& f = FFormula[i];
  if (f.empty()) return {};
  std::u16string text;
  Handler()->DecodeFormula(f.data(), static_cast<int>(f.size()), text);
  return text;
}

// The tokens are built in a local buffer and stored after EncodeFormula returns; when it raises,
// neither the formula nor Changed is touched.
void TDataValidation::SetExpression(int i, const std::u16string& text) {
  uint8_t buffer[TDataValidations::MaxFormulaSize];
  int n = Handler()->EncodeFormula(text, 0x20, buffer, TDataValidations::MaxFormulaSize);
  FFormula[i].assign(buffer, buffer + n);
  Changed = 1;
}

void TDataValidation::Assign(const TCollectionItem& other) {
  const auto* src = dynamic_cast<const TDataValidation*>(&other);
  // Assigning an item to itself must stop here, as FAreas.Clear() below would empty the source.
  if (!src || src == this) return;
  Flags = src->Flags;
  FOptions = src->FOptions;
  for (int i = 0; i < 4; ++i) FTexts[i] = src->FTexts[i];
  FFormula[0] = src->FFormula[0];
  FFormula[1] = src->FFormula[1];
  FType = src->FType;
  FStyle = src->FStyle;
  FOperator = src->FOperator;
  FAreas.Clear();
  for (int i = 0; i < src->FAreas.Count(); ++i) {
    const TCellArea* a = src->FAreas.GetItem(i);
    FAreas.AddArea(a->Col1, a->Row1, a->Col2, a->Row2);
  }
  // The copy rebuilds its flags from the copied properties when it is written.
  Changed = 1;
}

void TDataValidation::ReadDV(const uint8_t* body, size_t size) {
  TRecordReader r(body, size, "DV");
  Flags = r.U32();
  // Flags 0xC0193 give type 3 (vtList), style 1 (vsWarning), operator 0 (vopBetween) and the
  // options for empty cells, prompt box and error box.
  FType = static_cast<TValidationType>(Flags & 0x0F);
  FStyle = static_cast<TValidationStyle>((Flags >> 4) & 0x07);
  FOperator = static_cast<TValidationOperator>((Flags >> 20) & 0x0F);
  FOptions = 0;
  if (Flags & 0x100) FOptions |= ValidationOption(voAllowEmptyCells);
  if (Flags & 0x200) FOptions |= ValidationOption(voSupressDropDown);
  if (Flags & 0x40000) FOptions |= ValidationOption(voShowPromptBox);
  if (Flags & 0x80000) FOptions |= ValidationOption(voShowErrorBox);
  for (auto& text : FTexts) {
    uint16_t count = r.U16();
    // The option byte is there also before no characters (Gnumeric writes
    // empty texts so); a record that ends right after the count has none.
    uint8_t option = count == 0 && r.Left() == 0 ? 0 : r.U8();
    if (option > 1) throw EXLSError("Unhandled string in DV");
    text = TrimText(ReadChars(r, count, option == 1));
  }
  for (auto& f : FFormula) {
    uint16_t n = r.U16();
    // The word after the formula size is stepped over; DVBody writes 0 there.
    r.U16();
    const uint8_t* p = r.Bytes(n);
    f.assign(p, p + n);
  }
  uint16_t count = r.U16();
  FAreas.Clear();
  if (count < 4096) {
    // An area takes 8 bytes. The check covers the whole list first, so a short record raises
    // before an area is added.
    if (count * size_t{8} > r.Left()) throw EXLSError("DV record is too short");
    for (int i = 0; i < count; ++i) {
      int row1 = r.U16(), row2 = r.U16(), col1 = r.U16(), col2 = r.U16();
      // Columns past the sheet (from other programs) are clipped; an area
      // wholly past it is dropped.
      if (col1 > 255) continue;
      // Columns 250 to 300 become 250 to 255.
      FAreas.AddArea(col1, row1, col2 > 255 ? 255 : col2, row2);
    }
  }
}

uint32_t TDataValidation::WriteFlags() const {
  // Unchanged flags go out as read, which preserves bits that ReadDV does not take apart.
  if (!Changed) return Flags;
  uint32_t f = FType & 0x0F;
  // A list whose first formula begins with a string constant carries an extra bit; it follows from
  // the tokens and has no option of its own.
  if (FType == vtList && !FFormula[0].empty() && FFormula[0][0] == kStrConstToken) f |= 0x80;
  f |= (FStyle & 0x07u) << 4;
  if (FOptions & ValidationOption(voAllowEmptyCells)) f |= 0x100;
  if (FOptions & ValidationOption(voSupressDropDown)) f |= 0x200;
  if (FOptions & ValidationOption(voShowPromptBox)) f |= 0x40000;
  if (FOptions & ValidationOption(voShowErrorBox)) f |= 0x80000;
  f |= (FOperator & 0x0Fu) << 20;
  return f;
}

std::vector<uint8_t> TDataValidation::DVBody() const {
  TRecordWriter w;
  w.U32(WriteFlags());
  for (const auto& text : FTexts) {
    if (text.empty()) {
      // An empty text is written as one zero character: count 1, option byte 0, character 0.
      w.U16(1);
      w.U8(0);
      w.U8(0);
    } else {
      // The count field has 16 bits, so a longer text would be written with a wrong count.
      if (text.size() > 0xFFFF) throw EXLSError("Text of a validation is too long");
      w.U16(static_cast<unsigned>(text.size()));
      w.U8(1);
      WriteUTF16(w, text);
    }
  }
  for (const auto& f : FFormula) {
    w.U16(static_cast<unsigned>(f.size()));
    w.U16(0);
    w.Bytes(f.data(), f.size());
  }
  w.U16(static_cast<unsigned>(FAreas.Count()));
  for (int i = 0; i < FAreas.Count(); ++i) {
    const TCellArea* a = FAreas.GetItem(i);
    w.U16(a->Row1);
    w.U16(a->Row2);
    w.U16(a->Col1);
    w.U16(a->Col2);
  }
  // Body is a member of the local writer, so without the move it would be copied.
  return std::move(w.Body);
}

TDataValidations::TDataValidations(void* sheet, TFormulaHandler* handler) : TCollectionMoveCopy(sheet), FHandler(handler) {
  Clear();
}

void TDataValidations::Clear() {
  TCollection::Clear();
  // DVALData has no initializer, so the constructor relies on this too.
  std::memset(DVALData, 0, sizeof DVALData);
  PutU32(DVALData + 10, 0xFFFFFFFF);
}

TDataValidation* TDataValidations::Add() {
  return static_cast<TDataValidation*>(AddItem(std::make_unique<TDataValidation>()));
}

void TDataValidations::ReadDVAL(TXLSStream& stream, const uint8_t* body, size_t size) {
  if (size < DVALSize) throw EXLSError("DVAL record is too short");
  std::memcpy(DVALData, body, DVALSize);
  uint32_t count = GetU32(body + 14);
  std::vector<uint8_t> dv;
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadFollowingRecord(stream, kDV, dv)) throw EXLSError("Excpected record missing: DV");
    // The item joins the collection once its record is decoded; a DV that raises is not added.
    auto item = std::make_unique<TDataValidation>();
    item->ReadDV(dv.data(), dv.size());
    AddItem(std::move(item));
  }
}

void TDataValidations::WriteDVAL(TXLSStream& stream) const {
  if (Count() == 0) return;
  // The count is set in a copy, as DVALData still holds the count read while items may have come
  // or gone since.
  std::vector<uint8_t> dval(DVALData, DVALData + DVALSize);
  PutU32(dval.data() + 14, static_cast<uint32_t>(Count()));
  stream.WriteRecord(dval.data(), kDVAL, DVALSize);
  for (int i = 0; i < Count(); ++i) WriteSheetPartRecord(stream, kDV, GetItem(i)->DVBody(), "DV");
}

}  // namespace xls
