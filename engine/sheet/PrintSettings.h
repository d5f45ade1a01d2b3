// Print settings of a worksheet (views on its SETUP and print records plus the
// header, footer, margins and page breaks), its pane and its selection, with
// the records that carry them in and out of a workbook file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/RecordBody.h"
#include "engine/core/RecordStorage.h"
#include "engine/core/XLSUtils.h"

namespace xls {

enum TPrintSetupOptionBits : uint16_t {
  psoLeftToRight = 0x001,
  psoPortrait = 0x002,
  psoNoColor = 0x004,
  psoDraftQuality = 0x008,
  psoNotes = 0x010,
  psoRowColHeading = 0x020,
  psoGridlines = 0x040,
  psoHorizCenter = 0x080,
  psoVertCenter = 0x100,
};
using TPrintSetupOptions = uint16_t;

// The paper codes of the SETUP record, 0 to 68.
enum TPaperSize : uint8_t {
  psNone, psLetter, psLetterSmall, psTabloid, psLedger, psLegal, psStatement, psExecutive, psA3, psA4,
  psA4Small, psA5, psB4, psB5, psFolio, psQuarto, ps10X14, ps11X17, psNote, psEnv9, psEnv10, psEnv11,
  psEnv12, psEnv14, psCSheet, psDSheet, psESheet, psEnvDL, psEnvC5, psEnvC3, psEnvC4, psEnvC6, psEnvC65,
  psEnvB4, psEnvB5, psEnvB6, psEnvItaly, psEnvMonarch, psEnvPersonal, psFanfoldUS, psFanfoldStdGerman,
  psFanfoldLglGerman, psISO_B4, psJapanesePostcard, ps9X11, ps10X11, ps15X11, psEnvInvite, psReserved48,
  psReserved49, psLetterExtra, psLegalExtra, psTabloidExtra, psA4Extra, psLetterTransverse,
  psA4Transverse, psLetterExtraTransverse, psAPlus, psBPlus, psLetterPlus, psA4Plus, psA5Transverse,
  psB5transverse, psA3Extra, psA5Extra, psB5Extra, psA2, psA3Transverse, psA3ExtraTransverse,
};

// Breaks hold the file's values minus 1: Row is the last row above the break.
// A new break spans the whole sheet (file columns 0 to 255, rows 0 to 65535).
// Excel 5.0 files give no span: their breaks span columns 0 to 255 and rows 0
// to 65535 as they stand, which a save as Excel 97 translates.
struct THorizPagebreak {
  int Row = 0, Col1 = -1, Col2 = 255;
  void Assign(const THorizPagebreak& other) { *this = other; }
};
struct TVertPagebreak {
  int Col = 0, Row1 = -1, Row2 = 65535;
  void Assign(const TVertPagebreak& other) { *this = other; }
};

template <class T>
class TPagebreakList {
public:
  int Count() const { return static_cast<int>(FItems.size()); }
  T& Add() { return FItems.emplace_back(); }
  T& operator[](int index) { return FItems.at(static_cast<size_t>(index)); }
  const T& operator[](int index) const { return FItems.at(static_cast<size_t>(index)); }
  void Delete(int index) { FItems.erase(FItems.begin() + index); }
  void Clear() { FItems.clear(); }

private:
  std::vector<T> FItems;
};
using THorizPagebreaks = TPagebreakList<THorizPagebreak>;
using TVertPagebreaks = TPagebreakList<TVertPagebreak>;

// Fields of its own plus a view on the sheet's SETUP, PRINTHEADERS,
// PRINTGRIDLINES, HCENTER and VCENTER records. The records are looked up on
// every access: the storage replaces them when a file is read.
class TPrintSettings {
public:
  explicit TPrintSettings(TRecordStorageSheet* records) : FRecords(records) {}
  TPrintSettings(const TPrintSettings&) = delete;
  TPrintSettings& operator=(const TPrintSettings&) = delete;

  std::u16string Header, Footer;
  double MarginLeft = -1, MarginRight = -1, MarginTop = -1, MarginBottom = -1;  // inches; -1 not set
  THorizPagebreaks HorizPagebreaks;
  TVertPagebreaks VertPagebreaks;

  // StartingPage 1, portrait only, margins not set, no page breaks; the
  // header, footer and other SETUP values stay.
  void Reset();
  // Header, footer, margins and breaks; the values kept in records are not copied.
  void Assign(const TPrintSettings& other);

  uint16_t Copies() const { return SetupWord(32); }
  void SetCopies(uint16_t v) { SetSetupWord(32, v); }
  double HeaderMargin() const { return SetupDouble(16); }
  void SetHeaderMargin(double v) { SetSetupDouble(16, v); }
  double FooterMargin() const { return SetupDouble(24); }
  void SetFooterMargin(double v) { SetSetupDouble(24, v); }
  TPaperSize PaperSize() const { return static_cast<TPaperSize>(SetupWord(0) & 0xFF); }
  void SetPaperSize(TPaperSize v) { SetSetupWord(0, v); }
  uint16_t ScalingFactor() const { return SetupWord(2); }
  void SetScalingFactor(uint16_t v) { SetSetupWord(2, v); }
  uint16_t StartingPage() const { return SetupWord(4); }
  void SetStartingPage(uint16_t v) { SetSetupWord(4, v); }
  int Resolution() const { return SetupWord(12); }
  void SetResolution(int v) { SetSetupWord(12, static_cast<uint16_t>(v)); }
  int FitWidth() const { return SetupWord(6); }
  void SetFitWidth(int v) { SetSetupWord(6, FitValue(v)); }
  int FitHeight() const { return SetupWord(8); }
  void SetFitHeight(int v) { SetSetupWord(8, FitValue(v)); }

