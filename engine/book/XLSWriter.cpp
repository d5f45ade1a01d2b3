// Workbook writer: the BIFF5/BIFF8 record walk with its placeholders, the fixed
// BIFF4 sequence, the cell records of a sheet and the component's save.
#include "engine/book/XLSWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/core/BIFFRecs.h"
#include "engine/sheet/PrintSettings.h"
#include "engine/book/Sheet.h"
#include "engine/book/VersionConversion.h"
#include "engine/core/XLSEncryption.h"
#include "engine/book/XLSWorkbook.h"
#include "platform/win/CodePage.h"

namespace xls {

namespace {

constexpr uint16_t kInterfaceHdr = 0x00E1;
constexpr uint16_t kMMS = 0x00C1;
constexpr uint16_t kInterfaceEnd = 0x00E2;
constexpr uint16_t kObProj = 0x00D3;
constexpr uint16_t kFileSharing = 0x005B;
constexpr uint16_t kSCL = 0x00A0;
constexpr uint16_t kFeatHeadr = 0x0867;
constexpr uint16_t kCodePage = 0x0042;

// The six built-in styles on the default XFs 16..20 and 0.
constexpr uint8_t kDefaultStyles[6][4] = {{0x10, 0x80, 0x03, 0xFF}, {0x11, 0x80, 0x06, 0xFF},
                                          {0x12, 0x80, 0x04, 0xFF}, {0x13, 0x80, 0x07, 0xFF},
                                          {0x00, 0x80, 0x00, 0xFF}, {0x14, 0x80, 0x05, 0xFF}};

std::string WithRecordNumber(int number, const char* message) {
  char head[48];
  std::snprintf(head, sizeof head, "Error on writing record # %d\r", number);
  return head + std::string(message);
}

uint16_t BOFType(const uint8_t* data, size_t length) { return length >= 4 ? GetU16(data + 2) : 0x0010; }

// A BOF in the layout of the version written; a stored one of that layout stays.
std::vector<uint8_t> BOFFor(TExcelVersion version, const uint8_t* data, size_t length) {
  uint16_t type = BOFType(data, length);
  uint16_t vers = length >= 2 ? GetU16(data) : 0;
  if (version == xvExcel97) {
    if (length >= 16 && vers == 0x0600) return {data, data + length};
    TRecordWriter w;
    w.U16(0x0600);
    w.U16(type);
    w.U16(0x0DBB);
    w.U16(0x07CC);
    w.U32(0);
    w.U32(6);
    return w.Body;
  }
  if (length == 8 && vers == 0x0500) return {data, data + length};
  TRecordWriter w;
  w.U16(0x0500);
  w.U16(type);
  w.U16(0x0DBB);
  w.U16(0x07CC);
  return w.Body;
}

// The 8-bit text in the workbook's code page, cut to `max` bytes.
std::string Text8(const std::u16string& text, size_t max, unsigned codePage) {
  std::string s = win::WideToMultiByte(text, codePage);
  if (s.size() > max) s.resize(max);
  return s;
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A code outside the seven that a file gave is written back as it came.
uint8_t FileErrorCode(uint8_t internal, uint8_t otherCode, int row, int col) {
  if (internal == cevNone && otherCode != 0) return otherCode;
  if (internal < 1 || internal > 7) {
    char text[64];
    std::snprintf(text, sizeof text, "Invalid error value in cell %d:%d", row, col);
    throw EXLSError(text);
  }
  return ErrorValueToCode(internal);
}

// The drawing layer joins the model in steps: while a sheet or the component
// has no drawing of its own, the drawing records stay stored and are written
// as they stand; once it has one, these write it at its placeholder.
template <class Sheet>
void WriteSheetDrawing(Sheet& sheet, TXLSStream& stream) {
  if constexpr (requires { sheet.Drawing->WriteToStream(stream); }) {
    if (sheet.Drawing) sheet.Drawing->WriteToStream(stream);
  }
}

// Excel 5.0 notes: row, column, the length of the whole text and its first
// 2,048 characters in the code page; the rest in NOTE records of row 0xFFFF.
// The version conversion has made sure that nothing else is in the drawing.
void WriteSheetNotes5(TSheet& sheet, TXLSStream& stream, unsigned codePage) {
  if (!sheet.Drawing) return;
  constexpr size_t kPart = 2048;
  for (int i = 0; i < sheet.Drawing->GetShapeCount(); ++i) {
    TShape* s = sheet.Drawing->GetShape(i);
    if (!s->IsNote()) continue;
    const auto& note = static_cast<const TShapeOutsideMsoNote&>(*s->Object);
    if (!note.Placed) continue;
    std::string text = win::WideToMultiByte(note.Text, codePage);
    if (text.size() > 0xFFFF) text.resize(0xFFFF);
    size_t at = 0;
    do {
      const size_t n = std::min(kPart, text.size() - at);
      TRecordWriter w;
      w.U16(at == 0 ? static_cast<unsigned>(note.Row) : 0xFFFF);
      w.U16(at == 0 ? static_cast<unsigned>(note.Col) : 0);
      w.U16(static_cast<unsigned>(at == 0 ? text.size() : n));
      w.Bytes(text.data() + at, n);
      stream.WriteRecord(w.Body.data(), BIFFRECID_NOTE, static_cast<int32_t>(w.Body.size()));
      at += n;
    } while (at < text.size());
  }
}

template <class Sheet>
void MarkSheetPictures(Sheet& sheet) {
  if constexpr (requires { sheet.Drawing->MarkUsedPictures(); }) {
    if (sheet.Drawing) sheet.Drawing->MarkUsedPictures();
  }
}

// The sheet's parts (conditional formats, hyperlinks, validations, auto-filters)
// likewise: written from the model once the sheet holds them (as an object or
// through a pointer), stored records written as they stand before that.
template <class T>
auto& Part(T& part) {
  if constexpr (requires { *part; })
    return *part;
  else
    return part;
}

template <class Sheet>
void WriteSheetParts(Sheet& sheet, TXLSStream& stream, bool biff8) {
  if constexpr (requires { Part(sheet.ConditionalFormats).WriteCONDFMTs(stream); })
    Part(sheet.ConditionalFormats).WriteCONDFMTs(stream);
  if constexpr (requires { Part(sheet.Hyperlinks).WriteHLINKs(stream); })
    if (biff8) Part(sheet.Hyperlinks).WriteHLINKs(stream);
  if constexpr (requires { Part(sheet.Validations).WriteDVAL(stream); })
    Part(sheet.Validations).WriteDVAL(stream);
}

template <class Sheet>
void WriteSheetAutoFilter(Sheet& sheet, TXLSStream& stream) {
  if constexpr (requires { Part(sheet.AutoFilters).WriteAutoFilter(stream); })
    Part(sheet.AutoFilters).WriteAutoFilter(stream);
}

template <class Book>
void WriteDrawingGroup(Book& book, TXLSStream& stream) {
  if constexpr (requires { book.MSOPictures.HasData(); book.MSOPictures.WriteToStream(stream); }) {
    if (book.MSOPictures.HasData()) {
      stream.BeginSplitRecord(MaxRecordData8);
      book.MSOPictures.WriteToStream(stream);
      stream.EndSplitRecord();
    }
  }
}

// BIFF5 and BIFF4 sheets end at row 16383; cells past it would make a file
// other programs refuse, and leaving them out would lose them silently.
void CheckRowLimit(TXLSWorkbook& wb, TExcelVersion version) {
  if (version >= xvExcel97) return;
  constexpr int kLastRow = 16383;
  for (int i = 0; i < wb.Sheets.Count(); ++i) {
    TSheet& sheet = *wb.Sheets[i];
    int last = -1;
    sheet.Cells.ResetIterator();
    if (sheet.Cells.Next()) {
      sheet.Cells.CalcDimensions();
      last = sheet.Cells.LastRow;
    }
    for (int r = 0; r < sheet.Rows.Count(); ++r) last = std::max<int>(last, sheet.Rows.GetItem(r)->Row);
    if (last > kLastRow) {
      char text[160];
      std::snprintf(text, sizeof text, "Row %d of sheet %d is past the last row (16384) of an Excel %s file",
                    last + 1, i + 1, version == xvExcel50 ? "5.0" : "4.0");
      throw EXLSError(text);
    }
  }
}

// An Excel 97 cell holds at most this many characters of text.
constexpr size_t kMaxCellText8 = 32767;

// A cell text past what an Excel 97 file holds refuses the save, naming the
// cell, the text's length and the bound; nothing is cut. The record pass
// checks each cell as it comes (the file is only made once every record is
// written), so a save needs no pass of its own over the cells.
// The refusal passes the record pass's own failures (which name the record)
// as it stands.
struct ECellTextRefused : EXLSError {
  using EXLSError::EXLSError;
};

[[noreturn]] void RefuseCellText8(const TSheet& sheet, const TCell& c, size_t length) {
  try {
    RefuseSave(xvExcel97,
               "cell " + win::WideToMultiByte(sheet.GetName()) + "!" + ColRowToRefStr(c.Col(), c.Row(), false, false),
               "the text of " + std::to_string(length) + " characters is longer than the " +
                   std::to_string(kMaxCellText8) + " characters a cell holds");
  } catch (const EXLSError& e) {
    throw ECellTextRefused(e.what());
  }
}

// The check is inline: every text cell of a save passes it.
inline void CheckCellText8(const TSheet& sheet, const TCell& c, size_t length) {
  if (length > kMaxCellText8) [[unlikely]]
    RefuseCellText8(sheet, c, length);
}

// Texts the 8-bit records of Excel 5.0 and 4.0 hold only in part (a cell text
// of 255 characters at most, a user name of 31 or 111, a sheet name the code
// page can not hold) refuse the save rather than lose their end.
void CheckTextLimits(TXLSWorkbook& wb, TExcelVersion version) {
  if (version >= xvExcel97) return;  // cell texts: in the record pass (CheckCellText8)
  const unsigned codePage = wb.TextCodePage();
  const size_t nameMax = version == xvExcel50 ? 31 : 111;
  if (win::WideToMultiByte(wb.Records.UserName(codePage), codePage).size() > nameMax)
    RefuseSave(version, "the user name", "it is longer than the " + std::to_string(nameMax) + " characters the file holds");
  // Excel 5.0 sheet names are 8-bit text in the workbook's code page: a name
  // with characters it lacks would come out as another name, maybe that of
  // another sheet.
  if (version == xvExcel50)
    for (int i = 0; i < wb.Sheets.Count(); ++i) {
      const std::u16string& name = wb.Sheets[i]->GetName();
      if (win::MultiByteToWide(win::WideToMultiByte(name, codePage), codePage) != name)
        RefuseSave(version, "the name of sheet " + std::to_string(i + 1),
                   "it has characters that Excel 5.0 text in code page " + std::to_string(codePage) + " can not hold");
    }
  std::u16string text;
  for (int i = 0; i < wb.Sheets.Count(); ++i) {
    TSheet& sheet = *wb.Sheets[i];
    sheet.Cells.ResetIterator();
    while (TCell* c = sheet.Cells.Next()) {
      if (c->Kind() == ckString && static_cast<TStringCell*>(c)->Entry)
        sheet.SST().GetText(static_cast<TStringCell*>(c)->Entry, text);
      else if (c->Kind() == ckStringFormula)
        text = static_cast<TStringFormulaCell*>(c)->Result;
      else if (c->Kind() == ckArrayFormula)
        text = static_cast<TArrayFormulaCell*>(c)->Text;
      else
        continue;
      if (text.size() <= 255 / 2 || win::WideToMultiByte(text, codePage).size() <= 255) continue;
      RefuseSave(version,
                 "cell " + win::WideToMultiByte(sheet.GetName()) + "!" + ColRowToRefStr(c->Col(), c->Row(), false, false),
                 "the text is longer than the 255 characters a cell holds");
    }
  }
}

}  // namespace

// ---- TSheet: cell records --------------------------------------------------------

bool TSheet::TryRK(double x, uint32_t& rk) {
  for (int factor : {1, 100}) {
    double y = x * factor;
    uint64_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    uint32_t candidate;
    if ((bits & 0xFFFFFFFFu) == 0 && ((bits >> 32) & 3) == 0) {
      candidate = static_cast<uint32_t>(bits >> 32);
    } else if (y >= -536870912.0 && y <= 536870911.0 && static_cast<int32_t>(y) == y) {
      // A whole number of 30 bits (the conversion cuts a fraction off).
      candidate = (static_cast<uint32_t>(static_cast<int32_t>(y)) << 2) | 2;
    } else {
      continue;
    }
    if (factor == 100) candidate |= 1;
    // Only a value that reads back to the same bits: x * 100 / 100 is not always x.
    if (SameBits(DecodeRK(candidate), x)) {
      rk = candidate;
      return true;
    }
  }
  return false;
}

namespace {

// Cell records are many and small: they are made in a block of the sink's
// own and handed to the stream a block at a time, in their order.
class TCellRecordBlock {
public:
  explicit TCellRecordBlock(TXLSStream& stream) : FStream(stream) {}
  TCellRecordBlock(const TCellRecordBlock&) = delete;
  TCellRecordBlock& operator=(const TCellRecordBlock&) = delete;
  static constexpr size_t Capacity = 32768;
  // Room for n bytes (at most Capacity) after the records made so far; they
  // count once committed.
  uint8_t* Room(size_t n) {
    if (FUsed + n > Capacity) Flush();
    return FBytes + FUsed;
  }
  void Commit(size_t n) { FUsed += n; }
  // A record of the body given, as the stream's WriteRecord writes it.
  void Record(const void* body, uint16_t id, size_t length) {
    const auto len = static_cast<uint16_t>(length);
    if (size_t(len) + 4 > Capacity) {
      Flush();
      FStream.WriteRecord(body, id, len);
      return;
    }
    uint8_t* p = Room(size_t(len) + 4);
    PutU16(p, id);
    PutU16(p + 2, len);
    if (len) std::memcpy(p + 4, body, len);
    Commit(size_t(len) + 4);
  }
  void Flush() {
    if (FUsed) FStream.WriteRaw(FBytes, static_cast<int32_t>(FUsed));
    FUsed = 0;
  }

private:
  TXLSStream& FStream;
  size_t FUsed = 0;
  uint8_t FBytes[Capacity];
};

// The run of RK values of one row, written as RK or MULRK.
struct TRKRun {
  int Row = -1, FirstCol = 0, LastCol = -1;
  struct Entry {
    uint16_t XF;
    uint32_t RK;
  };
  // A row has 256 columns: a run has at most as many entries.
  std::array<Entry, 256> Entries;
  int Count = 0;

