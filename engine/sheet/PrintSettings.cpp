// Print settings, page breaks, pane and selection of a worksheet and their records.
#include "engine/sheet/PrintSettings.h"

#include <algorithm>
#include <cstring>

#include "engine/core/BIFFRecs.h"
#include "platform/win/CodePage.h"

namespace xls {

namespace {

// The identifiers as the file format numbers them.
constexpr uint16_t kPrintHeaders = BIFFRECID_PRINTHEADERS;
constexpr uint16_t kPrintGridlines = BIFFRECID_PRINTGRIDLINES;
// Eight words, two 8-byte margins and the word for copies, as Setup4 lays them out.
constexpr size_t kSetupLength = 34;

// Called before raw bytes are read; the record name goes into the message.
void Need(size_t length, size_t needed, const char* record) {
  if (length < needed) throw EXLSError(std::string(record) + " record is too short");
}

// Values outside the field are pulled to its ends: with a maximum of 255, -1 becomes 0 and 300
// becomes 255.
uint16_t Clamp16(int v, int max) { return static_cast<uint16_t>(std::clamp(v, 0, max)); }

// Builds a SELECTION body of 15 bytes in the layout ReadSELECTION takes: pane, active row and
// column, index 0, a count of 1, and one area that is just the active cell. Rows take words in the
// area, columns single bytes.
std::vector<uint8_t> SelectionRecord(uint8_t pane, int col, int row) {
  TRecordWriter w;
  w.U8(pane);
  w.U16(Clamp16(row, 65535));
  w.U16(Clamp16(col, 255));
  w.U16(0);
  w.U16(1);
  w.U16(Clamp16(row, 65535));
  w.U16(Clamp16(row, 65535));
  w.U8(Clamp16(col, 255));
  w.U8(Clamp16(col, 255));
  return w.Body;
}

}  // namespace

// ---- TPrintSettings ---------------------------------------------------------------

void TPrintSettings::Reset() {
  SetStartingPage(1);
  SetOptions(psoPortrait);
  // A negative margin stands for one that is not set; WriteMargins writes no record for it.
  MarginLeft = MarginRight = MarginTop = MarginBottom = -1;
  HorizPagebreaks.Clear();
  VertPagebreaks.Clear();
}

// Copies the values held in the object itself. Paper, options and the other values behind FRecords
// are not touched here.
void TPrintSettings::Assign(const TPrintSettings& other) {
  if (&other == this) return;
  Header = other.Header;
  Footer = other.Footer;
  MarginLeft = other.MarginLeft;
  MarginRight = other.MarginRight;
  MarginTop = other.MarginTop;
  MarginBottom = other.MarginBottom;
  HorizPagebreaks = other.HorizPagebreaks;
  VertPagebreaks = other.VertPagebreaks;
}

// Null without records or without a SETUP block. The readers below then give 0 and the setters do
// nothing.
TRecordBlock* TPrintSettings::Setup() const { return FRecords ? FRecords->Setup() : nullptr; }

// A SETUP read from a file may be shorter than ours; a setter widens it.
TRecordBlock* TPrintSettings::GrowSetup() const {
  TRecordBlock* r = Setup();
  if (r && r->Length() < kSetupLength) r->Resize(kSetupLength, nullptr);
  return r;
}

uint16_t TPrintSettings::SetupWord(size_t offset) const {
  const TRecordBlock* r = Setup();
  return r ? r->GetWord(offset) : 0;
}

void TPrintSettings::SetSetupWord(size_t offset, uint16_t v) {
  if (TRecordBlock* r = GrowSetup()) r->SetWord(offset, v);
}

double TPrintSettings::SetupDouble(size_t offset) const {
  const TRecordBlock* r = Setup();
  // A short SETUP may end before the number: with 20 bytes, a read at offset 16 needs 24 and gives
  // 0.
  if (!r || r->Length() < offset + 8) return 0;
  double v;
  // Copied bytewise because the offset need not be aligned for a double.
  std::memcpy(&v, r->Data() + offset, 8);
  return v;
}

void TPrintSettings::SetSetupDouble(size_t offset, double v) {
  // GrowSetup guarantees 34 bytes, so the offset may be 26 at most.
  if (TRecordBlock* r = GrowSetup()) std::memcpy(r->Data() + offset, &v, 8);
}

bool TPrintSettings::RecordFlag(uint16_t recId) const {
  if (!FRecords) return false;
  if (recId == kPrintHeaders) return FRecords->PrintHeaders();
  if (recId == kPrintGridlines) return FRecords->PrintGridlines();
  // An identifier that is none of the other three counts as vertical centring, here and in
  // SetRecordFlag, so callers must pass one of the four.
  return recId == BIFFRECID_HCENTER ? FRecords->HCenter() : FRecords->VCenter();
}

void TPrintSettings::SetRecordFlag(uint16_t recId, bool on) {
  if (!FRecords) return;
  if (recId == kPrintHeaders)
    FRecords->SetPrintHeaders(on);
  else if (recId == kPrintGridlines)
    FRecords->SetPrintGridlines(on);
  else if (recId == BIFFRECID_HCENTER)
    FRecords->SetHCenter(on);
  else
    FRecords->SetVCenter(on);
}

TPrintSetupOptions TPrintSettings::Options() const {
  // Offset 10 is the option word of SETUP, behind five other words. A value of 0x0A gives
  // psoPortrait and psoNoColor; the last four options come from records of their own.
  uint16_t w = SetupWord(10);
  TPrintSetupOptions o = 0;
  if (w & 0x01) o |= psoLeftToRight;
  if (w & 0x02) o |= psoPortrait;
  if (w & 0x08) o |= psoNoColor;
  if (w & 0x10) o |= psoDraftQuality;
  if (w & 0x20) o |= psoNotes;
  if (RecordFlag(kPrintHeaders)) o |= psoRowColHeading;
  if (RecordFlag(kPrintGridlines)) o |= psoGridlines;
  if (RecordFlag(BIFFRECID_HCENTER)) o |= psoHorizCenter;
  if (RecordFlag(BIFFRECID_VCENTER)) o |= psoVertCenter;
  return o;
}

void TPrintSettings::SetOptions(TPrintSetupOptions v) {
  // The word is built from zero, so the options passed in are the complete new set, not additions
  // to the old one.
  uint16_t w = 0;
  if (v & psoLeftToRight) w |= 0x01;
  if (v & psoPortrait) w |= 0x02;
  if (v & psoNoColor) w |= 0x08;
  if (v & psoDraftQuality) w |= 0x10;
  if (v & psoNotes) w |= 0x20;
  SetSetupWord(10, w);
  SetRecordFlag(kPrintHeaders, v & psoRowColHeading);
  SetRecordFlag(kPrintGridlines, v & psoGridlines);
  SetRecordFlag(BIFFRECID_HCENTER, v & psoHorizCenter);
  SetRecordFlag(BIFFRECID_VCENTER, v & psoVertCenter);
}

void TPrintSettings::ReadHeaderFooter(uint16_t recId, const uint8_t* data, size_t length, TExcelVersion version,
                                      unsigned codePage) {
  const char* name = recId == BIFFRECID_HEADER ? "HEADER" : "FOOTER";
  std::u16string& text = recId == BIFFRECID_HEADER ? Header : Footer;
  // Cleared before the early returns, so an empty record removes an earlier text.
  text.clear();
  if (version < xvExcel30 || length == 0) return;
  // Some writers give an empty text as its count alone, or a count beyond
  // the record: the text is the characters the record holds.
  if (version == xvExcel97) {
    Need(length, 2, name);
    // Two bytes are a count without an option byte, hence no text.
    if (length < 3) return;
    // Takes the smaller of the stated count and what fits. A 13-byte record with 16-bit characters
    // has room for (13 - 3) / 2 = 5, so a stated 9 is read as 5.
    size_t count = std::min<size_t>(GetU16(data), (length - 3) / ((data[2] & 1) ? 2 : 1));
    // The text is passed from its option byte on, which tells the width of the characters.
    text = BIFF8BufToWideStr(data + 2, static_cast<int>(count));
  } else {
    // Older records start with a one-byte count; the length is at least 1 here, so length - 1
    // cannot wrap.
    size_t count = std::min<size_t>(data[0], length - 1);
    text = win::MultiByteToWide(reinterpret_cast<const char*>(data + 1), count, codePage);
  }
}

void TPrintSettings::ReadMargin(uint16_t recId, const uint8_t* data, size_t length) {
  Need(length, 8, "MARGIN");
  double v;
  std::memcpy(&v, data, 8);
  switch (recId) {
    case BIFFRECID_LEFTMARGIN: MarginLeft = v; break;
    case BIFFRECID_RIGHTMARGIN: MarginRight = v; break;
    case BIFFRECID_TOPMARGIN: MarginTop = v; break;
    case BIFFRECID_BOTTOMMARGIN: MarginBottom = v; break;
    // Other identifiers are ignored and change no margin.
    default: break;
  }
}

void TPrintSettings::ReadPagebreaks(uint16_t recId, const uint8_t* data, size_t length, TExcelVersion version) {
  bool horiz = recId == BIFFRECID_HORIZONTALPAGEBREAKS;
  const char* name = horiz ? "HORIZONTALPAGEBREAKS" : "VERTICALPAGEBREAKS";
  if (version < xvExcel30) return;
  Need(length, 2, name);
  size_t count = GetU16(data);
  // In xvExcel97 an entry has three words, the break and the range it spans; in older versions it
  // is the break alone.
  size_t each = version == xvExcel97 ? 6 : 2;
  // The full list is checked first, so a record that is too short adds no breaks. Breaks that do
  // fit are appended to those already present.
  Need(length, 2 + count * each, name);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = data + 2 + i * each;
    // Kept numbers are one below the stored ones, and WritePagebreaks adds the one back: a stored
    // 11 is kept as 10. A stored 0 becomes -1 and is written as 0 again.
    int v0 = GetU16(p) - 1;
    if (horiz) {
      THorizPagebreak& b = HorizPagebreaks.Add();
      b.Row = v0;
      if (each == 6) {
        b.Col1 = GetU16(p + 2) - 1;
        b.Col2 = GetU16(p + 4) - 1;
      } else {
        // Without a stored range the break spans the full width of the sheet, as it spans the full
        // height in the vertical case.
        b.Col1 = 0;
        b.Col2 = 255;
      }
    } else {
      TVertPagebreak& b = VertPagebreaks.Add();
      b.Col = v0;
      if (each == 6) {
        b.Row1 = GetU16(p + 2) - 1;
        b.Row2 = GetU16(p + 4) - 1;
      } else {
        b.Row1 = 0;
        b.Row2 = 65535;
      }
    }
  }
}

