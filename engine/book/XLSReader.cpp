// The workbook reader's record loop, substream logic and the handlers of the
// workbook-level records; the cell records are in CellRecords.cpp.
#include "engine/book/XLSReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/BIFFRecs.h"
#include "engine/core/RecordBody.h"
#include "engine/core/SlabPool.h"
#include "engine/core/XLSEncryption.h"
#include "engine/book/XLSWorkbook.h"
#include "engine/drawing/OldObjects.h"
#include "platform/win/CodePage.h"

namespace xls {

TXLSReader::TXLSReader(TXLSWorkbook* workbook) : FWorkbook(workbook), FStream(&workbook->VBA) {
  FStream.SetPreserveMacros(workbook->PreserveMacros);
}

void TXLSReader::RecordTooShort(const char* record) const {
  throw EXLSError(std::string(record) + " record is too short (" + std::to_string(FHeader.Length) + " bytes)");
}


std::u16string TXLSReader::Text8(const uint8_t* chars, size_t count) const {
  // BIFF8 keeps 8-bit text as the low bytes of UTF-16; earlier files use the code page.
  if (Biff8()) return std::u16string(chars, chars + count);
  return win::MultiByteToWide(reinterpret_cast<const char*>(chars), count, FWorkbook->TextCodePage());
}

namespace {
bool Contains(std::initializer_list<uint16_t> ids, uint16_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Records each storage keeps in its skeleton (beside any BOF).
bool GlobalsSkeleton(uint16_t id) {
  return Contains({0x000A, 0x000E, 0x0012, 0x0013, 0x0019, 0x0022, 0x003D, 0x0040, 0x0042, 0x005C, 0x008C, 0x008D,
                   0x009C, 0x00DA, 0x013D, 0x0161, 0x01AF, 0x01B7, 0x01C1},
                  id);
}
// Records of an Excel 2.1 to 4.0 worksheet file that later versions keep in
// the workbook globals; every other record of such a file belongs to its sheet.
bool OldGlobalsRecord(uint16_t id) {
  return Contains({0x000E, 0x0016, 0x0017, 0x0018, 0x0019, 0x001E, 0x0022, 0x0023, 0x002F, 0x0031, 0x003D, 0x0040,
                   0x0042, 0x0043, 0x0056, 0x005B, 0x005C, 0x0060, 0x0087, 0x008C, 0x008D, 0x0092, 0x009C, 0x00DA,
                   0x0218, 0x0223, 0x0231, 0x0243, 0x0293, 0x041E, 0x0443},
                  id);
}
bool SheetSkeleton(uint16_t id) {
  return Contains({0x000A, 0x000C, 0x000D, 0x000F, 0x0010, 0x0011, 0x0012, 0x001D, 0x002A, 0x002B, 0x0055, 0x005F,
                   0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x00A1, 0x0200, 0x0225, 0x023E},
                  id);
}
}  // namespace

// The record replaces its skeleton record; one the current storage has no
// skeleton place for is kept verbatim instead.
void TXLSReader::Skeleton() {
  uint16_t id = FHeader.RecID;
  bool accepted = TXLSStream::IsBOFRecord(id) || (FCurrentIsGlobals ? GlobalsSkeleton(id) : SheetSkeleton(id));
  if (!accepted) return;
  FCurrent->SetDefaultRec(MakeRecHeader(id, FHeader.Length), FBuffer.data());
  FStore = false;
}

// Excel 2.1 to 4.0 files hold one worksheet and no globals substream: each
// record goes to the storage a later version keeps it in, so that a save in
// any version finds the globals and the sheet it expects.
void TXLSReader::RouteOldRecord(uint16_t id) {
  TSheet* sheet = Sheet();
  bool globals = !sheet || OldGlobalsRecord(id);
  FCurrent = globals ? static_cast<TRecordStorage*>(&FWorkbook->Records) : &sheet->Records;
  FCurrentIsGlobals = globals;
}

// Every substream read ends with its EOF, also one a file cut short or a
// failed load left open (and the one EOF of an old file ends both): the
// skeleton records it did not give come after what it gave.
void TXLSReader::FinishSubstreams() {
  const uint32_t eof = MakeRecHeader(BIFFRECID_EOF, 0);
  auto finish = [eof](TRecordStorage& recs) {
    if (recs.FindRec(BIFFRECID_EOF) < 0) recs.SetDefaultRec(eof, nullptr);
  };
  finish(FWorkbook->Records);
  for (int i = 0; i < FWorkbook->Sheets.Count(); ++i)
    if (TSheet* sheet = FWorkbook->Sheets[i]; sheet->Loaded) finish(sheet->Records);
}

void TXLSReader::Placeholder(uint16_t id) {
  bool globalsId = id >= 0x8001 && id <= 0x8005;
  if (globalsId == FCurrentIsGlobals) FCurrent->PutPlaceholder(id);
}

void TXLSReader::Progress() {
  if (!FWorkbook->OnProgress) return;
  int32_t size = FStream.StreamSize();
  if (size <= 0) return;
  int pct = static_cast<int>(std::lround(double(FStream.GetPos()) / size * 100.0));
  if (pct > FHighestProgress) {
    FHighestProgress = pct;
    FWorkbook->OnProgress(this, pct);
  }
}

void TXLSReader::ReadFollowing(TBIFFHeader& header, std::vector<uint8_t>& data) {
  if (FStream.ReadHeader(header) < 4) throw EXLSError("The record runs past the end of the stream");
  if (header.Length > FWorkbook->MaxRecordSize()) throw EXLSError("Record too large");
  data.resize(header.Length);
  FStream.ReadRecordData(header.RecID, data.data(), header.Length);
}

// ---- Record loop ------------------------------------------------------------------

void TXLSReader::Read(vcl::TStream* source) {
  FCurrentSheet = -1;
  FSheet = nullptr;
  FKeptDrawing = nullptr;
  FSubstreams = -1;
  FSheetNames.clear();
  FWorkbook->DefaultFormatsInUse = 0;
  FWorkbook->SetTextCodePage(0);
  FStream.SetExtraObjects(&FWorkbook->ExtraObjects);
  FStream.SetSourceStream(source);
  FWorkbook->SetVersion(FStream.OpenRead(FWorkbook->Filename));
  FBiff8 = FWorkbook->Version() == xvExcel97;
  FBiff5Up = FWorkbook->Version() >= xvExcel50;
  const int32_t maxSize = FWorkbook->MaxRecordSize();
  FMaxRecordSize = maxSize;
  FBuffer.assign(static_cast<size_t>(maxSize), 0);
  FCurrent = &FWorkbook->Records;
  FCurrentIsGlobals = true;
  if (FWorkbook->Version() <= xvExcel21 && FWorkbook->Formats.Count() == 0) {
    FWorkbook->Formats.AddDefaults();
    FWorkbook->Formats.FixCount();
  }
  if (FWorkbook->OnProgress) FWorkbook->OnProgress(this, 0);
  FHighestProgress = 0;
  FRecordCount = 0;
  FFormatsReady = false;
  const bool old = FWorkbook->Version() <= xvExcel40;
  FRunsTaken = !old && !FWorkbook->OnProgress;
  const uint8_t* dispatch = DispatchIndex();
  // Now and then the block pool hears how far the load has come, and backs
  // ahead what the rest will take.
  TSlabGrowth growth;
  const uint64_t streamSize = static_cast<uint64_t>(std::max(FStream.StreamSize(), int32_t(0)));
  constexpr unsigned kProgressEvery = 4096;  // records
  FUntilProgress = kProgressEvery;
  try {
    while (!FFinished) {
      const uint8_t* inPlace;
      if (FStream.ReadHeader(FHeader, inPlace) < 4) break;
      if (FHeader.Length > maxSize) {
        FStream.Seek(FHeader.Length, 1);
        continue;
      }
      uint16_t id = FHeader.RecID;
      if (id >= 0x8000) throw EXLSError("Bad record in file");
      const Dispatch& handler = kDispatch[dispatch[id]];
      const Reads how = handler.How;
      // BIFF8 drawings read their records from the stream themselves.
      bool selfRead = false;
      if (how == rdInPlace && inPlace) {
        FRecord = inPlace;
        FStream.Skip(FHeader.Length);
      } else {
        selfRead = how == rdSelf || (how == rdSelfBiff8 && Biff8());
        FRecord = FBuffer.data();
        // Records the format keeps in clear stay clear while the stream decrypts.
        if (!selfRead) FStream.ReadRecordData(id, FBuffer.data(), FHeader.Length);
      }
      if (FWorkbook->OnProgress) Progress();
      if (FSkipViews) {
        if (selfRead) FStream.Seek(FHeader.Length, 1);
        if (id == 0x01AB) FSkipViews = false;
        continue;
      }
      FStore = true;
      if (old) RouteOldRecord(id);
      if (handler.Run) (this->*(handler.Run))();
      if (FStore) FCurrent->AddRec(MakeRecHeader(id, FHeader.Length), FRecord);
      ++FRecordCount;
      if (--FUntilProgress == 0) [[unlikely]] {
        FUntilProgress = kProgressEvery;
        growth.Progress(static_cast<uint64_t>(FStream.GetPos()), streamSize);
      }
    }
    FinishSubstreams();
  } catch (const std::bad_alloc&) {
    // Out of memory stays what it is: wrapping it would need memory too.
    FStream.Abandon();
    throw;
  } catch (const std::exception& e) {
    char head[80];
    std::snprintf(head, sizeof head, "Error on reading record # %d, %.4X Offs: %.8X\r", FRecordCount,
                  static_cast<unsigned>(FHeader.RecID), static_cast<unsigned>(FStream.IsOpen() ? FStream.GetPos() : 0));
    FStream.Abandon();
    // What was read stays, and saves as a whole file.
    try {
      FinishSubstreams();
    } catch (const std::exception&) {
    }
    throw EXLSError(head + std::string(e.what()));
  }
  if (FWorkbook->OnProgress) FWorkbook->OnProgress(this, 100);
  FStream.Abandon();
}

// ---- Substreams -------------------------------------------------------------------

void TXLSReader::DoBOF() {
  FStore = false;
  if (FStream.ReadUnencrypted(FBuffer.data(), FHeader.Length) != FHeader.Length)
    throw EXLSError("The record runs past the end of the stream");
  const uint8_t* d = FBuffer.data();
  uint16_t type = FHeader.Length >= 4 ? GetU16(d + 2) : 0;
  // Everything read so far is fixed: cells hold the XFs and fonts from here on.
  FWorkbook->Formats.FixCount();
  FWorkbook->Fonts.FixCount();
  switch (type) {
    case 0x0005:
      if (FHeader.Length > 256) throw EXLSError("Invalid BOF size");
      FWorkbook->IsMac = Biff8() && FHeader.Length >= 12 && (GetU32(d + 8) & 0x10);
      FCurrent = &FWorkbook->Records;
      FCurrentIsGlobals = true;
      Skeleton();
      break;
    case 0x0010:
    case 0x0006:
    case 0x0040: {
      FInSheet = true;
      ++FSubstreams;
      TSheet* sheet = FWorkbook->Sheets.Add(type == 0x0010 ? 0 : type == 0x0006 ? 1 : 2);
      FCurrentSheet = FWorkbook->Sheets.Count() - 1;
      FSheet = FWorkbook->Sheets.GetItem(FCurrentSheet);
      sheet->Loaded = 1;
      if (Biff5Up()) {
        if (FSubstreams < static_cast<int>(FSheetNames.size())) {
          const SheetName& n = FSheetNames[FSubstreams];
          // A name the file repeats stays generated rather than doubled.
          if (!FWorkbook->Sheets.FindByName(n.Name) && !n.Name.empty()) sheet->SetNameUnchecked(n.Name);
          sheet->Hidden = static_cast<THiddenState>(n.Visibility);
        }
        sheet->Position = FSubstreams;
        FCurrent = &sheet->Records;
        FCurrentIsGlobals = false;
        Skeleton();
      } else {
        sheet->SetNameUnchecked(u"Sheet1");
        FCurrent = &sheet->Records;
        FCurrentIsGlobals = false;
        Skeleton();
      }
      FLowestVersion = FHeader.Length >= 16 ? GetU32(d + 12) : 0;
      FSheetBOFVersion = FHeader.Length >= 2 ? GetU16(d) : 0;
      FCellsPlaced = false;
      break;
    }
    case 0x0020: {
      if (FInSheet && Sheet() && !FCurrentIsGlobals) {
        KeepEmbeddedSubstream();
        break;
      }
      ++FSubstreams;
      SheetName sheet;
      if (FSubstreams < static_cast<int>(FSheetNames.size())) sheet = FSheetNames[FSubstreams];
      FWorkbook->ChartSheets.ReadChartSheet(FStream, sheet.Name, FSubstreams, &FWorkbook->Fonts, d, FHeader.Length);
      FWorkbook->ChartSheets.GetItem(FWorkbook->ChartSheets.Count() - 1).Visibility = sheet.Visibility;
      break;
    }
    case 0x0100:
      throw EXLSError("BIFF4 Workbook unhandled");
    default:
      break;
  }
}

// The substream of a chart embedded in the worksheet, from its BOF (in the
// buffer) to its EOF, goes into the sheet's records as it stands, at the place
// it had among them; a file cut short inside it still gives it its EOF.
void TXLSReader::KeepEmbeddedSubstream() {
  TRecordStorage& recs = *FCurrent;
  std::vector<uint8_t> kept;
  auto keep = [&](uint16_t id, const uint8_t* data, size_t length) {
    kept.resize(2 + length);
    PutU16(kept.data(), id);
    if (length) std::memcpy(kept.data() + 2, data, length);
    recs.AddRec(MakeRecHeader(TRecordStorageSheet::KeptSubstreamRecord, static_cast<uint16_t>(kept.size())),
                kept.data());
  };
  keep(BIFFRECID_BOF, FBuffer.data(), FHeader.Length);
  const int32_t maxSize = FWorkbook->MaxRecordSize();
  std::vector<uint8_t> data;
  auto readUpToEOF = [&] {
    for (;;) {
      TBIFFHeader h;
      if (FStream.ReadHeader(h) < 4) return;
      if (h.Length > maxSize) {
        FStream.Seek(h.Length, 1);
        continue;
      }
      data.resize(h.Length);
      if (!TXLSStream::IsBOFRecord(h.RecID))
        FStream.ReadRecordData(h.RecID, data.data(), h.Length);
      else if (FStream.ReadUnencrypted(data.data(), h.Length) != h.Length)
        return;
      ++FRecordCount;
      if (h.RecID == BIFFRECID_EOF) return;
      keep(h.RecID, data.data(), h.Length);
    }
  };
  try {
    readUpToEOF();
  } catch (...) {
    keep(BIFFRECID_EOF, nullptr, 0);
    throw;
  }
  keep(BIFFRECID_EOF, nullptr, 0);
}

void TXLSReader::DoEOF() {
  FInSheet = false;
  Skeleton();
  FStore = false;
  FShared.clear();
  FArrays.clear();
  bool more = !FSheetNames.empty() && static_cast<int>(FSheetNames.size()) - 1 > FSubstreams;
  if (!more) FFinished = true;
}

// ---- Workbook and sheet records ---------------------------------------------------

// Excel 3.0 and 4.0 give these records the layout of later versions, except
// SETUP, which has the layout of later versions from Excel 4.0 on.
void TXLSReader::DoSkeleton5() {
  const TExcelVersion v = FWorkbook->Version();
  if (Biff5Up() || (v >= xvExcel30 && FHeader.RecID != 0x00A1) ||
      (v == xvExcel40 && FHeader.RecID == 0x00A1 && FHeader.Length == 34))
    Skeleton();
  else
    FStore = false;
}

void TXLSReader::DoSkeletonAll() { Skeleton(); }

// Before BIFF8 the record names the code page of every 8-bit text after it.
void TXLSReader::DoCodePage() {
  DoSkeleton5();
  if (!Biff8() && FHeader.Length >= 2) FWorkbook->SetTextCodePage(CodePageOfRecord(GetU16(FBuffer.data())));
}

void TXLSReader::DoCountry() {
  if (Biff8())
    Skeleton();
  else
    FStore = false;
}

void TXLSReader::DoPassword() {
  if (FCurrentSheet < 0) Skeleton();
}

void TXLSReader::DoWsBool() {
  if (Biff5Up() && !FCurrentIsGlobals) Skeleton();
}

void TXLSReader::DoDrop() { FStore = false; }

void TXLSReader::DoWriteAccess() {
  size_t len = FHeader.Length;
  uint8_t* d = FBuffer.data();
  if (!Biff8() && len >= 1) {
    // The length byte becomes the count and option byte of Excel 97: the
    // whole name moves two bytes up.
    len = std::min(len + 2, FBuffer.size());
    std::memmove(d + 3, d + 1, len - 3);
    d[1] = d[2] = 0;
  }
  if (len < 112) {
    std::memset(d + len, ' ', 112 - len);
    len = 112;
  }
  FHeader.Length = static_cast<uint16_t>(len);
  Skeleton();
}

void TXLSReader::DoFileSharing() {
  FStore = false;
  FWorkbook->SetFileSharing(FBuffer.data(), FHeader.Length);
}

void TXLSReader::DoFilePass() {
  FStore = false;
  TPasswordRequest ask;
  if (FWorkbook->OnPassword) ask = [this](std::u16string& pw) { FWorkbook->OnPassword(FWorkbook, pw); };
  ReadFilePass(FStream, FBuffer.data(), FHeader.Length, FWorkbook->Password, ask);
}

void TXLSReader::DoBoundSheet() {
  FStore = false;
  Placeholder(TRecordStorageGlobals::PlaceholderSheets);
  Need(7, "BOUNDSHEET");
  const uint8_t* d = FBuffer.data();
  size_t len = FHeader.Length;
  SheetName n;
  n.Visibility = d[4] & 3;
  if (n.Visibility > 2) n.Visibility = 2;
  size_t cch = d[6];
  if (Biff8()) {
    Need(8, "BOUNDSHEET");
    bool wide = d[7] & 1;
    // A count larger than the record is cut to what the record holds.
    cch = std::min(cch, (len - 8) / (wide ? 2 : 1));
    for (size_t i = 0; i < cch; ++i) n.Name.push_back(wide ? static_cast<char16_t>(GetU16(d + 8 + 2 * i)) : d[8 + i]);
  } else {
    cch = std::min(cch, len - 7);
    n.Name = Text8(d + 7, cch);
  }
  FSheetNames.push_back(std::move(n));
}

void TXLSReader::DoBookBool() {
  Skeleton();
  Placeholder(TRecordStorageGlobals::PlaceholderFormats);
}

void TXLSReader::DoFont() {
  FStore = false;
  // Old files have no BOOKBOOL to mark where the formats go.
  if (!Biff5Up()) Placeholder(TRecordStorageGlobals::PlaceholderFormats);
  FWorkbook->Fonts.ReadFONT(FBuffer.data(), FHeader.Length, FWorkbook->Version(), FWorkbook->TextCodePage());
  FWorkbook->Fonts.FixCount();
}

void TXLSReader::DoXF() {
  FStore = false;
  if (FWorkbook->Version() < xvExcel30) return;
  FWorkbook->Formats.ReadXF(FBuffer.data(), FHeader.Length, FWorkbook->Version());
  FWorkbook->Formats.FixCount();
}

void TXLSReader::DoFormat() {
  FStore = false;
  FWorkbook->Formats.NumberFormats.ReadFORMAT(FBuffer.data(), FHeader.Length, FWorkbook->Version(),
                                              FWorkbook->TextCodePage());
}

void TXLSReader::DoPalette() {
  Need(2, "PALETTE");
  const uint8_t* d = FBuffer.data();
  // Indexes 8 to 63 are the file's; 64 stays automatic.
  size_t count = std::min<size_t>({GetU16(d), 56, (FHeader.Length - 2u) / 4u});
  TPalette& p = FWorkbook->Palette;
  for (size_t i = 0; i < count; ++i) p[8 + i] = GetU32(d + 2 + 4 * i) & 0x00FFFFFF;
}

void TXLSReader::DoSST() {
  FStore = false;
  Placeholder(TRecordStorageGlobals::PlaceholderSST);
  FWorkbook->Sheets.ReadSST(FStream, FHeader.Length);
}

// BIFF8: the picture store reads the drawing group across its CONTINUE
// records; earlier files keep the record verbatim.
void TXLSReader::DoDrawingGroup() {
  if (!Biff8()) return;
  FStore = false;
  Placeholder(TRecordStorageGlobals::PlaceholderDrawingGroup);
  FStream.BeginContinue();
  try {
    FWorkbook->MSOPictures.ReadFromStream(FStream);
  } catch (...) {
    FStream.EndContinue();
    throw;
  }
  FStream.EndContinue();
}

// BIFF8: the sheet's drawing reads its MSODRAWING, OBJ, TXO and CONTINUE
// records (and embedded charts) from the stream and stops before the next.
void TXLSReader::DoDrawing() {
  if (!Biff8()) return;
  TSheet* s = Sheet();
  if (!s || FCurrentIsGlobals) {
    // A drawing outside a sheet has nowhere to go: kept as it is.
    FStream.ReadRecordData(FHeader.RecID, FBuffer.data(), FHeader.Length);
    return;
  }
  if (s == FKeptDrawing) {
    KeepDrawingRecords();
    return;
  }
  FStore = false;
  Placeholder(TRecordStorageSheet::PlaceholderObjects);
  const int32_t data = FStream.GetPos();
  try {
    s->Drawing->ReadFromStream(FStream);
  } catch (const EXLSError&) {
    // A damaged drawing (a shape container cut off, a text box's runs of
    // another length, shape records that make no sense): the sheet's cells
    // still load, and the drawing is kept as its records stand, for a save
    // to write back unchanged. The stream is read again from this record.
    if (FStream.Decrypting()) throw;
    // The items made for the shapes read so far let go of them first.
    std::vector<TShape*> shapes;
    for (int i = 0; i < s->Drawing->GetShapeCount(); ++i) shapes.push_back(s->Drawing->GetShape(i));
    s->ForgetShapes(shapes);
    s->Drawing->DropShapes();
    FStream.Seek(data, 0);
    FKeptDrawing = s;
    s->Drawing->KeptAsRead = true;
    KeepDrawingRecords();
  }
}

void TXLSReader::KeepDrawingRecords() {
  FStore = false;
  auto keep = [this](const TBIFFHeader& h) {
    if (h.Length > FWorkbook->MaxRecordSize()) throw EXLSError("Record too large");
    FStream.ReadRecordData(h.RecID, FBuffer.data(), h.Length);
    FCurrent->AddRec(MakeRecHeader(h.RecID, h.Length), FBuffer.data());
  };
  keep(FHeader);
  for (;;) {
    uint16_t next = FStream.PeekRecId();
    if (next == BIFFRECID_BOF) {
      // An embedded chart, up to its own EOF (charts in it included).
      int depth = 0;
      do {
        TBIFFHeader h;
        if (FStream.ReadHeader(h) < 4) throw EXLSError("The record runs past the end of the stream");
        if (h.RecID == BIFFRECID_BOF) ++depth;
        if (h.RecID == BIFFRECID_EOF) --depth;
        keep(h);
      } while (depth > 0);
      continue;
    }
    if (next != BIFFRECID_OBJ && next != 0x01B6 /* TXO */ && next != BIFFRECID_CONTINUE && next != 0x007F) return;
    TBIFFHeader h;
    FStream.ReadHeader(h);
    keep(h);
  }
}

void TXLSReader::DoNote() {
  TSheet* s = Sheet();
  if (!Biff5Up() && s && !FCurrentIsGlobals) {
    ReadOldNote(*s);
    return;
  }
  if (!Biff8() || !s || FCurrentIsGlobals || s == FKeptDrawing) return;
  FStore = false;
  Placeholder(TRecordStorageSheet::PlaceholderObjects);
  // A NOTE whose object id names no note shape of the drawing (some
  // writers' damage) is kept as the record it is.
  if (!s->Drawing->ReadNote(FBuffer.data(), FHeader.Length)) FStore = true;
}

// A note of an Excel 2.1 to 4.0 sheet: row, column, the length of the whole
// text and its first part in 8-bit characters; the rest follows in NOTE
// records of row 0xFFFF. It becomes a note of the sheet's drawing, with its
// box beside the cell, so that a save in a later version writes it there.
void TXLSReader::ReadOldNote(TSheet& s) {
  const uint8_t* d = FBuffer.data();
  // A record too short for a note, a part of a text whose first record is
  // missing, or a note of a column outside the sheet is kept as it stands.
  if (FHeader.Length < 6) return;
  const uint16_t row = GetU16(d), col = GetU16(d + 2), total = GetU16(d + 4);
  if (row == 0xFFFF || col > 0xFF) return;
  FStore = false;
  std::string text(reinterpret_cast<const char*>(d + 6), std::min<size_t>(FHeader.Length - 6u, total));
  while (text.size() < total && FStream.PeekRecId() == BIFFRECID_NOTE) {
    const int32_t next = FStream.GetPos();
    TBIFFHeader h;
    ReadFollowing(h, FAux);
    if (FAux.size() < 6 || GetU16(FAux.data()) != 0xFFFF) {
      // The next note: this one's text ends short, as other readers read it.
      FStream.Seek(next, 0);
      break;
    }
    text.append(reinterpret_cast<const char*>(FAux.data() + 6),
                std::min<size_t>(FAux.size() - 6, total - text.size()));
  }
  Placeholder(TRecordStorageSheet::PlaceholderObjects);
  TDrwNote* note = s.DrawingObjects->Notes.Add();
  note->SetText(win::MultiByteToWide(text.data(), text.size(), FWorkbook->TextCodePage()));
  note->SetCellCol(col);
  note->SetCellRow(row);
  // The box: right of the cell, from the row above it, two columns wide and four rows high.
  const int top = row > 0 ? row - 1 : 0;
  note->SetCol1(std::min(col + 1, 0xFF));
  note->SetCol1Offset(15.0 / 1024);
  note->SetRow1(top);
  note->SetRow1Offset(10.0 / 256);
  note->SetCol2(std::min(col + 3, 0xFF));
  note->SetCol2Offset(15.0 / 1024);
  note->SetRow2(std::min(top + 4, 0xFFFF));
  note->SetRow2Offset(4.0 / 256);
}

// An object of an Excel 3.0 or 4.0 sheet that a drawing of Excel 97 holds as
// it is becomes a shape of the sheet's drawing; any other stays as its record
// (and the records after it, a picture's or a chart's), which a save in a
// later version refuses.
void TXLSReader::DoObj() {
  TSheet* s = Sheet();
  if (Biff5Up() || !s || FCurrentIsGlobals) return;
  const uint8_t* d = FBuffer.data();
  // A picture's image follows in an IMDATA record, its data run on in
  // CONTINUE records; it is read here and left in the stream when the
  // picture stays a record.
  std::vector<uint8_t> image;
  const int32_t next = FStream.GetPos();
  if (IsOldPicture(d, FHeader.Length) && FStream.PeekRecId() == 0x007F) {
    try {
      TBIFFHeader h;
      ReadFollowing(h, image);
      while (image.size() >= 8 && image.size() - 8 < GetU32(image.data() + 4) &&
             FStream.PeekRecId() == BIFFRECID_CONTINUE) {
        ReadFollowing(h, FAux);
        image.insert(image.end(), FAux.begin(), FAux.end());
      }
    } catch (const EXLSError&) {
      // An image the stream can not give whole: the records are read again as records.
      FStream.Seek(next, 0);
      return;
    }
  }
  const uint8_t* picture = image.empty() ? nullptr : image.data();
  if (!OldObjectRefusal(d, FHeader.Length, FWorkbook->Fonts.Count(), picture, image.size()).empty()) {
    if (!image.empty()) FStream.Seek(next, 0);
    return;
  }
  FStore = false;
  Placeholder(TRecordStorageSheet::PlaceholderObjects);
  AddOldObject(*s->Drawing, *s->DrawingObjects, d, FHeader.Length, FWorkbook->TextCodePage(), picture,
               image.size());
}

void TXLSReader::DoMergedCells() {
  TSheet* s = Sheet();
  if (!s || FCurrentIsGlobals) return;
  FStore = false;
  Placeholder(TRecordStorageSheet::PlaceholderObjects);
  s->MergedCells.ReadMERGEDCELLS(FBuffer.data(), FHeader.Length);
}

// The sheet's parts read the records that belong to them (DV after DVAL, CF
// after CONDFMT, a tooltip after HLINK, the filters after FILTERMODE) from
// the stream. They are written back at the objects placeholder, which a sheet
// without drawings or merged cells gets here.
void TXLSReader::DoValidations() {
  TSheet* s = Sheet();
  if (!s || FCurrentIsGlobals) return;
  FStore = false;
  Placeholder(TRecordStorageSheet::PlaceholderObjects);
  s->Validations.ReadDVAL(FStream, FBuffer.data(), FHeader.Length);
}

void TXLSReader::DoCondFmt() {
  TSheet* s = Sheet();
  if (!s || FCurrentIsGlobals) return;
  FStore = false;
  Placeholder(TRecordStorageSheet::PlaceholderObjects);
  s->ConditionalFormats.ReadCONDFMT(FStream, FBuffer.data(), FHeader.Length);
}

void TXLSReader::DoHyperlink() {
  TSheet* s = Sheet();
  if (!Biff8() || !s || FCurrentIsGlobals) return;
  FStore = false;
  Placeholder(TRecordStorageSheet::PlaceholderObjects);
  s->Hyperlinks.ReadHLINK(FStream, FBuffer.data(), FHeader.Length);
}

// The auto-filter records are written after DEFCOLWIDTH, a skeleton record
// every sheet has, so they need no placeholder.
void TXLSReader::DoFilterMode() {
  TSheet* s = Sheet();
  if (!Biff8() || !s || FCurrentIsGlobals) return;
  FStore = false;
  s->AutoFilters.ReadAutoFilter(FStream, FBuffer.data(), FHeader.Length);
}

void TXLSReader::DoAutoFilterInfo() {
  TSheet* s = Sheet();
  if (!Biff8() || !s || FCurrentIsGlobals) return;
  FStore = false;
  s->AutoFilters.ReadAutoFilterInfo(FStream, FBuffer.data(), FHeader.Length);
}

void TXLSReader::DoColInfo() {
  TSheet* s = Sheet();
  // Excel 3.0 and 4.0 columns have the layout of later versions.
  if (FWorkbook->Version() < xvExcel30 || !s || FCurrentIsGlobals) return;
  FStore = false;
  Placeholder(TRecordStorageSheet::PlaceholderColInfo);
  s->Columns.ReadCOLINFO(FBuffer.data(), FHeader.Length);
}

void TXLSReader::PlaceCellsOnce() {
  if (!Biff5Up() || FCurrentIsGlobals) return;
  Placeholder(TRecordStorageSheet::PlaceholderCells);
  FCellsPlaced = true;
}

void TXLSReader::DoRow() {
  TSheet* s = Sheet();
  if (!s) return;
  FStore = false;
  PlaceCells();
  s->Rows.ReadROW(FRecord, FHeader.Length);
}

void TXLSReader::DoDimensions() {
  FStore = false;
  if (FHeader.RecID == 0x0000 && FWorkbook->Version() == xvExcel50) return;
  if (Biff8()) {
    // The rows that follow are as many as the used rows at most: their list
    // grows once instead of doubling its way there.
    if (TSheet* s = Sheet(); s && FHeader.Length >= 8 && !FCurrentIsGlobals) {
      uint32_t first = GetU32(FBuffer.data()), last = GetU32(FBuffer.data() + 4);
      if (last > first) s->Rows.Reserve(static_cast<int>(std::min<uint32_t>(last - first, MaxRow + 1)));
    }
    Skeleton();
  } else if (Biff5Up() && FHeader.Length >= 8) {
    const uint8_t* d = FBuffer.data();
    uint8_t wide[14] = {};
    PutU32(wide, GetU16(d));
    PutU32(wide + 4, GetU16(d + 2));
    PutU16(wide + 8, GetU16(d + 4));
    PutU16(wide + 10, GetU16(d + 6));
    std::memcpy(FBuffer.data(), wide, 14);
    FHeader.Length = 14;
    Skeleton();
  }
  FStore = false;
}

void TXLSReader::DoWindow2() {
  if (!Biff8() && FHeader.Length < 18) {
    size_t from = std::min<size_t>(FHeader.Length, 10);
    std::memset(FBuffer.data() + from, 0, 18 - from);
    FHeader.Length = 18;
  }
  if (FWorkbook->Version() >= xvExcel30)
    Skeleton();
  else
    FStore = false;
}

void TXLSReader::DoWindow1() {
  // The window's place, size and selected sheet are the file's. Some writers
  // add two bytes to the 18 of the record, which hold nothing of the window:
  // the record keeps its 18. A shorter one leaves the default window.
  FStore = false;
  if (!Biff5Up() || !FCurrentIsGlobals || FHeader.Length < 18) return;
  FCurrent->SetDefaultRec(MakeRecHeader(BIFFRECID_WINDOW1, 18), FBuffer.data());
}

void TXLSReader::DoScl() {
  FStore = false;
  TSheet* s = Sheet();
  // The zoom is the sheet's (WINDOW2's magnification); the writer gives the
  // record again from it, so the file's own record is not kept beside it.
  if (!Biff5Up() || !s || FCurrentIsGlobals || FHeader.Length < 4) return;
  const unsigned numerator = GetU16(FBuffer.data()), denominator = GetU16(FBuffer.data() + 2);
  if (denominator == 0) return;
  s->SetZoom(static_cast<uint16_t>(std::min<unsigned>((numerator * 100 + denominator / 2) / denominator, 0xFFFF)));
}

void TXLSReader::DoFeatHeadr() {
  TSheet* s = Sheet();
  // Only the sheet-protection feature (isf 2) is modelled; others stay verbatim.
  if (!s || FHeader.Length < 23 || GetU16(FBuffer.data() + 12) != 2) return;
  FStore = false;
  s->SheetProtection = GetU16(FBuffer.data() + 19) & 0x7FFF;
  s->FileSheetProtection = s->SheetProtection;
}

// Old files route each record by its kind (RouteOldRecord), INDEX or not.
void TXLSReader::DoIndex() { FStore = false; }

void TXLSReader::DoUserViewsBegin() {
  FStore = false;
  FSkipViews = true;
}

// ---- Print settings, pane and selection --------------------------------------------------

void TXLSReader::DoHeaderFooter() {
  TSheet* s = Sheet();
  if (!s || FCurrentIsGlobals) return;
  FStore = false;
  // Excel 3.0 and 4.0 headers and margins have the layout of later versions.
  if (FWorkbook->Version() < xvExcel30) return;
  Placeholder(TRecordStorageSheet::PlaceholderHeaderFooter);
  s->PrintSettings.ReadHeaderFooter(FHeader.RecID, FBuffer.data(), FHeader.Length, FWorkbook->Version(),
                                    FWorkbook->TextCodePage());
}

void TXLSReader::DoMargin() {
  TSheet* s = Sheet();
  if (!s || FCurrentIsGlobals) return;
  FStore = false;
  if (FWorkbook->Version() < xvExcel30) return;
  Placeholder(TRecordStorageSheet::PlaceholderMargins);
  s->PrintSettings.ReadMargin(FHeader.RecID, FBuffer.data(), FHeader.Length);
}

void TXLSReader::DoPagebreaks() {
  TSheet* s = Sheet();
  if (!s || FCurrentIsGlobals) return;
  FStore = false;
  Placeholder(TRecordStorageSheet::PlaceholderPageBreaks);
  // Excel 3.0 and 4.0 breaks have the layout of Excel 5.0.
  if (FWorkbook->Version() >= xvExcel30)
    s->PrintSettings.ReadPagebreaks(FHeader.RecID, FBuffer.data(), FHeader.Length, FWorkbook->Version());
}

void TXLSReader::DoPane() {
  TSheet* s = Sheet();
  if (!s || FCurrentIsGlobals) return;
  FStore = false;
  s->Pane.ReadPANE(FBuffer.data(), FHeader.Length);
  // The SELECTION records of the panes follow the PANE and belong to it.
  while (FStream.PeekRecId() == BIFFRECID_SELECTION) {
    TBIFFHeader h;
    ReadFollowing(h, FAux);
    s->Pane.ReadSelection(FAux.data(), FAux.size(), s->SelectedAreas);
  }
}

void TXLSReader::DoSelection() {
  TSheet* s = Sheet();
  if (!s || FCurrentIsGlobals) return;
  FStore = false;
  if (!Biff5Up()) return;
  Skeleton();
  s->SelectedAreas.ReadSELECTION(FBuffer.data(), FHeader.Length, true);
}

// ---- Defined names and link tables (BIFF8; earlier files keep them verbatim) -------------

void TXLSReader::DoName() {
  if (!Biff8()) {
    // Excel 5.0 names stay records of their own, written back as read; a copy
    // in the defined names lets formulas decode and calculate with them. A
    // name that cannot be read keeps its place, so that later names keep their
    // numbers, and gives its users #NAME?.
    if (Biff5Up() && FHeader.RecID == 0x0018) {
      TInternalNames& names = FWorkbook->FormulaHandler()->InternalNames();
      try {
        names.AddFromRecord(FBuffer.data(), FHeader.Length, xvExcel50);
      } catch (const EXLSError&) {
        names.Add()->BIFF5 = true;
      }
    }
    return;
  }
  TExternalNames& ext = FWorkbook->FormulaHandler()->ExternalNames();
  const uint8_t* d = FBuffer.data();
  size_t len = FHeader.Length;
  FStore = false;
  Placeholder(TRecordStorageGlobals::PlaceholderNames);
  switch (FHeader.RecID) {
    case 0x0018:
    case 0x0218: FWorkbook->FormulaHandler()->InternalNames().AddFromRecord(d, len); break;
    case 0x01AE: ext.AddSupBook(d, len); break;
    case 0x0023:
    case 0x0223: ext.AddExternName(d, len); break;
    case 0x0017: {
      // A long list goes on in CONTINUE records, which belong to it.
      std::vector<uint8_t> body(d, d + len);
      while (FStream.PeekRecId() == BIFFRECID_CONTINUE) {
        TBIFFHeader h;
        ReadFollowing(h, FAux);
        body.insert(body.end(), FAux.begin(), FAux.end());
      }
      ext.ReadExternSheet(body.data(), body.size());
      break;
    }
    default: break;
  }
}

void TXLSReader::DoXCT() {
  if (!Biff8()) return;
  FStore = false;
  TExternalNames& ext = FWorkbook->FormulaHandler()->ExternalNames();
  int count = 0, sheet = 0;
  ext.ReadXCT(FBuffer.data(), FHeader.Length, count, sheet);
  for (int i = 0; i < count; ++i) {
    if (FStream.PeekRecId() != 0x005A) throw EXLSError("CRN record missing");
    TBIFFHeader h;
    ReadFollowing(h, FAux);
    ext.AddCRN(sheet, FAux.data(), FAux.size());
  }
}

// ---- Dispatch table, in identifier order ---------------------------------------------

const TXLSReader::Dispatch TXLSReader::kDispatch[] = {
    {0x0000, nullptr},                     // none: the records without a handler
    {0x0000, &TXLSReader::DoDimensions},   // DIMENSIONS (BIFF2)
    {0x0001, &TXLSReader::DoBlank2},       // BLANK (BIFF2)
    {0x0002, &TXLSReader::DoInteger2},     // INTEGER (BIFF2)
    {0x0003, &TXLSReader::DoNumber2},      // NUMBER (BIFF2)
    {0x0004, &TXLSReader::DoLabel2},       // LABEL (BIFF2)
    {0x0005, &TXLSReader::DoBoolErr2},     // BOOLERR (BIFF2)
    {0x0006, &TXLSReader::DoFormula},      // FORMULA (BIFF2, BIFF5, BIFF8)
    {0x0007, &TXLSReader::DoString},       // STRING (BIFF2) of no formula
    {0x0009, &TXLSReader::DoBOF, rdSelf},          // BOF (BIFF2)
    {0x000A, &TXLSReader::DoEOF},          // EOF
    {0x000B, &TXLSReader::DoIndex},        // INDEX (BIFF2)
    {0x000C, &TXLSReader::DoSkeleton5},    // CALCCOUNT
    {0x000D, &TXLSReader::DoSkeleton5},    // CALCMODE
    {0x000E, &TXLSReader::DoSkeleton5},    // PRECISION
    {0x000F, &TXLSReader::DoSkeleton5},    // REFMODE
    {0x0010, &TXLSReader::DoSkeleton5},    // DELTA
    {0x0011, &TXLSReader::DoSkeleton5},    // ITERATION
    {0x0012, &TXLSReader::DoSkeletonAll},  // PROTECT
    {0x0013, &TXLSReader::DoPassword},     // PASSWORD
    {0x0014, &TXLSReader::DoHeaderFooter},  // HEADER
    {0x0015, &TXLSReader::DoHeaderFooter},  // FOOTER
    {0x0017, &TXLSReader::DoName},         // EXTERNSHEET
    {0x0018, &TXLSReader::DoName},         // NAME
    {0x0019, &TXLSReader::DoSkeleton5},    // WINDOWPROTECT
    {0x001A, &TXLSReader::DoPagebreaks},   // VERTICALPAGEBREAKS
    {0x001B, &TXLSReader::DoPagebreaks},   // HORIZONTALPAGEBREAKS
    {0x001C, &TXLSReader::DoNote},         // NOTE
    {0x001D, &TXLSReader::DoSelection},    // SELECTION
    {0x001E, &TXLSReader::DoFormat},       // FORMAT (BIFF2, BIFF3)
    {0x0022, &TXLSReader::DoSkeleton5},    // 1904
    {0x0023, &TXLSReader::DoName},         // EXTERNNAME
    {0x0026, &TXLSReader::DoMargin},       // LEFTMARGIN
    {0x0027, &TXLSReader::DoMargin},       // RIGHTMARGIN
    {0x0028, &TXLSReader::DoMargin},       // TOPMARGIN
    {0x0029, &TXLSReader::DoMargin},       // BOTTOMMARGIN
    {0x002A, &TXLSReader::DoSkeleton5},    // PRINTHEADERS
    {0x002B, &TXLSReader::DoSkeleton5},    // PRINTGRIDLINES
    {0x002F, &TXLSReader::DoFilePass},     // FILEPASS
    {0x0031, &TXLSReader::DoFont},         // FONT
    {0x003D, &TXLSReader::DoWindow1},      // WINDOW1
    {0x0040, &TXLSReader::DoSkeleton5},    // BACKUP
    {0x0041, &TXLSReader::DoPane},         // PANE
    {0x0042, &TXLSReader::DoCodePage},     // CODEPAGE
    {0x0043, &TXLSReader::DoXF},           // XF (BIFF2)
    {0x0055, &TXLSReader::DoSkeleton5},    // DEFCOLWIDTH
    {0x0059, &TXLSReader::DoXCT},          // XCT
    {0x005B, &TXLSReader::DoFileSharing},  // FILESHARING
    {0x005C, &TXLSReader::DoWriteAccess},  // WRITEACCESS
    {0x005D, &TXLSReader::DoObj},          // OBJ (BIFF3, BIFF4)
    {0x005F, &TXLSReader::DoSkeleton5},    // SAVERECALC
    {0x007D, &TXLSReader::DoColInfo},      // COLINFO
    {0x007E, &TXLSReader::DoRK},           // RK (BIFF2 id)
    {0x0080, &TXLSReader::DoSkeleton5},    // GUTS
    {0x0081, &TXLSReader::DoWsBool},       // WSBOOL
    {0x0082, &TXLSReader::DoSkeleton5},    // GRIDSET
    {0x0083, &TXLSReader::DoSkeleton5},    // HCENTER
    {0x0084, &TXLSReader::DoSkeleton5},    // VCENTER
    {0x0085, &TXLSReader::DoBoundSheet},   // BOUNDSHEET
    {0x008C, &TXLSReader::DoCountry},      // COUNTRY
    {0x008D, &TXLSReader::DoSkeleton5},    // HIDEOBJ
    {0x0092, &TXLSReader::DoPalette},      // PALETTE
    {0x009B, &TXLSReader::DoFilterMode},   // FILTERMODE
    {0x009C, &TXLSReader::DoSkeletonAll},  // FNGROUPCOUNT
    {0x009D, &TXLSReader::DoAutoFilterInfo},  // AUTOFILTERINFO
    {0x00A0, &TXLSReader::DoScl},          // SCL
    {0x00A1, &TXLSReader::DoSkeleton5},    // SETUP
    {0x00BD, &TXLSReader::DoMulRK, rdInPlace},        // MULRK
    {0x00BE, &TXLSReader::DoMulBlank, rdInPlace},     // MULBLANK
    {0x00D6, &TXLSReader::DoRString},      // RSTRING
    {0x00D7, &TXLSReader::DoDrop},         // DBCELL
    {0x00DA, &TXLSReader::DoBookBool},     // BOOKBOOL
    {0x00E0, &TXLSReader::DoXF},           // XF
    {0x00E5, &TXLSReader::DoMergedCells},  // MERGEDCELLS
    {0x00EB, &TXLSReader::DoDrawingGroup, rdSelfBiff8}, // MSODRAWINGGROUP
    {0x00EC, &TXLSReader::DoDrawing, rdSelfBiff8},      // MSODRAWING
    {0x00ED, &TXLSReader::DoDrop},         // MSODRAWINGSELECTION
    {0x00FC, &TXLSReader::DoSST, rdSelf},          // SST
    {0x00FD, &TXLSReader::DoLabelSST, rdInPlace},     // LABELSST
    {0x00FF, &TXLSReader::DoDrop},         // EXTSST
    {0x013D, &TXLSReader::DoSkeletonAll},  // TABID
    {0x0161, &TXLSReader::DoSkeletonAll},  // DSF
    {0x01A9, &TXLSReader::DoDrop},         // USERBVIEW
    {0x01AA, &TXLSReader::DoUserViewsBegin},  // USERSVIEWBEGIN
    {0x01AE, &TXLSReader::DoName},         // SUPBOOK
    {0x01AF, &TXLSReader::DoSkeletonAll},  // PROT4REV
    {0x01B0, &TXLSReader::DoCondFmt},      // CONDFMT
    {0x01B2, &TXLSReader::DoValidations},  // DVAL
    {0x01B7, &TXLSReader::DoSkeletonAll},  // REFRESHALL
    {0x01B8, &TXLSReader::DoHyperlink},    // HLINK
    {0x01C1, &TXLSReader::DoSkeletonAll},  // RECALCID
    {0x0200, &TXLSReader::DoDimensions},   // DIMENSIONS
    {0x0201, &TXLSReader::DoBlank, rdInPlace},        // BLANK
    {0x0203, &TXLSReader::DoNumber, rdInPlace},       // NUMBER
    {0x0204, &TXLSReader::DoLabel},        // LABEL
    {0x0205, &TXLSReader::DoBoolErr, rdInPlace},      // BOOLERR
    {0x0206, &TXLSReader::DoFormula},      // FORMULA (BIFF3)
    {0x0207, &TXLSReader::DoString},       // STRING of no formula
    {0x0208, &TXLSReader::DoRow, rdInPlace},          // ROW
    {0x0209, &TXLSReader::DoBOF, rdSelf},          // BOF (BIFF3)
    {0x020B, &TXLSReader::DoIndex},        // INDEX
    {0x0218, &TXLSReader::DoName},         // NAME (BIFF3, BIFF4)
    {0x0223, &TXLSReader::DoName},         // EXTERNNAME (BIFF3, BIFF4)
    {0x0225, &TXLSReader::DoSkeleton5},    // DEFAULTROWHEIGHT
    {0x0231, &TXLSReader::DoFont},         // FONT (BIFF3, BIFF4)
    {0x023E, &TXLSReader::DoWindow2},      // WINDOW2
    {0x0243, &TXLSReader::DoXF},           // XF (BIFF3)
    {0x027E, &TXLSReader::DoRK, rdInPlace},           // RK
    {0x0406, &TXLSReader::DoFormula},      // FORMULA (BIFF4)
    {0x0409, &TXLSReader::DoBOF, rdSelf},          // BOF (BIFF4)
    {0x041E, &TXLSReader::DoFormat},       // FORMAT
    {0x0443, &TXLSReader::DoXF},           // XF (BIFF4)
    {0x0809, &TXLSReader::DoBOF, rdSelf},          // BOF
    {0x0867, &TXLSReader::DoFeatHeadr},    // FEATHEADR
};

const uint8_t* TXLSReader::DispatchIndex() {
  // Every record passes through it: an index by identifier, made once from
  // the table, costs one load instead of a search (0 names the table's entry
  // of no handler). Positions fit a byte, which keeps the index to one slab of
  // the pool.
  static_assert(std::size(kDispatch) <= 0x100);
  static const std::vector<uint8_t, TableAllocator<uint8_t>> index = [] {
    std::vector<uint8_t, TableAllocator<uint8_t>> v(0x10000, 0);
    for (size_t i = 1; i < std::size(kDispatch); ++i) v[kDispatch[i].RecID] = static_cast<uint8_t>(i);
    return v;
  }();
  return index.data();
}

}  // namespace xls