  bool Empty() const { return Count == 0; }
  void Add(int row, int col, uint16_t xf, uint32_t rk) {
    if (Count >= 256) throw EXLSError("RK Cache overflow");
    if (Count == 0) {
      Row = row;
      FirstCol = col;
    }
    LastCol = col;
    Entries[static_cast<size_t>(Count++)] = Entry{xf, rk};
  }
  void Flush(TCellRecordBlock& sink) {
    if (Count) Write(sink);
  }
  void Write(TCellRecordBlock& sink);
};

// One record, header first, made in place in the sink (nothing else goes
// into the sink until it is committed). N bytes of room, header included.
template <size_t N>
class TSmallRecord {
public:
  TSmallRecord(TCellRecordBlock& sink, uint16_t id) : FSink(sink), FBytes(sink.Room(N)), FEnd(FBytes + 4) {
    PutU16(FBytes, id);
  }
  void U16(unsigned v) {
    PutU16(FEnd, v);
    FEnd += 2;
  }
  void U32(uint32_t v) {
    PutU32(FEnd, v);
    FEnd += 4;
  }
  void Double(double v) {
    std::memcpy(FEnd, &v, 8);
    FEnd += 8;
  }
  void Head(int row, int col, int xf) {
    U16(static_cast<unsigned>(row));
    U16(static_cast<unsigned>(col));
    U16(static_cast<unsigned>(xf));
  }
  void Commit() {
    auto n = static_cast<size_t>(FEnd - FBytes);
    PutU16(FBytes + 2, static_cast<unsigned>(n - 4));
    FSink.Commit(n);
  }

private:
  static_assert(N <= TCellRecordBlock::Capacity);
  TCellRecordBlock& FSink;
  uint8_t* FBytes;
  uint8_t* FEnd;
};

void TRKRun::Write(TCellRecordBlock& sink) {
  if (Count == 1) {
    TSmallRecord<14> r(sink, BIFFRECID_RK_3);
    r.Head(Row, FirstCol, Entries[0].XF);
    r.U32(Entries[0].RK);
    r.Commit();
  } else {
    TSmallRecord<4 + 4 + 6 * 256 + 2> r(sink, BIFFRECID_MULRK);
    r.U16(static_cast<unsigned>(Row));
    r.U16(static_cast<unsigned>(FirstCol));
    for (int i = 0; i < Count; ++i) {
      r.U16(Entries[static_cast<size_t>(i)].XF);
      r.U32(Entries[static_cast<size_t>(i)].RK);
    }
    r.U16(static_cast<unsigned>(LastCol));
    r.Commit();
  }
  Count = 0;
}

// TryRK of an integer cell's value, its common cases without the general
// steps: the value as a double whose low 32 bits are zero takes the first
// form (its high 32 bits), else one of 30 bits the integer form; all others
// go to TryRK. Both forms read back as the value.
bool IntegerRK(int32_t v, uint32_t& rk) {
  const double x = v;
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  if ((bits & 0xFFFFFFFFu) == 0 && ((bits >> 32) & 3) == 0) {
    rk = static_cast<uint32_t>(bits >> 32);
    return true;
  }
  if (v >= -536870912 && v <= 536870911) {
    rk = (static_cast<uint32_t>(v) << 2) | 2;
    return true;
  }
  return TSheet::TryRK(x, rk);
}

void CellHead(TRecordWriter& w, int row, int col, int xf) {
  w.U16(static_cast<unsigned>(row));
  w.U16(static_cast<unsigned>(col));
  w.U16(static_cast<unsigned>(xf));
}

}  // namespace

void TSheet::WriteCells(TXLSStream& stream, TExcelVersion version, const std::function<void()>& progressStep) {
  // One buffer serves every record of the sheet.
  TRecordWriter w;
  // Every record of the cells goes through out, which is flushed at the end.
  auto out = std::make_unique<TCellRecordBlock>(stream);
  auto emit = [&](uint16_t id) { out->Record(w.Body.data(), id, w.Body.size()); };
  auto sink = [&](uint16_t id, const std::vector<uint8_t>& body) { out->Record(body.data(), id, body.size()); };
  const bool biff8 = version == xvExcel97;
  // Multiple-cell records and the BIFF8 formula layout exist from BIFF5 on.
  const bool biff5up = version >= xvExcel50;
  const size_t maxRecord = biff8 ? MaxRecordData8 : MaxRecordData5;
  const unsigned codePage = Workbook()->TextCodePage();
  TRKRun run;
  int visited = 0;
  const bool progress = static_cast<bool>(progressStep);
  auto fileXF = [this](const TCell& c) { return c.FormatIndex() < 0 ? 15 : FileXF(c); };
  auto label = [&](int row, int col, int xf, const std::u16string& text) {
    std::string bytes = Text8(text, 255, codePage);
    w.Body.clear();
    CellHead(w, row, col, xf);
    w.U16(static_cast<unsigned>(bytes.size()));
    w.Bytes(bytes.data(), bytes.size());
    emit(BIFFRECID_LABEL);
  };
  auto boolErr = [&](int row, int col, int xf, uint8_t value, uint8_t isError) {
    w.Body.clear();
    CellHead(w, row, col, xf);
    w.U8(value);
    w.U8(isError);
    emit(BIFFRECID_BOOLERR);
  };
  auto number = [&](int row, int col, int xf, double v) {
    TSmallRecord<18> r(*out, BIFFRECID_NUMBER);
    r.Head(row, col, xf);
    r.Double(v);
    r.Commit();
  };
  try {
    // Row by row, straight from the storage: the cells' order is that of
    // the storage's walk (Next), without its cursor kept for every cell.
    Cells.VisitRows([&](const int row, const auto& cells) {
      // The numbers of the row before are written out before this row's first.
      run.Flush(*out);
      const size_t count = cells.size();
      for (size_t i = 0; i < count; ++i) {
        TCell* cell = cells[i];
        ++visited;
        const int col = cell->Col(), xf = fileXF(*cell);
        const TCellKind kind = cell->Kind();
        const bool numeric = kind == ckInteger || kind == ckFloat;
        if (!numeric) run.Flush(*out);
        switch (kind) {
          case ckBlank: {
            std::vector<uint16_t> xfs{static_cast<uint16_t>(xf)};
            int last = col;
            // The blank cells that follow it column by column join it in one
            // MULBLANK; column 255 never joins a run.
            if (biff5up)
              for (; i + 1 < count && last + 1 < MaxColumn; ++i) {
                TCell* next = cells[i + 1];
                if (next->Col() != last + 1 || next->Kind() != ckBlank) break;
                ++visited;
                last = next->Col();
                xfs.push_back(static_cast<uint16_t>(fileXF(*next)));
              }
            w.Body.clear();
            if (xfs.size() == 1) {
              CellHead(w, row, col, xf);
              emit(BIFFRECID_BLANK);
            } else {
              w.U16(static_cast<unsigned>(row));
              w.U16(static_cast<unsigned>(col));
              for (uint16_t x : xfs) w.U16(x);
              w.U16(static_cast<unsigned>(last));
              emit(BIFFRECID_MULBLANK);
            }
            break;
          }
          case ckInteger:
          case ckFloat: {
            double v = kind == ckInteger ? static_cast<TIntegerCell*>(cell)->Value : static_cast<TFloatCell*>(cell)->Value;
            uint32_t rk;
            const bool rkFits = kind == ckInteger ? IntegerRK(static_cast<TIntegerCell*>(cell)->Value, rk) : TryRK(v, rk);
            // A number after a gap in the run goes out on its own as NUMBER.
            if (rkFits && (run.Empty() || (biff5up && col == run.LastCol + 1))) {
              run.Add(row, col, static_cast<uint16_t>(xf), rk);
              if (!biff5up) run.Flush(*out);
            } else {
              run.Flush(*out);
              number(row, col, xf, v);
            }
            break;
          }
          case ckString: {
            auto* s = static_cast<TStringCell*>(cell);
            if (biff8) {
              if (s->Entry) CheckCellText8(*this, *cell, s->Entry->CharCount);
              TSmallRecord<14> r(*out, BIFFRECID_LABELSST);
              r.Head(row, col, xf);
              r.U32(s->Entry ? s->Entry->Index : 0);
              r.Commit();
            } else {
              label(row, col, xf, s->Entry ? SST().GetText(s->Entry) : std::u16string());
            }
            break;
          }
          case ckBoolean:
            boolErr(row, col, xf, static_cast<TBooleanCell*>(cell)->Value ? 1 : 0, 0);
            break;
          case ckError:
            boolErr(row, col, xf, FileErrorCode(static_cast<TErrorCell*>(cell)->Value, static_cast<TErrorCell*>(cell)->OtherCode, row, col), 1);
            break;
          default: {
            auto* f = static_cast<TFormulaCell*>(cell);
            if (biff8 && kind == ckStringFormula)
              CheckCellText8(*this, *cell, static_cast<TStringFormulaCell*>(f)->Result.size());
            else if (biff8 && kind == ckArrayFormula)
              CheckCellText8(*this, *cell, static_cast<TArrayFormulaCell*>(f)->Text.size());
            if (version < xvExcel40) {
              // Older formulas have token layouts of their own; the cached result is what a reader can use.
              switch (kind) {
                case ckNumberFormula: number(row, col, xf, static_cast<TNumberFormulaCell*>(f)->Result); break;
                case ckStringFormula: label(row, col, xf, static_cast<TStringFormulaCell*>(f)->Result); break;
                case ckBooleanFormula: boolErr(row, col, xf, static_cast<TBooleanFormulaCell*>(f)->Result ? 1 : 0, 0); break;
                case ckErrorFormula:
                  boolErr(row, col, xf, FileErrorCode(static_cast<TErrorFormulaCell*>(f)->Result, static_cast<TErrorFormulaCell*>(f)->OtherCode, row, col), 1);
                  break;
                default: {
                  const auto* a = static_cast<TArrayFormulaCell*>(f);
                  const auto& r = a->Result;
                  double v;
                  std::memcpy(&v, r.data(), 8);
                  if (r[6] != 0xFF || r[7] != 0xFF)
                    number(row, col, xf, v);
                  else if (r[0] == 1 || r[0] == 2)
                    boolErr(row, col, xf, r[2], r[0] == 2 ? 1 : 0);
                  else
                    label(row, col, xf, r[0] == 0 ? a->Text : std::u16string());
                }
              }
              break;
            }
            if (22 + f->Data.size() > maxRecord) throw EXLSError("Formula is too long to be written");
            w.Body.clear();
            CellHead(w, row, col, xf);
            uint8_t result[8] = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
            std::u16string text;
            bool stringRecord = false;  // the text result follows in a STRING record
            switch (kind) {
              case ckNumberFormula: {
                double v = static_cast<TNumberFormulaCell*>(f)->Result;
                std::memcpy(result, &v, 8);
                break;
              }
              case ckStringFormula:
                text = static_cast<TStringFormulaCell*>(f)->Result;
                result[0] = text.empty() ? 3 : 0;
                stringRecord = true;
                break;
              case ckBooleanFormula:
                result[0] = 1;
                result[2] = static_cast<TBooleanFormulaCell*>(f)->Result ? 1 : 0;
                break;
              case ckErrorFormula:
                result[0] = 2;
                result[2] = FileErrorCode(static_cast<TErrorFormulaCell*>(f)->Result, static_cast<TErrorFormulaCell*>(f)->OtherCode, row, col);
                break;
              default: {
                const auto* a = static_cast<TArrayFormulaCell*>(f);
                std::memcpy(result, a->Result.data(), 8);
                // A text result goes into the STRING record after the formula's
                // (an empty one, as for string formulas, into the result type).
                if (result[0] == 0 && result[6] == 0xFF && result[7] == 0xFF) {
                  text = a->Text;
                  if (text.empty() && biff8) result[0] = 3;
                  stringRecord = true;
                }
                break;
              }
            }
            w.Bytes(result, 8);
            w.U16(RecalcFormulas ? 2 : 0);
            // Excel 4.0 formulas (and arrays) lack the 4 bytes before the tokens' size.
            if (biff5up) w.U32(0);
            w.U16(f->TokenLength);
            w.Bytes(f->Data.data(), f->Data.size());
            emit(biff5up ? BIFFRECID_FORMULA_2 : BIFFRECID_FORMULA_4);
            if (kind == ckArrayFormula) {
              auto* a = static_cast<TArrayFormulaCell*>(f);
              if (a->Continuation == 0 && biff5up) {
                sink(BIFFRECID_ARRAY, a->ArrayData);
              } else if (a->Continuation == 0 && a->ArrayData.size() >= 14) {
                std::vector<uint8_t> body(a->ArrayData.begin(), a->ArrayData.begin() + 8);
                body.insert(body.end(), a->ArrayData.begin() + 12, a->ArrayData.end());
                sink(BIFFRECID_ARRAY, body);
              }
            }
            if (f->Table) sink(BIFFRECID_TABLE, *f->Table);
            if (stringRecord) {
              TRecordWriter s;
              if (biff8) {
                if (!text.empty()) {
                  // What one record does not hold goes on in CONTINUE records,
                  // each starting with the option byte of its characters.
                  if (text.size() > 0xFFFF) throw EXLSError("String is longer than 65535 characters");
                  size_t part = PieceLength(text, 0, (maxRecord - 3) / 2);
                  s.U16(static_cast<unsigned>(text.size()));
                  std::string body = WideStrToBIFF8Str(text.substr(0, part));
                  s.Bytes(body.data(), body.size());
                  sink(BIFFRECID_STRING, s.Body);
                  for (size_t at = part; at < text.size(); at += part) {
                    part = PieceLength(text, at, (maxRecord - 1) / 2);
                    s.Body.clear();
                    body = WideStrToBIFF8Str(text.substr(at, part));
                    s.Bytes(body.data(), body.size());
                    sink(BIFFRECID_CONTINUE, s.Body);
                  }
                }
              } else {
                std::string bytes = Text8(text, 255, codePage);
                s.U16(static_cast<unsigned>(bytes.size()));
                s.Bytes(bytes.data(), bytes.size());
                sink(BIFFRECID_STRING, s.Body);
              }
            }
          }
        }
        if (progress && visited % 100 == 0) progressStep();
      }
    });
    // The storage's cursor stands where a whole walk leaves it.
    Cells.SeekIterator(0, MaxRow + 1);
    run.Flush(*out);
    out->Flush();
  } catch (const ECellTextRefused& e) {
    throw EXLSError(e.what());
  } catch (const std::bad_alloc&) {
    throw;  // out of memory stays what it is
  } catch (const std::exception& e) {
    throw EXLSError(WithRecordNumber(visited, e.what()));
  }
}

void TSheet::WriteMergedCells(TXLSStream& stream) {
  // As many areas as the version's largest record holds (1027 in BIFF8, 259 before).
  const int perRecord = (Workbook()->MaxRecordSize() - 2) / 8;
  for (int start = 0; start < MergedCells.Count(); start += perRecord) {
    int n = std::min(perRecord, MergedCells.Count() - start);
    TRecordWriter w;
    w.U16(static_cast<unsigned>(n));
    for (int i = start; i < start + n; ++i) {
      const TCellArea& a = *MergedCells.GetItem(i);
      w.U16(static_cast<unsigned>(a.Row1));
      w.U16(static_cast<unsigned>(a.Row2));
      w.U16(static_cast<unsigned>(a.Col1));
      w.U16(static_cast<unsigned>(a.Col2));
    }
    stream.WriteRecord(w.Body.data(), BIFFRECID_MERGEDCELLS, static_cast<int32_t>(w.Body.size()));
  }
}

// ---- TXLSWriter -------------------------------------------------------------------

TXLSWriter::TXLSWriter(TXLSWorkbook* workbook)
    : FWorkbook(workbook), FStream(&workbook->VBA),
      FSink([this](uint16_t id, const std::vector<uint8_t>& body) { Rec(id, body); }), FVersion(workbook->Version()) {}

void TXLSWriter::Rec(uint16_t recId, const void* data, size_t length) {
  if (length > static_cast<size_t>(MaxRecordData8)) throw EXLSError("[int] Record too long to be written");
  FStream.WriteRecord(data, recId, static_cast<int32_t>(length));
}

void TXLSWriter::WordRec(uint16_t recId, uint16_t value) { FStream.WriteWordRecord(recId, value); }

void TXLSWriter::ProgressStep() {
  if (!FWorkbook->OnProgress || ProgressTotal <= 0) return;
  int before = static_cast<int>(std::lround(FProgressCount * 100.0 / ProgressTotal));
  FProgressCount += 100;
  int now = static_cast<int>(std::lround(FProgressCount * 100.0 / ProgressTotal));
  if (now != before) FWorkbook->OnProgress(FWorkbook, now);
}

void TXLSWriter::BuildSheetList() {
  FSheetList.clear();
  TXLSWorkbook& wb = *FWorkbook;
  const size_t charts = static_cast<size_t>(wb.ChartSheets.Count());
  FChartWritten.assign(charts, false);
  std::vector<bool> listed(charts, false);
  auto listCharts = [&](bool all, int position) {
    for (size_t c = 0; c < charts; ++c) {
      const TSheetChart& chart = wb.ChartSheets.GetItem(static_cast<int>(c));
      if (listed[c] || (!all && chart.SheetIndex > position)) continue;
      listed[c] = true;
      TBoundsheetData d;
      d.Type = 1;
      d.Index = static_cast<int>(c);
      d.Name = chart.Name;
      // A hidden chart sheet read from a file stays hidden.
      d.Visibility = chart.Visibility;
      FSheetList.push_back(d);
    }
  };
  // A window whose selected or first tab is past the sheets (sheets deleted
  // since the load) shows the first sheet.
  const size_t tabs = static_cast<size_t>(wb.Sheets.Count() + wb.ChartSheets.Count());
  if (wb.Workbook.SelectedTab() >= tabs) wb.Workbook.SetSelectedTab(0);
  if (wb.Workbook.FirstVisibleTab() >= tabs) wb.Workbook.SetFirstVisibleTab(0);
  for (int i = 0; i < wb.Sheets.Count(); ++i) {
    TSheet& sheet = *wb.Sheets[i];
    listCharts(false, sheet.Position);
    // The selected tab counts every sheet of the file, chart sheets too.
    int tab = static_cast<int>(FSheetList.size());
    if (TRecordBlock* w2 = sheet.Records.Window2()) {
      uint16_t bits = w2->GetWord(0);
      if (sheet.Pane.PaneType == ptFrozen) bits |= 0x0108;
      if (tab == wb.Workbook.SelectedTab())
        bits |= 0x0200;
      else
        bits &= ~0x0200;
      w2->SetWord(0, bits);
    }
    TBoundsheetData d;
    d.Type = sheet.Kind == 1 ? 2 : sheet.Kind == 2 ? 3 : 0;
    d.Index = i;
    d.Name = sheet.GetName();
    d.Visibility = sheet.Hidden;
    FSheetList.push_back(d);
  }
  listCharts(true, 0);
}

void TXLSWriter::WriteBoundsheets() {
  static const uint8_t typeByte[] = {0x00, 0x02, 0x06, 0x01};
  for (TBoundsheetData& d : FSheetList) {
    TRecordWriter w;
    w.U32(0);
    w.U16(static_cast<unsigned>(d.Visibility & 3) | (typeByte[d.Type & 3] << 8));
    if (FVersion == xvExcel97) {
      std::u16string name = d.Name.substr(0, 255);
      w.U8(static_cast<unsigned>(name.size()));
      std::string body = WideStrToBIFF8Str(name);
      w.Bytes(body.data(), body.size());
    } else {
      std::string name = Text8(d.Name, 255, FWorkbook->TextCodePage());
      w.U8(static_cast<unsigned>(name.size()));
      w.Bytes(name.data(), name.size());
    }
    d.OffsetPos = FStream.GetPos() + 4;
    Rec(BIFFRECID_BOUNDSHEET, w.Body);
  }
}

void TXLSWriter::PatchOffset(int listIndex) {
  TBoundsheetData& d = FSheetList[static_cast<size_t>(listIndex)];
  if (d.OffsetPos < 0) return;
  int32_t pos = FStream.GetPos();
  FStream.Seek(d.OffsetPos, 0);
  FStream.WriteDWord(static_cast<uint32_t>(pos));
  FStream.Seek(0, 2);
}

void TXLSWriter::WriteFormatRecords() {
  TXLSWorkbook& wb = *FWorkbook;
  wb.Fonts.WriteFONTs(FSink, FVersion, wb.TextCodePage());
  wb.Formats.WriteFORMATs(FSink, FVersion, wb.TextCodePage());
  wb.Formats.WriteXFs(FSink, FVersion);
  if (FVersion >= xvExcel50 || wb.DefaultFormatsInUse) {
    if (wb.DefaultFormatsInUse) {
      for (const auto& s : kDefaultStyles) Rec(BIFFRECID_STYLE, s, 4);
    } else {
      for (const auto& s : wb.Styles) Rec(BIFFRECID_STYLE, s);
    }
  }
  if (FVersion < xvExcel50) return;
  const TPalette& pal = wb.Palette;
  bool custom = !std::equal(pal.begin() + 8, pal.begin() + 64, DefaultPalette.begin() + 8);
  if (FVersion == xvExcel50 || custom) {
    TRecordWriter w;
    w.U16(56);
    for (int i = 8; i < 64; ++i) w.U32(pal[static_cast<size_t>(i)]);
    Rec(BIFFRECID_PALETTE, w.Body);
  }
}

void TXLSWriter::WriteGlobals() {
  TXLSWorkbook& wb = *FWorkbook;
  TRecordStorageGlobals& recs = wb.Records;
  if (recs.Count() == 0) recs.CopyDefaults();
  const bool hasInterface = recs.FindRec(kInterfaceHdr) >= 0;
  // A project with modules needs OBPROJ, or the other programs ignore its macros.
  const bool addObProj = wb.PreserveMacros && wb.VBA.ModuleCount() > 0 && recs.FindRec(kObProj) < 0;
  for (int i = 0; i < recs.Count(); ++i) {
    const TRecordBlock* r = recs.GetRec(i);
    if (!r) continue;
    try {
      const uint16_t id = r->RecID();
      switch (id) {
        case BIFFRECID_WRITEACCESS: {
          if (FVersion == xvExcel97 && !FConversion) {
            recs.WriteRec(i, FStream);
          } else if (FVersion == xvExcel97) {
            // The 8-bit name of an older file in the layout of Excel 97.
            std::u16string name = recs.UserName(wb.TextCodePage()).substr(0, 54);
            TRecordWriter w;
            w.U16(static_cast<unsigned>(name.size()));
            std::string body = WideStrToBIFF8Str(name);
            w.Bytes(body.data(), body.size());
            w.Body.resize(112, 0x20);
            Rec(id, w.Body);
          } else {
            std::string name = Text8(recs.UserName(wb.TextCodePage()), 31, wb.TextCodePage());
            std::vector<uint8_t> body(32, 0x20);
            body[0] = static_cast<uint8_t>(name.size());
            std::memcpy(body.data() + 1, name.data(), name.size());
            Rec(id, body);
          }
          const std::vector<uint8_t>& share = wb.GetFileSharing();
          if (share.size() >= 2) Rec(kFileSharing, share);
          break;
        }
        case kObProj:
          if (wb.PreserveMacros) EmptyRec(kObProj);
          break;
        case BIFFRECID_TABID:
          // Regenerated: the sheets of the file may have changed since it was read.
          if (FVersion == xvExcel97) {
            TRecordWriter w;
            for (size_t k = 0; k < FSheetList.size(); ++k) w.U16(static_cast<unsigned>(k + 1));
            Rec(id, w.Body);
          }
          if (addObProj) EmptyRec(kObProj);
          break;
        case kCodePage:
          // BIFF8 text is UTF-16 (1200); 8-bit text of a BIFF5 file is in the
          // workbook's code page, never UTF-16.
          if (FVersion == xvExcel97)
            WordRec(id, 1200);
          else if (CodePageOfRecord(r->GetWord(0)) != wb.TextCodePage())
            WordRec(id, static_cast<uint16_t>(wb.TextCodePage()));
          else
            recs.WriteRec(i, FStream);
          break;
        case BIFFRECID_BOF: {
          Rec(id, BOFFor(FVersion, r->Data(), r->Length()));
          if (BOFType(r->Data(), r->Length()) == 0x0005 && !wb.Password.empty()) {
            FStream.WriteFilePass(wb.Password);
            if (!hasInterface) {
              WordRec(kInterfaceHdr, 1200);
              WordRec(kMMS, 0);
              EmptyRec(kInterfaceEnd);
            }
          }
          break;
        }
        case BIFFRECID_PALETTE:
          // Written from the working palette with the formats.
          break;
        case BIFFRECID_STYLE:
          if (FConversion)
            Rec(id, StyleInLayout(r->Data(), r->Length(), FConversion->From(), FVersion, wb.TextCodePage()));
          else
            recs.WriteRec(i, FStream);
          break;
        case TRecordStorageGlobals::PlaceholderFormats:
          WriteFormatRecords();
          break;
        case TRecordStorageGlobals::PlaceholderSheets:
          WriteBoundsheets();
          break;
        case TRecordStorageGlobals::PlaceholderNames:
          // Link tables first: the names' formulas refer to their EXTERNSHEET.
          if (FConversion) {
            FConversion->WriteNames(FSink);
          } else if (FVersion == xvExcel97) {
            TFormulaHandler& h = *wb.FormulaHandler();
            h.ExternalNames().SetSheetCount(static_cast<int>(FSheetList.size()));
            h.ExternalNames().WriteRecords(FStream);
            h.InternalNames().WriteRecords(FStream);
          }
          break;
        case TRecordStorageGlobals::PlaceholderDrawingGroup:
          if (FVersion == xvExcel97) WriteDrawingGroup(wb, FStream);
          break;
        case TRecordStorageGlobals::PlaceholderSST:
          if (FVersion == xvExcel97) wb.Sheets.WriteSST(FStream);
          break;
        default:
          if (id >= 0x8000 || (FConversion && FConversion->SkipGlobalsRecord(id))) break;
          recs.WriteRec(i, FStream);
      }
    } catch (const std::bad_alloc&) {
      throw;  // out of memory stays what it is
    } catch (const std::exception& e) {
      throw EXLSError(WithRecordNumber(i, e.what()));
    }
  }
}

void TXLSWriter::WriteDimensions(TSheet& sheet, uint16_t recId) {
  const TRecordBlock* r = sheet.Records.Dimensions();
  uint32_t r1 = 0, r2 = 0, c1 = 0, c2 = 0;
  if (r && r->Length() >= 14) {
    r1 = GetU32(r->Data());
    r2 = GetU32(r->Data() + 4);
    c1 = GetU16(r->Data() + 8);
    c2 = GetU16(r->Data() + 10);
  }
  if (FVersion == xvExcel97 && recId == BIFFRECID_DIMENSIONS) {
    TRecordWriter w;
    w.U32(r1);
    w.U32(r2);
    w.U16(c1);
    w.U16(c2);
    w.U16(0);
    Rec(recId, w.Body);
    return;
  }
  TRecordWriter w;
  w.U16(std::min<uint32_t>(r1, 0xFFFF));
  w.U16(std::min<uint32_t>(r2, 0xFFFF));
  w.U16(c1);
  w.U16(c2);
  w.U16(0);
  Rec(BIFFRECID_DIMENSIONS, w.Body);
}

void TXLSWriter::WriteWindow2(TSheet& sheet, const uint8_t* data, size_t length) {
  // BIFF5 knows the first 10 bytes; the magnification goes into SCL.
  size_t keep = FVersion == xvExcel97 ? length : std::min<size_t>(length, 10);
  Rec(BIFFRECID_WINDOW2, data, keep);
  uint16_t zoom = sheet.Zoom();
  if (zoom != 0 && zoom != 100) {
    TRecordWriter w;
    w.U16(zoom);
    w.U16(100);
    Rec(kSCL, w.Body);
  }
}

void TXLSWriter::WriteChartSheet(int listIndex) {
  const TBoundsheetData& d = FSheetList[static_cast<size_t>(listIndex)];
  FChartWritten[static_cast<size_t>(d.Index)] = true;
  PatchOffset(listIndex);
  FWorkbook->ChartSheets.WriteChartSheet(d.Index, FStream);
}

void TXLSWriter::WriteWorksheet(int index) {
  TXLSWorkbook& wb = *FWorkbook;
  TSheet& sheet = *wb.Sheets[index];
  const bool biff8 = FVersion == xvExcel97;
  // The file's protection stays as it was: other programs write the protection
  // feature header for unprotected sheets too. A set other than the full one,
  // changed since the load (or given to a new sheet), protects the sheet.
  if (sheet.SheetProtection != sheet.FileSheetProtection && sheet.SheetProtection != AllSheetProtections)
    sheet.Records.SetProtect(1);
  sheet.UpdateDimensions();
  if (!sheet.Loaded) {
    sheet.Records.CopyDefaults();
    sheet.Loaded = 1;
  }
  // The chart sheets listed before this worksheet come first, so that the
  // substreams follow the order of the sheet list.
  int listIndex = -1;
  for (size_t k = 0; k < FSheetList.size(); ++k)
    if (FSheetList[k].Type != 1 && FSheetList[k].Index == index) listIndex = static_cast<int>(k);
  for (int k = 0; k < listIndex; ++k) {
    const TBoundsheetData& d = FSheetList[static_cast<size_t>(k)];
    if (d.Type == 1 && !FChartWritten[static_cast<size_t>(d.Index)]) WriteChartSheet(k);
  }
  if (listIndex >= 0) PatchOffset(listIndex);

  TRecordStorageSheet& recs = sheet.Records;
  for (int i = 0; i < recs.Count(); ++i) {
    const TRecordBlock* r = recs.GetRec(i);
    if (!r) continue;
    const uint16_t id = r->RecID();
    switch (id) {
      case BIFFRECID_BOF:
        Rec(id, BOFFor(FVersion, r->Data(), r->Length()));
        break;
      case BIFFRECID_SELECTION:
        // The pane writes the selections of its parts; a pane without a split writes none.
        if (sheet.Pane.PaneType == ptNone || (sheet.Pane.SplitColX < 1 && sheet.Pane.SplitRowY < 1))
          recs.WriteRec(i, FStream);
        break;
      case BIFFRECID_DEFCOLWIDTH:
        if (FConversion) FConversion->WriteSheetLinks(FSink);
        recs.WriteRec(i, FStream);
        WriteSheetAutoFilter(sheet, FStream);
        break;
      case BIFFRECID_WINDOW2:
        WriteWindow2(sheet, r->Data(), r->Length());
        break;
      case BIFFRECID_DIMENSIONS:
        WriteDimensions(sheet, id);
        break;
      case TRecordStorageSheet::PlaceholderPageBreaks:
        if (FConversion) FConversion->WritePagebreaks(sheet.PrintSettings, FSink);
        else sheet.PrintSettings.WritePagebreaks(FSink, FVersion);
        break;
      case TRecordStorageSheet::PlaceholderHeaderFooter:
        sheet.PrintSettings.WriteHeaderFooter(FSink, FVersion, wb.TextCodePage());
        break;
      case TRecordStorageSheet::PlaceholderMargins:
        sheet.PrintSettings.WriteMargins(FSink);
        break;
      case TRecordStorageSheet::PlaceholderColInfo:
        sheet.Columns.WriteCOLINFO(FSink);
        break;
      case TRecordStorageSheet::PlaceholderCells:
        sheet.Rows.WriteROWs(FSink);
        sheet.WriteCells(FStream, FVersion, [this] { ProgressStep(); });
        break;
      case TRecordStorageSheet::PlaceholderObjects:
        if (biff8)
          WriteSheetDrawing(sheet, FStream);
        else
          WriteSheetNotes5(sheet, FStream, wb.TextCodePage());
        sheet.Pane.Write(FSink);
        // Merged cells are read from BIFF5 files too (other programs write them there).
        sheet.WriteMergedCells(FStream);
        WriteSheetParts(sheet, FStream, biff8);
        if (biff8) {
          if (sheet.SheetProtection != AllSheetProtections) {
            TRecordWriter w;
            w.U16(kFeatHeadr);
            w.U16(0);
            for (int k = 0; k < 8; ++k) w.U8(0);
            w.U16(2);
            w.U8(1);
            w.U32(0xFFFFFFFF);
            // The protection flags are 32 bits wide; the upper half stays 0.
            w.U32(sheet.SheetProtection & AllSheetProtections);
            Rec(kFeatHeadr, w.Body);
          }
        }
        break;
      case TRecordStorageSheet::KeptSubstreamRecord:
        if (r->Length() >= 2) Rec(GetU16(r->Data()), r->Data() + 2, r->Length() - 2u);
        break;
      default:
        if (id >= 0x8000 || (FConversion && FConversion->SkipSheetRecord(id))) break;
        recs.WriteRec(i, FStream);
    }
  }
}

// About the bytes of the record stream, to make room for them at once: a
// dozen per position of each sheet's used area and two dozen per shared
// string, at most 64 MiB (a sparse sheet's area says little of its cells).
size_t TXLSWriter::EstimatedStreamSize() const {
  TXLSWorkbook& wb = *FWorkbook;
  size_t bytes = size_t(64) << 10;
  for (int s = 0; s < wb.Sheets.Count(); ++s) {
    TCellStorage& cells = wb.Sheets[s]->Cells;
    cells.CalcDimensions();
    bytes += size_t(cells.LastRow - cells.FirstRow + 1) * size_t(cells.LastCol - cells.FirstCol + 1) * 12;
  }
  bytes += size_t(wb.Sheets.SST.Count()) * 24;
  return std::min(bytes, size_t(64) << 20);
}

void TXLSWriter::WriteBIFF58(vcl::TStream* target) {
  TXLSWorkbook& wb = *FWorkbook;
  CheckWritePassword(FVersion, wb.Password);
  CheckRowLimit(wb, FVersion);
  CheckTextLimits(wb, FVersion);
  // Formulas stored in another version's layout are converted before anything
  // is written; what the target version can not hold refuses the save.
  std::unique_ptr<TVersionConversion> conversion;
  TExcelVersion layout = wb.FormulaHandler()->Version();
  if (layout <= xvExcelUnknown) layout = xvExcel97;
  if (layout == FVersion && FVersion == xvExcel50)
    for (int i = 0; i < wb.Sheets.Count(); ++i) CheckExcel5Drawing(*wb.Sheets[i], wb.TextCodePage());
  if (layout != FVersion) {
    conversion = std::make_unique<TVersionConversion>(wb, layout, FVersion);
    conversion->Prepare();
    conversion->SwapCells();
    FConversion = conversion.get();
  }
  struct TSwapBack {
    TVersionConversion* C;
    ~TSwapBack() {
      if (C) C->SwapCells();
    }
  } swapBack{conversion.get()};
  try {
    BuildSheetList();
    FStream.SetExtraObjects(&wb.ExtraObjects);
    FStream.SetTargetStream(target);
    FStream.SetPreserveMacros(wb.PreserveMacros);
    FStream.OpenWrite(wb.Filename, FVersion);
    FStream.ReserveWrite(EstimatedStreamSize());
    WriteGlobals();
    for (FSheetIndex = 0; FSheetIndex < wb.Sheets.Count(); ++FSheetIndex) WriteWorksheet(FSheetIndex);
    for (size_t k = 0; k < FSheetList.size(); ++k)
      if (FSheetList[k].Type == 1 && !FChartWritten[static_cast<size_t>(FSheetList[k].Index)])
        WriteChartSheet(static_cast<int>(k));
    if (!wb.Password.empty()) FStream.EncryptStream();
    if (FStream.PreserveMacros()) FStream.WriteVBAStorage();
    FStream.Close();
  } catch (...) {
    FStream.Abandon();
    FSheetList.clear();
    throw;
  }
  FSheetList.clear();
}

void TXLSWriter::WriteBIFF4(vcl::TStream* target) {
  TXLSWorkbook& wb = *FWorkbook;
  CheckWritePassword(FVersion, wb.Password);
  if (FVersion < xvExcel40) throw EXLSError("Can not write Excel 2.1/3.0 files");
  // A BIFF4 worksheet file holds one sheet; writing only the first would lose the others.
  if (wb.Sheets.Count() != 1) throw EXLSError("An Excel 4.0 file holds exactly one sheet");
  CheckRowLimit(wb, FVersion);
  CheckTextLimits(wb, FVersion);
  CheckExcel4Parts(wb);
  // Formulas and names stored in another layout are converted first; what
  // Excel 4.0 can not hold refuses the save before anything is written.
  std::unique_ptr<TVersionConversion> conversion;
  TExcelVersion layout = wb.FormulaHandler()->Version();
  if (layout <= xvExcelUnknown) layout = xvExcel97;
  if (layout != xvExcel40) {
    conversion = std::make_unique<TVersionConversion>(wb, layout, xvExcel40);
    conversion->Prepare();
    conversion->SwapCells();
  }
  struct TSwapBack {
    TVersionConversion* C;
    ~TSwapBack() {
      if (C) C->SwapCells();
    }
  } swapBack{conversion.get()};
  TSheet& sheet = *wb.Sheets[0];
  TPrintSettings& ps = sheet.PrintSettings;
  const unsigned codePage = wb.TextCodePage();
  try {
    FStream.SetTargetStream(target);
    FStream.OpenWrite(wb.Filename, FVersion);
    {
      TRecordWriter w;
      w.U16(0);
      w.U16(0x0010);
      w.U16(6319);
      Rec(BIFFRECID_BOF_4, w.Body);
    }
    {
      // Length byte and name fill the record's 112 bytes.
      std::string name = Text8(wb.Records.UserName(codePage), 111, codePage);
      std::vector<uint8_t> body(112, 0x20);
      body[0] = static_cast<uint8_t>(name.size());
      std::memcpy(body.data() + 1, name.data(), name.size());
      Rec(BIFFRECID_WRITEACCESS, body);
    }
    // Other readers need the code page of the 8-bit text.
    WordRec(kCodePage, static_cast<uint16_t>(codePage));
    const TOptionsDialog& opt = wb.OptionsDialog;
    WordRec(BIFFRECID_CALCMODE, opt.CalcMode == cmManual ? 0 : opt.CalcMode == cmAutomatic ? 1 : 0xFFFF);
    WordRec(BIFFRECID_REFMODE, opt.R1C1Mode ? 0 : 1);
    WordRec(BIFFRECID_ITERATION, opt.Iteration ? 1 : 0);
    WordRec(BIFFRECID_PRECISION, opt.PrecisionAsDisplayed() ? 1 : 0);
    // Without it every reader counts the dates from 1900.
    WordRec(BIFFRECID_DATEMODE, wb.Workbook.Date1904() ? 1 : 0);
    TPrintSetupOptions po = ps.Options();
    WordRec(BIFFRECID_PRINTHEADERS, po & psoRowColHeading ? 1 : 0);
    WordRec(BIFFRECID_PRINTGRIDLINES, po & psoGridlines ? 1 : 0);
    {
      uint16_t h = sheet.DefaultRowHeight();
      TRecordWriter w;
      w.U16(h == 0 ? 0 : 1);
      w.U16(h == 0 ? 255 : h);
      Rec(BIFFRECID_DEFAULTROWHEIGHT, w.Body);
    }
    WordRec(BIFFRECID_HIDEOBJ, opt.ShowObjects());
    {
      TWorkspaceOptions wo = sheet.WorkspaceOptions();
      uint16_t bits = (wo & woShowAutoBreaks ? 0x0001 : 0) | (wo & woApplyStyles ? 0x0020 : 0) |
                      (wo & woRowSumsBelow ? 0x0040 : 0) | (wo & woColSumsRight ? 0x0080 : 0) |
                      (wo & woFitToPage ? 0x0100 : 0) | (wo & woOutlineSymbols ? 0x0600 : 0);
      WordRec(BIFFRECID_WSBOOL, bits);
    }
    // Defined names (with the link records of an Excel 4.0 file read) before the cells that use them.
    if (conversion) {
      conversion->WriteNames(FSink);
    } else {
      for (int i = 0; i < wb.Records.Count(); ++i)
        if (const TRecordBlock* r = wb.Records.GetRec(i);
            r && (r->RecID() == 0x0016 || r->RecID() == 0x0017 || r->RecID() == 0x0218 || r->RecID() == 0x0223))
          wb.Records.WriteRec(i, FStream);
    }
    wb.Fonts.WriteFONTs(FSink, FVersion, codePage);
    ps.WriteHeaderFooter(FSink, FVersion, codePage);
    WordRec(BIFFRECID_HCENTER, po & psoHorizCenter ? 1 : 0);
    WordRec(BIFFRECID_VCENTER, po & psoVertCenter ? 1 : 0);
    // Margins and page breaks exist in BIFF4 as well; without them the page setup is lost.
    ps.WriteMargins(FSink);
    ps.WritePagebreaks(FSink, FVersion);
    Rec(BIFFRECID_SETUP, ps.Setup4());
    WordRec(BIFFRECID_BACKUP, wb.Backup() ? 1 : 0);
    wb.Formats.WriteFORMATs(FSink, FVersion, codePage);
    WordRec(BIFFRECID_WINDOWPROTECT, wb.BookProtected() ? 1 : 0);
    wb.Formats.WriteXFs(FSink, FVersion);
    if (wb.DefaultFormatsInUse) {
      for (const auto& s : kDefaultStyles) Rec(BIFFRECID_STYLE, s, 4);
    } else {
      for (const auto& s : wb.Styles) Rec(BIFFRECID_STYLE, s);
      // The styles of the file read, which the XFs written one for one still match.
      TExcelVersion layout = wb.FormulaHandler()->Version();
      if (layout <= xvExcelUnknown) layout = xvExcel97;
      for (int i = 0; i < wb.Records.Count(); ++i)
        if (const TRecordBlock* r = wb.Records.GetRec(i); r && r->RecID() == BIFFRECID_STYLE)
          Rec(BIFFRECID_STYLE, StyleInLayout(r->Data(), r->Length(), layout, FVersion, codePage));
    }
    if (sheet.DefaultColWidth() != 0) WordRec(BIFFRECID_DEFCOLWIDTH, sheet.DefaultColWidth());
    sheet.Columns.WriteCOLINFO(FSink);
    sheet.UpdateDimensions();
    WriteDimensions(sheet, BIFFRECID_DIMENSIONS);
    sheet.Rows.WriteROWs(FSink);
    sheet.WriteCells(FStream, FVersion, [this] { ProgressStep(); });
    {
      TRecordWriter w;
      TWorkbookData& win = wb.Workbook;
      w.U16(win.Left());
      w.U16(win.Top());
      w.U16(win.Width());
      w.U16(win.Height());
      TWorkbookOptions o = win.Options();
      w.U16((o & woHidden ? 0x01 : 0) | (o & woIconized ? 0x02 : 0) | (o & woHScroll ? 0x08 : 0) |
            (o & woVScroll ? 0x10 : 0) | (o & woTabs ? 0x20 : 0));
      w.U16(0);  // the one sheet is the active tab
      w.U16(0);
      w.U16(1);
      w.U16(600);
      Rec(BIFFRECID_WINDOW1, w.Body);
    }
    {
      TSheetOptions so = sheet.Options();
      uint16_t bits = 0x04A0 | 0x0200;
      if (so & soShowFormulas) bits |= 0x01;
      if (so & soGridlines) bits |= 0x02;
      if (so & soRowColHeadings) bits |= 0x04;
      if ((so & soFrozenPanes) || sheet.Pane.PaneType == ptFrozen) bits |= 0x08;
      if (so & soShowZeros) bits |= 0x10;
      TRecordWriter w;
      w.U16(bits);
      w.U16(0);
      w.U16(0);
      w.U32(0);
      Rec(BIFFRECID_WINDOW2, w.Body);
    }
    if (sheet.Pane.PaneType != ptNone) {
      sheet.Pane.Write(FSink);
      if (sheet.Pane.SplitColX < 1 && sheet.Pane.SplitRowY < 1) {
        TRecordWriter w;
        w.U8(3);
        for (int k = 0; k < 3; ++k) w.U16(0);
        w.U16(1);
        w.U16(0);
        w.U16(0);
        w.U8(0);
        w.U8(0);
        Rec(BIFFRECID_SELECTION, w.Body);
      }
    }
    EmptyRec(BIFFRECID_EOF);
    FStream.Close();
  } catch (...) {
    FStream.Abandon();
    throw;
  }
}

// ---- TXLSWorkbook: saving ---------------------------------------------------------

namespace {
// Two names of one file: the same file when both exist, else the same
// absolute path.
bool SameFile(const std::u16string& a, const std::u16string& b) {
  namespace fs = std::filesystem;
  const fs::path pa(vcl::WideToUtf8(a)), pb(vcl::WideToUtf8(b));
  std::error_code ec;
  if (fs::exists(pa, ec) && fs::exists(pb, ec)) return fs::equivalent(pa, pb, ec);
  return fs::absolute(pa, ec).lexically_normal() == fs::absolute(pb, ec).lexically_normal();
}
}  // namespace

void TXLSWorkbook::WriteToStream(vcl::TStream* stream) {
  const TExcelVersion version = Version();
  if (version == xvExcel21 || version == xvExcel30) throw EXLSError("Can not write Excel 2.1/3.0 files");
  if (version < xvExcel21) throw EXLSError("Can not write a file of unknown Excel version");
  // The file a read failed on would be replaced by the part that was read.
  if (!stream && !FFailedLoadFile.empty() && !Filename.empty() && SameFile(Filename, FFailedLoadFile))
    throw EXLSError("Can not save over the file whose load failed: the workbook holds only what was read "
                    "before the failure; save it to another file");
  TXLSWriter writer(this);
  if (OnProgress) {
    OnProgress(this, 0);
    int32_t total = 0;
    for (int i = 0; i < Sheets.Count(); ++i) {
      const TRecordStorageSheet& r = Sheets[i]->Records;
      total += r.Count() ? r.Count() : r.Defaults().Count();  // a new sheet holds its skeleton only
    }
    writer.ProgressTotal = total;
  }
  WriteCalcOptions();
  for (int i = 0; i < Sheets.Count(); ++i) MarkSheetPictures(*Sheets[i]);
  for (int i = 0; i < ChartSheets.Count(); ++i)
    if (TEscherDrawing* drawing = ChartSheets.GetItem(i).Drawing()) drawing->MarkUsedPictures();
  if (version < xvExcel50)
    writer.WriteBIFF4(stream);
  else
    writer.WriteBIFF58(stream);
  if (OnProgress) OnProgress(this, 100);
}

}  // namespace xls