void TPrintSettings::WriteHeaderFooter(const TRecordSink& sink, TExcelVersion version, unsigned codePage) const {
  // The sink gets both records, header first, even when a body is empty.
  for (uint16_t id : {BIFFRECID_HEADER, BIFFRECID_FOOTER}) {
    const std::u16string& full = id == BIFFRECID_HEADER ? Header : Footer;
    TRecordWriter w;
    if (version == xvExcel97) {
      // Cut to 255 UTF-16 units before encoding, so the count written matches the characters.
      std::u16string text = full.substr(0, 255);
      if (!text.empty()) {
        w.U16(static_cast<unsigned>(text.size()));
        std::string body = WideStrToBIFF8Str(text);
        w.Bytes(body.data(), body.size());
      }
    } else {
      std::string text = win::WideToMultiByte(full, codePage);
      // The limit applies to bytes after conversion, as the count has one byte and a character may
      // take several.
      if (text.size() > 255) text.resize(255);
      // An empty BIFF5 footer keeps its count byte; an empty header has no data.
      if (!text.empty() || id == BIFFRECID_FOOTER) {
        w.U8(static_cast<unsigned>(text.size()));
        w.Bytes(text.data(), text.size());
      }
    }
    sink(id, w.Body);
  }
}

void TPrintSettings::WriteMargins(const TRecordSink& sink) const {
  const std::pair<uint16_t, double> margins[] = {{BIFFRECID_LEFTMARGIN, MarginLeft},
                                                 {BIFFRECID_RIGHTMARGIN, MarginRight},
                                                 {BIFFRECID_TOPMARGIN, MarginTop},
                                                 {BIFFRECID_BOTTOMMARGIN, MarginBottom}};
  for (const auto& [id, v] : margins) {
    // Written as a negation so that NaN is skipped along with negative margins.
    if (!(v >= 0)) continue;
    std::vector<uint8_t> body(8);
    std::memcpy(body.data(), &v, 8);
    sink(id, body);
  }
}