  double MarginLeftCm() const { return MarginLeft * 2.54; }
  void SetMarginLeftCm(double v) { MarginLeft = v / 2.54; }
  double MarginRightCm() const { return MarginRight * 2.54; }
  void SetMarginRightCm(double v) { MarginRight = v / 2.54; }
  double MarginTopCm() const { return MarginTop * 2.54; }
  void SetMarginTopCm(double v) { MarginTop = v / 2.54; }
  double MarginBottomCm() const { return MarginBottom * 2.54; }
  void SetMarginBottomCm(double v) { MarginBottom = v / 2.54; }

  TPrintSetupOptions Options() const;
  // Sets the SETUP option word to exactly the five SETUP bits and 0 or 1 into
  // the four print records.
  void SetOptions(TPrintSetupOptions v);

  // ---- Records. Every length and count is checked: "<NAME> record is too short". ----
  // Before BIFF8 the texts are 8-bit in `codePage`.
  void ReadHeaderFooter(uint16_t recId, const uint8_t* data, size_t length, TExcelVersion version,
                        unsigned codePage = 0);
  void ReadMargin(uint16_t recId, const uint8_t* data, size_t length);
  void ReadPagebreaks(uint16_t recId, const uint8_t* data, size_t length, TExcelVersion version);
  void WriteHeaderFooter(const TRecordSink& sink, TExcelVersion version, unsigned codePage = 0) const;
  void WriteMargins(const TRecordSink& sink) const;
  void WritePagebreaks(const TRecordSink& sink, TExcelVersion version) const {
    WritePagebreaks(sink, version, HorizPagebreaks, VertPagebreaks);
  }
  static void WritePagebreaks(const TRecordSink& sink, TExcelVersion version, const THorizPagebreaks& horiz,
                              const TVertPagebreaks& vert);
  // The 34-byte SETUP of the fixed BIFF4 sequence.
  std::vector<uint8_t> Setup4() const;

private:
  static uint16_t FitValue(int v) { return v <= 0 || v > 65535 ? 1 : static_cast<uint16_t>(v); }
  uint16_t SetupWord(size_t offset) const;
  void SetSetupWord(size_t offset, uint16_t v);
  double SetupDouble(size_t offset) const;
  void SetSetupDouble(size_t offset, double v);
  TRecordBlock* Setup() const;
  TRecordBlock* GrowSetup() const;
  bool RecordFlag(uint16_t recId) const;
  void SetRecordFlag(uint16_t recId, bool on);

  TRecordStorageSheet* FRecords;
};

// One cell area of a selection.
struct TSelectedArea {
  int Col1 = 0, Row1 = 0, Col2 = 0, Row2 = 0;
};

// The areas of the top-left pane's SELECTION as the file had them.
class TSelectedAreas {
public:
  TSelectedAreas() { AddArea(); }
  int ActiveCol = 0, ActiveRow = 0, RefIndex = 0;
  int Count() const { return static_cast<int>(FItems.size()); }
  TSelectedArea& operator[](int index) { return FItems.at(static_cast<size_t>(index)); }
  TSelectedArea& AddArea() { return FItems.emplace_back(); }
  void Clear() { FItems.clear(); }
  // The active cell and the references of a SELECTION record, added to the
  // areas (emptied first when `replace`).
  void ReadSELECTION(const uint8_t* data, size_t length, bool replace);

private:
  std::vector<TSelectedArea> FItems;
};

// View on the sheet's SELECTION record (one area, the active cell's).
class TSelection {
public:
  explicit TSelection(TRecordStorageSheet* records) : FRecords(records) {}
  int ActiveRow() const { return Word(1); }
  void SetActiveRow(int v);
  int ActiveCol() const { return Word(3); }
  void SetActiveCol(int v);
  int Row1() const { return Word(9); }
  void SetRow1(int v) { SetWord(9, v); }
  int Row2() const { return Word(11); }
  void SetRow2(int v) { SetWord(11, v); }
  int Col1() const { return Byte(13); }
  void SetCol1(int v) { SetByte(13, v); }
  int Col2() const { return Byte(14); }
  void SetCol2(int v) { SetByte(14, v); }
  void Reset();

private:
  int Word(size_t offset) const;
  void SetWord(size_t offset, int v);
  int Byte(size_t offset) const;
  void SetByte(size_t offset, int v);
  TRecordStorageSheet* FRecords;
};

enum TPaneType : uint8_t { ptNone, ptFrozen, ptSplit };

class TPane {
public:
  TPaneType PaneType = ptNone;
  int SplitColX = 0, SplitRowY = 0, LeftCol = 0, TopRow = 0;

  uint8_t ActivePane() const { return FActivePane; }
  // Raises "Value out of range" above 3.
  void SetActivePane(uint8_t v);
  void Reset();

  // The SELECTION records that followed the file's PANE, written back as they are.
  const std::vector<std::vector<uint8_t>>& Selections() const { return FSelections; }

  void ReadPANE(const uint8_t* data, size_t length);
  // A SELECTION right after PANE; the top-left pane's also fills the areas.
  void ReadSelection(const uint8_t* data, size_t length, TSelectedAreas& areas);
  // PANE and its SELECTION records; nothing without a pane or a split.
  void Write(const TRecordSink& sink) const;

private:
  uint8_t FActivePane = 3;
  std::vector<std::vector<uint8_t>> FSelections;
};

}  // namespace xls
