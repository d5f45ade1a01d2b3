// Text boxes, notes, controls and embedded charts of a drawing: reading and
// writing their OBJ sub-records, TXO text, formatting runs and list-box data.
#include "engine/drawing/ShapeObjects.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/BIFFRecs.h"
#include "engine/drawing/EscherDrawing.h"
#include "engine/drawing/EscherRecords.h"
#include "platform/win/CodePage.h"

namespace xls {

namespace {

constexpr uint16_t BIFFRECID_TXO = 0x01B6;
// Written where the list-box sub-record's own length would stand. The real size of that data
// counts just in the length of the OBJ record around it.
constexpr uint16_t kLBSLengthField = 0x1FDE;

// The format must take exactly one unsigned value; snprintf cuts a result longer than 63
// characters.
std::string Hex4(const char* format, unsigned value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// Copies the bytes, so a field filled from it stays valid after the record block is gone.
std::vector<uint8_t> BlockData(const TRecordBlock& rec) { return {rec.Data(), rec.Data() + rec.Length()}; }

// Type and length take 4 bytes ahead of the data, which is why the length sums below add 4 for a
// sub-record.
void WriteSub(TXLSStream& stream, uint16_t type, const std::vector<uint8_t>& data) {
  WriteU16(stream, type);
  WriteU16(stream, static_cast<uint16_t>(data.size()));
  if (!data.empty()) stream.Write(data.data(), static_cast<int32_t>(data.size()));
}

// An OBJ record's length is 16 bits: a longer one would be cut and the rest
// of its sub-records taken for the next records.
void CheckObjLength(size_t length) {
  if (length > 0xFFFF)
    throw EXLSError("Control too large to write: its OBJ record takes " + std::to_string(length) +
                    " bytes, at most 65535");
}

}  // namespace

// The header must have been read already, so that the stream stands at the data. A length of 0
// gives an empty vector.
std::vector<uint8_t> ReadRecordBody(TXLSStream& stream, uint16_t length) {
  std::vector<uint8_t> data(length);
  stream.ReadData(data.data(), length);
  return data;
}

// ---- TShapeOutsideMso ---------------------------------------------------------

void TShapeOutsideMso::AssignTo(TShapeOutsideMso&) const { throw EXLSError("Can not assign this interface"); }
void TShapeOutsideMso::ReadFromStream(TXLSStream&) {}
void TShapeOutsideMso::WriteToStream(TXLSStream&) {}
bool TShapeOutsideMso::ParseObj(TBaseRecordStorage&) { return false; }

// The block's data starts behind the sub-record's 4-byte header. Word 0 is the object type, which
// is left to the caller; the three words together need the 6 bytes checked here.
void TShapeOutsideMso::ParseCmo(const TRecordBlock& rec) {
  if (rec.Length() < 6) throw EXLSError("OBJ common data is too short");
  ObjectId = rec.GetWord(2);
  Options = rec.GetWord(4);
}

// The buffer includes the sub-record's header, so the id that ParseCmo finds at offset 2 goes to
// offset 6 here. 4 header bytes and 18 of data make 22, and the last 12 stay zero.
void TShapeOutsideMso::WriteCmo(TXLSStream& stream, uint16_t objectType) const {
  uint8_t cmo[22] = {};
  PutU16(cmo, OBJ_CMO);
  PutU16(cmo + 2, 18);
  PutU16(cmo + 4, objectType);
  PutU16(cmo + 6, ObjectId);
  PutU16(cmo + 8, Options);
  stream.Write(cmo, 22);
}

// ---- Text objects -------------------------------------------------------------

TShapeOutsideMsoBaseText::TShapeOutsideMsoBaseText() : TXOData(18, 0), Runs(2) { PutU16(TXOData.data(), 0x0212); }

// Copies the text part alone: the destination keeps its own ObjectId, Options and OwnsObjData.
void TShapeOutsideMsoBaseText::AssignTo(TShapeOutsideMso& dest) const {
  auto* text = dynamic_cast<TShapeOutsideMsoBaseText*>(&dest);
  if (!text) throw EXLSError("Can not assign this interface");
  text->TXOData = TXOData;
  text->Text = Text;
  text->Runs = Runs;
}

void TShapeOutsideMsoNote::AssignTo(TShapeOutsideMso& dest) const {
  TShapeOutsideMsoBaseText::AssignTo(dest);
  // A destination that is a text object but no note has received the text by now and just goes
  // without the note fields.
  if (auto* note = dynamic_cast<TShapeOutsideMsoNote*>(&dest)) {
    note->Col = Col;
    note->Row = Row;
    note->NoteOptions = NoteOptions;
    note->Author = Author;
    note->Placed = Placed;
  }
}

void TShapeOutsideMsoBaseText::ReadFromStream(TXLSStream& stream) {
  TBIFFHeader h;
  if (stream.ReadHeader(h) < 4 || (h.RecID != BIFFRECID_MSODRAWING && h.RecID != BIFFRECID_CONTINUE))
    throw EXLSError("Excpected record missing: MSODRAWING");
  // The drawing record ahead of the TXO is read to move the stream past it, and its data is
  // dropped.
  ReadRecordBody(stream, h.Length);
  ReadText(stream);
}

void TShapeOutsideMsoBaseText::ReadText(TXLSStream& stream) {
  TBIFFHeader h;
  if (stream.ReadHeader(h) < 4 || h.RecID != BIFFRECID_TXO) throw EXLSError("Excpected record missing: TXO");
  std::vector<uint8_t> txo = ReadRecordBody(stream, h.Length);
  if (txo.size() < 18) throw EXLSError("TXO record is too short");
  // The whole body is kept, including anything past 18 bytes, so that WriteText can write it back
  // with nothing but the two counts changed.
  TXOData = std::move(txo);
  uint16_t chars = GetU16(TXOData.data() + 10);
  uint16_t runBytes = GetU16(TXOData.data() + 12);
  Text.clear();
  Runs.clear();
  // Without text no CONTINUE record is read, whatever the run length says, and Runs stays empty.
  // WriteText keeps to the same rule.
  if (chars == 0) return;

  int first = -1;  // option byte of the first text record
  std::string narrow;
  // Characters land either in Text or in narrow, depending on the first record's option byte, so
  // the sum of both sizes is what has been read so far.
  while (Text.size() + narrow.size() < chars) {
    if (stream.ReadHeader(h) < 4 || h.RecID != BIFFRECID_CONTINUE)
      throw EXLSError("Excpected record missing: CONTINUE");
    std::vector<uint8_t> part = ReadRecordBody(stream, h.Length);
    // A record without data has no option byte to look at and adds no characters.
    if (part.empty()) continue;
    uint8_t option = part[0];
    if (first < 0) first = option;
    size_t want = chars - Text.size() - narrow.size();
    // Text that began as bytes may not turn to 16-bit characters, because the converted bytes
    // replace Text as a whole after the loop.
    if (option == 1 && first != 1) throw EXLSError("Unicode error in TXO");
    if (option == 1) {
      // The option byte is not part of the text. With 5 characters wanted and a part of 9 bytes,
      // (9 - 1) / 2 = 4 are taken and the loop goes on to the next record for the last one.
      size_t n = std::min(want, (part.size() - 1) / 2);
      for (size_t i = 0; i < n; ++i) Text.push_back(static_cast<char16_t>(GetU16(part.data() + 1 + 2 * i)));
    } else if (first == 1) {
      // In text that began with 16-bit characters, a byte-wide part holds one character per byte,
      // widened with a zero high byte and not run through the code page.
      size_t n = std::min(want, part.size() - 1);
      for (size_t i = 0; i < n; ++i) Text.push_back(part[1 + i]);
    } else {
      size_t n = std::min(want, part.size() - 1);
      // The bytes are gathered over all records and converted once at the end, so that a
      // multi-byte character split between two records is not converted in halves.
      narrow.append(reinterpret_cast<const char*>(part.data() + 1), n);
    }
  }
  if (!narrow.empty()) Text = win::MultiByteToWide(narrow);

  if (runBytes == 0) return;
  // Runs are 8 bytes each and follow in CONTINUE records, as many as they
  // need: a length that is no multiple of 8 or that the records do not hold
  // is damaged, and reading it as given would make up runs.
  if (runBytes % 8 != 0)
    throw EXLSError("Damaged TXO: formatting runs length " + std::to_string(runBytes) + " is no multiple of 8");
  if (stream.ReadHeader(h) < 4 || h.RecID != BIFFRECID_CONTINUE) throw EXLSError("Excpected record missing: CONTINUE");
  std::vector<uint8_t> raw = ReadRecordBody(stream, h.Length);
  // The first record may hold just part of the runs. Bytes are joined before decoding, so a run
  // may even be split between records.
  while (raw.size() < runBytes) {
    if (stream.PeekRecId() != BIFFRECID_CONTINUE)
      throw EXLSError("Damaged TXO: formatting runs length " + std::to_string(runBytes) + " but " +
                      std::to_string(raw.size()) + " bytes of runs follow");
    stream.ReadHeader(h);
    std::vector<uint8_t> more = ReadRecordBody(stream, h.Length);
    raw.insert(raw.end(), more.begin(), more.end());
  }
  // A run length of 16 gives 2 runs; bytes read beyond the stated length are ignored.
  Runs.resize(runBytes / 8);
  for (size_t i = 0; i < Runs.size(); ++i) {
    Runs[i].Position = GetU16(raw.data() + 8 * i);
    Runs[i].Font = GetU16(raw.data() + 8 * i + 2);
    Runs[i].Reserved = GetU32(raw.data() + 8 * i + 4);
  }
}

void TShapeOutsideMsoBaseText::WriteText(TXLSStream& stream) {
  // A count cut to 16 bits would leave the rest of the text where the reader
  // looks for the next shape.
  if (Text.size() > kMaxShapeTextChars)
    throw EXLSError("Text too long for a shape: " + std::to_string(Text.size()) + " characters, at most " +
                    std::to_string(kMaxShapeTextChars));
  // Both counts are patched into the TXO data as it stands, so its other fields go out as they
  // were read or set. The buffer must reach 18 bytes first, the least that ReadText accepts.
  if (TXOData.size() < 18) TXOData.resize(18, 0);
  PutU16(TXOData.data() + 10, static_cast<uint16_t>(Text.size()));
  if (Text.empty()) {
    PutU16(TXOData.data() + 12, 0);
  } else {
    // The TXO gives the runs' length in 16 bits.
    if (Runs.size() > 0xFFFF / 8) Runs.erase(Runs.begin() + 0xFFFF / 8 - 1, Runs.end() - 1);
    PutU16(TXOData.data() + 12, static_cast<uint16_t>(8 * Runs.size()));
    // The last run closes the list and has to stand at the end of the text, which may have changed
    // since the runs were set. For 5 characters and 2 runs the length is 16 and the last position
    // 5.
    if (!Runs.empty()) Runs.back().Position = static_cast<uint16_t>(Text.size());
  }
  // The 8 bytes are the header of a CLIENTTEXTBOX with no content. ReadFromStream expects this
  // record ahead of the TXO.
  stream.WriteHeader(BIFFRECID_MSODRAWING, 8);
  stream.WriteMSOHeader(0, 0, MSO_CLIENTTEXTBOX, 0);
  stream.WriteHeader(BIFFRECID_TXO, static_cast<uint16_t>(TXOData.size()));
  stream.Write(TXOData.data(), static_cast<int32_t>(TXOData.size()));
  if (Text.empty()) return;
  // 4111 characters take 8222 bytes, and the option byte makes 8223, which stays within the 8224
  // bytes a record can hold.
  constexpr size_t kPieceChars = 8222 / 2;
  for (size_t n = 0, at = 0; at < Text.size(); at += n) {
    // The step is the length PieceLength gives, not the maximum, so the next piece starts exactly
    // where this one ended.
    n = PieceLength(Text, at, kPieceChars);
    std::vector<uint8_t> piece(1 + 2 * n);
    // Option 1 marks 16-bit characters. Each piece is written that way, so the reader never meets
    // a change of width.
    piece[0] = 1;
    for (size_t i = 0; i < n; ++i) PutU16(piece.data() + 1 + 2 * i, Text[at + i]);
    stream.WriteRecord(piece.data(), BIFFRECID_CONTINUE, static_cast<int32_t>(piece.size()));
  }
  if (Runs.empty()) return;
  std::vector<uint8_t> raw(8 * Runs.size());
  for (size_t i = 0; i < Runs.size(); ++i) {
    PutU16(raw.data() + 8 * i, Runs[i].Position);
    PutU16(raw.data() + 8 * i + 2, Runs[i].Font);
    PutU32(raw.data() + 8 * i + 4, Runs[i].Reserved);
  }
  // A record holds at most 8224 bytes: 1028 runs each.
  constexpr size_t kPieceRuns = 8224 / 8;
  // Records are cut between runs: 1100 runs go out as one record of 8224 bytes and one of 576.
  for (size_t at = 0; at < Runs.size(); at += kPieceRuns) {
    size_t n = std::min(kPieceRuns, Runs.size() - at);
    stream.WriteRecord(raw.data() + 8 * at, BIFFRECID_CONTINUE, static_cast<int32_t>(8 * n));
  }
}

void TShapeOutsideMsoBaseText::WriteToStream(TXLSStream& stream) { WriteText(stream); }

// ---- Macros -------------------------------------------------------------------

std::u16string TShapeOutsideMsoBaseTextMacro::GetMacroName() const {
  // The name index is the word at offset 9, so 11 bytes are needed. A macro with another token at
  // offset 6, or a control without a name list, gives an empty name.
  if (Macro.size() < 11 || Macro[6] != 0x39 || !FNames) return {};
  return FNames->NameAt(GetU16(Macro.data() + 9));
}

// The 7 at the start is the size of the token, which begins at offset 6: one byte of token, then
// the sheet entry at 7, the name index at 9 and two zero bytes. The last byte of the 14 is left
// zero.
std::vector<uint8_t> MacroFormula(int nameIndex, int sheetEntry) {
  std::vector<uint8_t> macro(14, 0);
  PutU16(macro.data(), 7);
  macro[6] = 0x39;
  PutU16(macro.data() + 7, static_cast<uint16_t>(sheetEntry));
  PutU16(macro.data() + 9, static_cast<uint16_t>(nameIndex));
  return macro;
}

void TShapeOutsideMsoBaseTextMacro::SetMacroName(const std::u16string& name) {
  int index = FNames ? FNames->IndexOfName(name) : -1;
  // An unknown name, or a control without a name list, is refused before Macro is touched.
  if (index < 0) throw EXLSError("Can not find Name " + vcl::WideToUtf8(name));
  // IndexOfName counts from 0 and the formula from 1: the first name is found at 0 and stored as
  // 1. GetMacroName passes the stored number to NameAt as it is.
  Macro = MacroFormula(index + 1, FNames->MacroSheetEntry());
}

// Moves the stored name index when positions in the name list shift: index 5 with a delta of -2
// becomes 3. A macro too short to hold an index, such as an empty one, is left alone.
static void AdjustNameIndex(std::vector<uint8_t>& macro, int delta) {
  if (macro.size() < 11) return;
  PutU16(macro.data() + 9, static_cast<uint16_t>(GetU16(macro.data() + 9) + delta));
}

void TShapeOutsideMsoBaseTextMacro::AdjustMacroName(int delta) { AdjustNameIndex(Macro, delta); }

// ---- Buttons, check boxes, radio buttons --------------------------------------

TShapeControlButton::TShapeControlButton(const IDrawingNames* names) : TShapeOutsideMsoBaseTextMacro(names) {
  Options = 0x4001;
  // This class writes its own OBJ record ahead of its text, unlike the plain text object, whose
  // flag stays false.
  OwnsObjData = true;
}

TShapeControlCheckBox::TShapeControlCheckBox(const IDrawingNames* names)
    : TShapeOutsideMsoBaseTextMacro(names), Link(12, 0) {
  Options = 0x0011;
  OwnsObjData = true;
}

TShapeControlRadioButton::TShapeControlRadioButton(const IDrawingNames* names)
    : TShapeOutsideMsoBaseTextMacro(names), Link(12, 0) {
  Options = 0x0011;
  OwnsObjData = true;
}

// Does two jobs in one walk: the fields get the data that can be edited later, and FSubRecords
// keeps kinds, order and raw bytes for WriteOrderedObj. The callback stores what it accepts, and a
// kind it refuses ends the read with an error.
void TShapeOutsideMsoBaseTextMacro::ParseMacroControl(TBaseRecordStorage& subRecords, const char* unknownFormat,
                                                      const std::function<bool(const TRecordBlock&)>& own) {
  FSubRecords.clear();
  bool macroSeen = false;
  for (int i = 0; i < subRecords.Count(); ++i) {
    const TRecordBlock* rec = subRecords.GetRec(i);
    if (!rec) continue;
    switch (rec->RecID()) {
      case OBJ_MACRO:
        // The first macro becomes the field's value; a repeated one is kept in FSubRecords alone.
        if (!macroSeen) Macro = BlockData(*rec);
        macroSeen = true;
        FSubRecords.emplace_back(rec->RecID(), BlockData(*rec));
        break;
      // The common part and the end are not put in FSubRecords, because the writer makes both anew
      // and they would come out twice.
      case OBJ_CMO: ParseCmo(*rec); break;
      case OBJ_END: break;
      default:
        if (!own(*rec)) throw EXLSError(Hex4(unknownFormat, rec->RecID()));
        FSubRecords.emplace_back(rec->RecID(), BlockData(*rec));
    }
  }
}

void TShapeOutsideMsoBaseTextMacro::WriteOrderedObj(TXLSStream& stream, uint16_t objectType,
                                                    const std::vector<TOwnedSubRecord>& owned) const {
  // Gives a kind's place in the wanted order, or owned.size() for a kind that is not listed.
  auto rank = [&owned](uint16_t type) {
    for (size_t i = 0; i < owned.size(); ++i)
      if (owned[i].Type == type) return i;
    return owned.size();
  };
  struct TOut {
    size_t Rank;
    uint16_t Type;
    const std::vector<uint8_t>* Data;
  };
  std::vector<TOut> out;
  std::vector<bool> written(owned.size(), false);
  // Rank of the latest first-of-its-kind, which a repeated sub-record takes over. Read as CBLS,
  // MACRO, CBLS in a check box, they get ranks 0, 1 and 1, so the second CBLS stays behind the
  // macro.
  size_t previous = 0;
  for (const auto& [type, data] : FSubRecords) {
    size_t k = rank(type);
    if (k < owned.size() && !written[k]) {
      // Marked even when the field is now empty and nothing goes out, so that later sub-records of
      // this kind count as repeats.
      written[k] = true;
      previous = k;
      if (!owned[k].Data->empty()) out.push_back({k, type, owned[k].Data});
    } else {
      // A repeated sub-record stays right after the one it followed.
      out.push_back({previous, type, &data});
    }
  }
  // Kinds that were not read but have data by now, as in a new control, take their place through
  // their rank.
  for (size_t k = 0; k < owned.size(); ++k)
    if (!written[k] && !owned[k].Data->empty()) out.push_back({k, owned[k].Type, owned[k].Data});
  // The sort must be stable: a repeat shares the rank of the one it followed and stays behind it
  // only because it was added later.
  std::stable_sort(out.begin(), out.end(), [](const TOut& a, const TOut& b) { return a.Rank < b.Rank; });
  // 22 bytes of common data and 4 of end; each sub-record then adds its 4-byte header and its
  // data.
  size_t length = 26;
  for (const auto& sub : out) length += 4 + sub.Data->size();
  CheckObjLength(length);
  stream.WriteHeader(BIFFRECID_OBJ, static_cast<uint16_t>(length));
  WriteCmo(stream, objectType);
  for (const auto& sub : out) WriteSub(stream, sub.Type, *sub.Data);
  // Type 0 and length 0 in one write: the end sub-record.
  WriteU32(stream, 0);
}

bool TShapeControlButton::ParseObj(TBaseRecordStorage& subRecords) {
  // A button has no kinds of its own, so anything but macro, common part and end is refused.
  ParseMacroControl(subRecords, "Unknown record %.4X in OBJ LBS", [](const TRecordBlock&) { return false; });
  return true;
}

namespace {
// Takes a sub-record's data into a field unless an earlier one of its kind did.
struct TFirstOfKind {
  std::vector<const std::vector<uint8_t>*> taken;
  void operator()(std::vector<uint8_t>& field, const TRecordBlock& rec) {
    // A kind is known by the address of its field, so the fields passed in must be the control's
    // members and not copies.
    if (std::find(taken.begin(), taken.end(), &field) != taken.end()) return;
    taken.push_back(&field);
    field = BlockData(rec);
  }
};
}  // namespace

bool TShapeControlCheckBox::ParseObj(TBaseRecordStorage& subRecords) {
  // The constructor's 12 zero bytes are for new controls. A control read without this sub-record
  // must not gain one when written.
  Link.clear();
  TFirstOfKind first;
  ParseMacroControl(subRecords, "Unknown record %.4X in OBJ CBLS", [this, &first](const TRecordBlock& rec) {
    switch (rec.RecID()) {
      // The first of each kind is the control's; later ones are kept as read.
      case OBJ_CBLS: first(Link, rec); return true;
      case OBJ_CBLSDATA: first(Data, rec); return true;
      case OBJ_CBLSFMLA: first(Formula, rec); return true;
      default: return false;
    }
  });
  return true;
}

bool TShapeControlRadioButton::ParseObj(TBaseRecordStorage& subRecords) {
  Link.clear();
  TFirstOfKind first;
  ParseMacroControl(subRecords, "Unknown record %.4X in OBJ RBO", [this, &first](const TRecordBlock& rec) {
    switch (rec.RecID()) {
      case OBJ_CBLS: first(Link, rec); return true;
      case OBJ_RBO: first(Group, rec); return true;
      case OBJ_RBODATA: first(RadioData, rec); return true;
      case OBJ_CBLSDATA: first(Data, rec); return true;
      case OBJ_CBLSFMLA: first(Formula, rec); return true;
      default: return false;
    }
  });
  return true;
}

void TShapeControlButton::WriteToStream(TXLSStream& stream) {
  // Without a macro there are just the common part and the end, 22 + 4 bytes. A 14-byte macro adds
  // 18 and makes it 44.
  stream.WriteHeader(BIFFRECID_OBJ, static_cast<uint16_t>(Macro.empty() ? 26 : Macro.size() + 30));
  WriteCmo(stream, otButton);
  if (!Macro.empty()) WriteSub(stream, OBJ_MACRO, Macro);
  WriteU32(stream, 0);
  WriteText(stream);
}

void TShapeControlCheckBox::WriteToStream(TXLSStream& stream) {
  WriteOrderedObj(stream, otCheckBox,
                  {{OBJ_CBLS, &Link}, {OBJ_MACRO, &Macro}, {OBJ_CBLSFMLA, &Formula}, {OBJ_CBLSDATA, &Data}});
  WriteText(stream);
}

void TShapeControlRadioButton::WriteToStream(TXLSStream& stream) {
  WriteOrderedObj(stream, otRadioButton,
                  {{OBJ_CBLS, &Link},
                   {OBJ_RBO, &Group},
                   {OBJ_MACRO, &Macro},
                   {OBJ_CBLSFMLA, &Formula},
                   {OBJ_CBLSDATA, &Data},
                   {OBJ_RBODATA, &RadioData}});
  WriteText(stream);
}

// ---- List-box data ------------------------------------------------------------

namespace {
// A cursor over the list-box bytes that it does not own. Need comes before each read, so data that
// ends early throws instead of being read past its end.
struct LBSReader {
  const uint8_t* p;
  uint32_t n, pos = 0;
  void Need(uint32_t k) const {
    if (pos + k > n) throw EXLSError("List-box data is too short");
  }
  uint16_t W() {
    Need(2);
    pos += 2;
    return GetU16(p + pos - 2);
  }
};
}  // namespace

uint32_t TObjLBS::ReadCommon(const uint8_t* data, uint32_t length) {
  // Taken before anything is decoded and over the full length, so bytes that no field holds also
  // go back out when the box is written as read.
  AsRead.assign(data, data + length);
  LBSReader r{data, length};
  // Any value but 0 says that a formula follows; how long it is comes from the token count after
  // it.
  uint16_t formulaLength = r.W();
  Tokens.clear();
  if (formulaLength != 0) {
    uint16_t tokens = r.W();
    r.Need(4);
    FormulaReserved = GetU32(data + r.pos);
    r.pos += 4;
    // One byte more than the tokens, for the extra byte right behind them.
    r.Need(uint32_t(tokens) + 1);
    Tokens.assign(data + r.pos, data + r.pos + tokens);
    r.pos += tokens;
    FormulaExtra = data[r.pos++];
  }
  LineCount = r.W();
  Selected = r.W();
  Flags = r.W();
  EditId = r.W();
  // A derived class goes on reading from this position.
  return r.pos;
}

void TObjLBS::WriteCommon(TXLSStream& stream) const {
  // The 7 counts what surrounds the tokens: 2 bytes of token count, 4 reserved and 1 extra. An
  // area of 9 token bytes gives 16, and with this length word and the four words at the end the 26
  // bytes of CommonSize.
  WriteU16(stream, static_cast<uint16_t>(Tokens.empty() ? 0 : Tokens.size() + 7));
  if (!Tokens.empty()) {
    WriteU16(stream, static_cast<uint16_t>(Tokens.size()));
    WriteU32(stream, FormulaReserved);
    stream.Write(Tokens.data(), static_cast<int32_t>(Tokens.size()));
    WriteU8(stream, FormulaExtra);
  }
  WriteU16(stream, LineCount);
  WriteU16(stream, Selected);
  WriteU16(stream, Flags);
  WriteU16(stream, EditId);
}

uint32_t TObjLBS::GetSize(bool asRead) const { return asRead ? static_cast<uint32_t>(AsRead.size()) : CommonSize(); }
uint32_t TObjLBS::ReadFromBuffer(const uint8_t* data, uint32_t length) { return ReadCommon(data, length); }
void TObjLBS::WriteToStream(TXLSStream& stream, bool asRead) const {
  if (asRead) {
    if (!AsRead.empty()) stream.Write(AsRead.data(), static_cast<int32_t>(AsRead.size()));
    return;
  }
  WriteCommon(stream);
}

uint32_t TObjLBSListBox::GetSize(bool asRead) const {
  if (asRead) return static_cast<uint32_t>(AsRead.size());
  // A multi-select list has one byte per line after the common part: 10 lines and no formula make
  // 10 + 10 = 20 bytes.
  return CommonSize() + (MultiSelect() ? LineCount : 0);
}

uint32_t TObjLBSListBox::ReadFromBuffer(const uint8_t* data, uint32_t length) {
  uint32_t pos = ReadCommon(data, length);
  Selection.clear();
  if (MultiSelect()) {
    if (pos + LineCount > length) throw EXLSError("List-box data is too short");
    Selection.assign(data + pos, data + pos + LineCount);
    pos += LineCount;
  }
  return pos;
}

void TObjLBSListBox::WriteToStream(TXLSStream& stream, bool asRead) const {
  if (asRead) return TObjLBS::WriteToStream(stream, true);
  WriteCommon(stream);
  if (MultiSelect()) {
    std::vector<uint8_t> sel(Selection);
    // LineCount can change without Selection. Cutting or padding with zeros keeps the bytes
    // written equal to GetSize, on which the OBJ length is built.
    sel.resize(LineCount, 0);
    if (!sel.empty()) stream.Write(sel.data(), static_cast<int32_t>(sel.size()));
  }
}

uint32_t TObjLBSComboBox::GetSize(bool asRead) const {
  return asRead ? static_cast<uint32_t>(AsRead.size()) : CommonSize() + 6;
}

uint32_t TObjLBSComboBox::ReadFromBuffer(const uint8_t* data, uint32_t length) {
  uint32_t pos = ReadCommon(data, length);
  // Picks up behind the common part for the three words that GetSize counts as 6 bytes.
  LBSReader r{data, length, pos};
  DropStyle = r.W();
  VisibleLines = r.W();
  ThirdWord = r.W();
  return r.pos;
}

void TObjLBSComboBox::WriteToStream(TXLSStream& stream, bool asRead) const {
  if (asRead) return TObjLBS::WriteToStream(stream, true);
  WriteCommon(stream);
  WriteU16(stream, DropStyle);
  WriteU16(stream, VisibleLines);
  WriteU16(stream, ThirdWord);
}

// ---- List and combo boxes -----------------------------------------------------

TShapeControlListBox::TShapeControlListBox(const IDrawingNames* names, bool combo) : Combo(combo), FNames(names) {
  Options = 0x2011;
  OwnsObjData = true;
  const uint16_t sbs[8] = {0, 0, 4, 1, 5, 0, 16, 1};
  // The eight words fill bytes 4 to 19; the first 4 bytes stay zero.
  for (int i = 0; i < 8; ++i) PutU16(ScrollBar + 4 + 2 * i, sbs[i]);
  // A cell token for row 1, column 1, then the extra byte. Changed starts as true, so a new box is
  // written from its fields and not from the empty as-read data.
  LinkedCell = {0x24, 1, 0, 1, 0, 0};
  if (combo)
    LBS = std::make_unique<TObjLBSComboBox>();
  else
    LBS = std::make_unique<TObjLBSListBox>();
}

void TShapeControlListBox::AssignTo(TShapeOutsideMso&) const {
  throw EXLSError("TShapeControlListBox: Assign not implemented");
}

bool TShapeControlListBox::ParseObj(TBaseRecordStorage& subRecords) {
  // Drops the constructor's defaults, so that a box read without a macro or linked cell does not
  // show one.
  Macro.clear();
  LinkedCell.clear();
  LinkedCellRec.clear();
  uint16_t objectType = Combo ? otComboBox : otListBox;
  for (int i = 0; i < subRecords.Count(); ++i) {
    const TRecordBlock* rec = subRecords.GetRec(i);
    if (!rec) continue;
    bool stop = false;
    switch (rec->RecID()) {
      case OBJ_MACRO: Macro = BlockData(*rec); break;
      case OBJ_SBS:
        std::memset(ScrollBar, 0, sizeof ScrollBar);
        // A shorter sub-record leaves zeros behind it and a longer one is cut to the 20 bytes that
        // are written back.
        std::memcpy(ScrollBar, rec->Data(), std::min<size_t>(20, rec->Length()));
        break;
      case OBJ_SBSFMLA:
        LinkedCellRec = BlockData(*rec);
        // Bytes 6 to 11 are a 5-byte cell token and its extra byte. Other formulas are kept just
        // in LinkedCellRec, and GetLinkedCell then throws.
        if (rec->Length() >= 12 && rec->GetWord(0) == 5) LinkedCell.assign(rec->Data() + 6, rec->Data() + 12);
        break;
      case OBJ_LBSDATA:
        LBS->ReadFromBuffer(rec->Data(), rec->Length());
        // In a list box nothing after this data is looked at, in step with the writer, which puts
        // no end sub-record there. A combo box goes on to its end.
        stop = objectType == otListBox;
        break;
      case OBJ_CMO:
        ParseCmo(*rec);
        // The type in the file overrules the one assumed from Combo. ParseCmo has already made
        // sure that the word is there.
        objectType = rec->GetWord(0);
        break;
      case OBJ_END: break;
      default: throw EXLSError(Hex4("Unknown record %.4X in OBJ LBS", rec->RecID()));
    }
    if (stop) break;
  }
  // From here on the box is written back from its as-read bytes, until a setter marks it changed.
  Changed = false;
  return true;
}

void TShapeControlListBox::WriteToStream(TXLSStream& stream) {
  // 22 bytes of common data, 24 for the scroll bar and 4 of list-box header make 50; a combo box
  // adds 4 for its end. The sums below must follow the same branches as the writes, or the
  // record's length would not match its content.
  uint32_t length = Combo ? 54 : 50;
  if (!Macro.empty()) length += static_cast<uint32_t>(Macro.size()) + 4;
  if (Changed) {
    length += LBS->GetSize(false);
    // 4 bytes of header, 2 of formula length and 4 reserved: a linked cell of 6 bytes takes 16.
    if (!LinkedCell.empty()) length += static_cast<uint32_t>(LinkedCell.size()) + 10;
  } else {
    length += LBS->GetSize(true);
    if (!LinkedCellRec.empty()) length += static_cast<uint32_t>(LinkedCellRec.size()) + 4;
  }
  CheckObjLength(length);
  stream.WriteHeader(BIFFRECID_OBJ, static_cast<uint16_t>(length));
  WriteCmo(stream, Combo ? otComboBox : otListBox);
  WriteU16(stream, OBJ_SBS);
  WriteU16(stream, 20);
  stream.Write(ScrollBar, 20);
  if (!Macro.empty()) WriteSub(stream, OBJ_MACRO, Macro);
  if (Changed) {
    if (!LinkedCell.empty()) {
      WriteU16(stream, OBJ_SBSFMLA);
      WriteU16(stream, static_cast<uint16_t>(LinkedCell.size() + 6));
      // The formula length leaves out the extra byte: 5 for a cell token, the value ParseObj looks
      // for.
      WriteU16(stream, static_cast<uint16_t>(LinkedCell.size() - 1));
      WriteU32(stream, 0);
      stream.Write(LinkedCell.data(), static_cast<int32_t>(LinkedCell.size()));
    }
  } else if (!LinkedCellRec.empty()) {
    WriteSub(stream, OBJ_SBSFMLA, LinkedCellRec);
  }
  WriteU16(stream, OBJ_LBSDATA);
  WriteU16(stream, kLBSLengthField);
  LBS->WriteToStream(stream, !Changed);
  if (Combo) WriteU32(stream, 0);
}

void TShapeControlListBox::AdjustMacroName(int delta) { AdjustNameIndex(Macro, delta); }

void TShapeControlListBox::GetLinkedCell(int& col, int& row) const {
  // Six bytes are the cell token, its row and column words and the extra byte. An empty or
  // different formula throws.
  if (LinkedCell.size() != 6 || LinkedCell[0] != 0x24) throw EXLSError("Unknown SBS formula.");
  row = GetU16(LinkedCell.data() + 1);
  col = GetU16(LinkedCell.data() + 3);
}

void TShapeControlListBox::SetLinkedCell(int col, int row) {
  int oldCol, oldRow;
  // Throws unless a single cell is linked already, so this moves an existing link and does not
  // create one.
  GetLinkedCell(oldCol, oldRow);
  // The same cell again leaves Changed as it was, so an unchanged box is still written as read.
  if (oldCol == col && oldRow == row) return;
  PutU16(LinkedCell.data() + 1, static_cast<uint16_t>(row));
  PutU16(LinkedCell.data() + 3, static_cast<uint16_t>(col));
  Changed = true;
}

void TShapeControlListBox::GetSourceArea(int& col1, int& row1, int& col2, int& row2) const {
  const auto& t = LBS->Tokens;
  if (t.empty()) throw EXLSError("No source area assigned");
  if (t.size() != 9 || t[0] != 0x25) throw EXLSError("Unknown LBS formula.");
  // Both rows come before both columns in the token, unlike the order of the parameters.
  row1 = GetU16(t.data() + 1);
  row2 = GetU16(t.data() + 3);
  col1 = GetU16(t.data() + 5);
  col2 = GetU16(t.data() + 7);
}

void TShapeControlListBox::SetSourceArea(int col1, int row1, int col2, int row2) {
  auto& t = LBS->Tokens;
  // Puts an area token of zeros in place of a missing or different formula, since GetSourceArea
  // would throw on it.
  if (t.size() != 9 || t[0] != 0x25) t.assign({0x25, 0, 0, 0, 0, 0, 0, 0, 0});
  int c1, r1, c2, r2;
  GetSourceArea(c1, r1, c2, r2);
  if (!(c1 == col1 && r1 == row1 && c2 == col2 && r2 == row2)) {
    PutU16(t.data() + 1, static_cast<uint16_t>(row1));
    PutU16(t.data() + 3, static_cast<uint16_t>(row2));
    PutU16(t.data() + 5, static_cast<uint16_t>(col1));
    PutU16(t.data() + 7, static_cast<uint16_t>(col2));
  }
  // Set even when the area compares equal: a token just made for the area 0, 0, 0, 0 matches the
  // request, yet the as-read data does not hold it.
  Changed = true;
}

// ---- Embedded charts ----------------------------------------------------------

TShapeOutsideMsoChart::TShapeOutsideMsoChart(TXFonts* fonts, TEscherGroup* group)
    : Root(NewChartRoot(this)), FFonts(fonts), FGroup(group) {}

// Defined here, where EscherDrawing.h is included, because unique_ptr needs the complete type to
// delete the drawing.
TShapeOutsideMsoChart::~TShapeOutsideMsoChart() = default;

void TShapeOutsideMsoChart::AssignTo(TShapeOutsideMso&) const { throw EXLSError("Chart Assign not implemented"); }

void TShapeOutsideMsoChart::ReadFromStream(TXLSStream& stream) {
  Root = NewChartRoot(this);
  // The old drawing goes before the read starts, so one made through NewChartDrawing during the
  // read is kept.
  FDrawing.reset();
  Root->ReadFromStream(stream, FFonts);
}

void TShapeOutsideMsoChart::WriteToStream(TXLSStream& stream) { Root->WriteToStream(stream); }

// The chart owns the drawing and the caller just borrows it. A second call deletes the first
// drawing, and pointers to that one are no longer valid.
TEscherDrawing* TShapeOutsideMsoChart::NewChartDrawing() {
  FDrawing = std::make_unique<TEscherDrawing>(FGroup, nullptr, nullptr);
  return FDrawing.get();
}

}  // namespace xls