void TPrintSettings::WritePagebreaks(const TRecordSink& sink, TExcelVersion version,
                                     const THorizPagebreaks& horiz, const TVertPagebreaks& vert) {
  bool biff8 = version == xvExcel97;
  // One record holds what fits in the largest record of the version.
  int limit = ((biff8 ? MaxRecordData8 : MaxRecordData5) - 2) / (biff8 ? 6 : 2);
  // Breaks beyond the limit are left out, as no second record is started. With no breaks there is
  // no record at all.
  int hCount = std::min(horiz.Count(), limit);
  if (hCount > 0) {
    TRecordWriter w;
    w.U16(static_cast<unsigned>(hCount));
    for (int i = 0; i < hCount; ++i) {
      const THorizPagebreak& b = horiz[i];
      w.U16(Clamp16(b.Row + 1, 65535));
      if (biff8) {
        w.U16(Clamp16(b.Col1 + 1, 255));
        w.U16(Clamp16(b.Col2 + 1, 255));
      }
    }
    sink(BIFFRECID_HORIZONTALPAGEBREAKS, w.Body);
  }
  int vCount = std::min(vert.Count(), limit);
  if (vCount > 0) {
    TRecordWriter w;
    w.U16(static_cast<unsigned>(vCount));
    for (int i = 0; i < vCount; ++i) {
      const TVertPagebreak& b = vert[i];
      w.U16(Clamp16(b.Col + 1, 255));
      if (biff8) {
        w.U16(Clamp16(b.Row1 + 1, 65535));
        w.U16(Clamp16(b.Row2 + 1, 65535));
      }
    }
    sink(BIFFRECID_VERTICALPAGEBREAKS, w.Body);
  }
}

// Builds a full SETUP body through the getters, so it has its 34 bytes even when the block read
// from a file was shorter.
std::vector<uint8_t> TPrintSettings::Setup4() const {
  TRecordWriter w;
  // Keeps the low seven bits of the paper number: 257 becomes 1.
  w.U16(PaperSize() & 0x7F);
  w.U16(ScalingFactor());
  w.U16(StartingPage());
  w.U16(static_cast<unsigned>(FitWidth()));
  w.U16(static_cast<unsigned>(FitHeight()));
  // 0x3B covers exactly the bits that Options and SetOptions handle: 0x01, 0x02, 0x08, 0x10 and
  // 0x20.
  w.U16(SetupWord(10) & 0x3B);
  // These two words are fixed and do not come from the SETUP block.
  w.U16(600);
  w.U16(600);
  double h = HeaderMargin(), f = FooterMargin();
  w.Bytes(&h, 8);
  w.Bytes(&f, 8);
  w.U16(Copies());
  return w.Body;
}

// ---- Selection ---------------------------------------------------------------------

void TSelectedAreas::ReadSELECTION(const uint8_t* data, size_t length, bool replace) {
  Need(length, 9, "SELECTION");
  size_t count = GetU16(data + 7);
  // Both length checks come before Clear, so a record that is too short leaves the old selection
  // in place.
  Need(length, 9 + count * 6, "SELECTION");
  // With replace off, areas are added to those present, but the active cell is still overwritten.
  if (replace) Clear();
  ActiveRow = GetU16(data + 1);
  ActiveCol = GetU16(data + 3);
  RefIndex = GetU16(data + 5);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = data + 9 + i * 6;
    TSelectedArea& a = AddArea();
    a.Row1 = GetU16(p);
    a.Row2 = GetU16(p + 2);
    // Columns take one byte each, which makes an area 6 bytes rather than 8.
    a.Col1 = p[4];
    a.Col2 = p[5];
  }
}

int TSelection::Word(size_t offset) const {
  const TRecordBlock* r = FRecords ? FRecords->Selection() : nullptr;
  // A missing SELECTION block reads as 0, the first row or column.
  return r ? r->GetWord(offset) : 0;
}

void TSelection::SetWord(size_t offset, int v) {
  if (TRecordBlock* r = FRecords ? FRecords->Selection() : nullptr) r->SetWord(offset, Clamp16(v, 65535));
}

int TSelection::Byte(size_t offset) const {
  const TRecordBlock* r = FRecords ? FRecords->Selection() : nullptr;
  // Byte checks the length itself because it reads the block's data directly.
  return r && r->Length() > offset ? r->Data()[offset] : 0;
}

void TSelection::SetByte(size_t offset, int v) {
  TRecordBlock* r = FRecords ? FRecords->Selection() : nullptr;
  if (r && r->Length() > offset) r->Data()[offset] = static_cast<uint8_t>(v);
}

void TSelection::SetActiveRow(int v) {
  // Offset 1 holds the active row and offset 3 the active column. The area is set to the same row,
  // so that the active cell stays inside it.
  SetWord(1, v);
  SetRow1(v);
  SetRow2(v);
}

void TSelection::SetActiveCol(int v) {
  SetWord(3, v);
  SetCol1(v);
  SetCol2(v);
}

void TSelection::Reset() {
  SetActiveCol(0);
  SetActiveRow(0);
}

// ---- Pane --------------------------------------------------------------------------

void TPane::SetActivePane(uint8_t v) {
  if (v > 3) throw EXLSError("Value out of range");
  FActivePane = v;
}

void TPane::Reset() {
  PaneType = ptNone;
  SplitColX = SplitRowY = LeftCol = TopRow = 0;
  // Pane 3 is the top left one, the pane a sheet without a split has.
  FActivePane = 3;
  FSelections.clear();
}

void TPane::ReadPANE(const uint8_t* data, size_t length) {
  Need(length, 9, "PANE");
  // Done first because it raises for a pane above 3; the split values are then still untouched.
  SetActivePane(data[8]);
  SplitColX = GetU16(data);
  SplitRowY = GetU16(data + 2);
  TopRow = GetU16(data + 4);
  LeftCol = GetU16(data + 6);
  // A type set before the record arrives is kept; otherwise a PANE record means a plain split.
  if (PaneType == ptNone) PaneType = ptSplit;
}

void TPane::ReadSelection(const uint8_t* data, size_t length, TSelectedAreas& areas) {
  Need(length, 9, "SELECTION");
  // The top left pane also supplies the sheet's selected areas, added to what they hold. The raw
  // record is kept for any pane so that Write can repeat it.
  if (data[0] == 3) areas.ReadSELECTION(data, length, false);
  FSelections.emplace_back(data, data + length);
}

void TPane::Write(const TRecordSink& sink) const {
  // Without a split in either direction neither PANE nor SELECTION records are written.
  if (PaneType == ptNone || (SplitColX < 1 && SplitRowY < 1)) return;
  // The active pane follows from the split: rows only give 2 (bottom left), columns only 1 (top
  // right), both 0 (bottom right).
  uint8_t active = SplitColX < 1 ? 2 : SplitRowY == 0 ? 1 : SplitRowY < 0 ? 2 : 0;
  TRecordWriter w;
  w.U16(Clamp16(SplitColX, 65535));
  w.U16(Clamp16(SplitRowY, 65535));
  w.U16(Clamp16(TopRow, 65535));
  w.U16(Clamp16(LeftCol, 255));
  w.U8(active);
  w.U8(0);
  sink(BIFFRECID_PANE, w.Body);

  // Two splits make four panes, one split makes two. The records read are repeated only if their
  // number still fits; four records with just one split left are replaced by two new ones.
  size_t kept = SplitColX >= 1 && SplitRowY >= 1 ? 4 : 2;
  if (FSelections.size() == kept) {
    for (const auto& s : FSelections) sink(BIFFRECID_SELECTION, s);
    return;
  }
  if (kept == 4) {
    // New selections put the active cell at the start of each pane: with LeftCol 2 and TopRow 5,
    // pane 0 gets column 2, row 5, and pane 3 gets the sheet's first cell.
    sink(BIFFRECID_SELECTION, SelectionRecord(3, 0, 0));
    sink(BIFFRECID_SELECTION, SelectionRecord(2, 0, TopRow));
    sink(BIFFRECID_SELECTION, SelectionRecord(1, LeftCol, 0));
    sink(BIFFRECID_SELECTION, SelectionRecord(0, LeftCol, TopRow));
  } else if (SplitColX >= 1 && SplitRowY == 0) {
    // With columns split alone, the left pane is number 3 and the right one number 1.
    sink(BIFFRECID_SELECTION, SelectionRecord(3, 0, TopRow));
    sink(BIFFRECID_SELECTION, SelectionRecord(1, LeftCol, 0));
  } else {
    // With rows split alone, the upper pane is number 3 and the lower one, starting at TopRow,
    // number 2.
    sink(BIFFRECID_SELECTION, SelectionRecord(3, 0, 0));
    sink(BIFFRECID_SELECTION, SelectionRecord(2, 0, TopRow));
  }
}

}  // namespace xls
