// Chart substreams as record trees: every record a node, the records between
// BEGIN and END the children of the record before them; fonts, the gel frame
// and the chart's own drawing kept live; default record templates; the
// workbook's chart sheets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/XLSStream.h"

namespace xls {

class TXFont;
class TXFonts;
class TEscherDrawing;
class TEscherGroup;

enum : uint16_t {
  CHREC_ROOT = 0xFFFA,
  CHREC_BLOCK = 0xFFFB,  // a BEGIN with no record of its own before it: the node writes only its block
  CHREC_BEGIN = 0x1033,
  CHREC_END = 0x1034,
  CHREC_FONTX = 0x1026,
  CHREC_FBI = 0x1060,
  CHREC_GELFRAME = 0x1066,
  CHREC_PROTECT = 0x0012,
  CHREC_TEXTLABEL = 0xF001,  // template marker, not a record
};

// What a chart tree needs of its owner: the workbook fonts and the chart's drawing.
class IChartOwner {
public:
  virtual ~IChartOwner() = default;
  virtual TXFonts* ChartFonts() const = 0;
  // A new drawing for an MSODRAWING record met while reading.
  virtual TEscherDrawing* NewChartDrawing() = 0;
  // The drawing an MSODRAWING node writes.
  virtual TEscherDrawing* ChartDrawing() const = 0;
};

class TChartRecord {
public:
  TChartRecord(uint16_t recId, uint16_t length, TChartRecord* parent);
  virtual ~TChartRecord() = default;
  TChartRecord(const TChartRecord&) = delete;
  TChartRecord& operator=(const TChartRecord&) = delete;

  uint16_t RecId;
  std::vector<uint8_t> Data;  // FONTX nodes hold none
  TChartRecord* Parent;
  IChartOwner* Owner = nullptr;  // the root's owner
  std::vector<std::unique_ptr<TChartRecord>> Children;
  // A BEGIN and END pair followed the record in the file: written again even
  // when nothing is left between them.
  bool HasBlock = false;
  // FONTX and FBI nodes: the workbook font (may be absent) and the index read.
  TXFont* Font = nullptr;
  uint16_t FontIndex = 0;
  // Updatable nodes: run before the node is written; may rebuild the data.
  bool Updatable = false;
  std::function<void(TChartRecord&)> OnWrite;

  uint16_t Length() const { return static_cast<uint16_t>(Data.size()); }
  int FindRecord(uint16_t recId) const;
  TChartRecord* InsertRecord(int index, uint16_t recId, bool updatable, uint16_t length);
  bool DeleteRecord(uint16_t recId);
  void Resize(int delta);
  TChartRecord* GetRoot();
  TXFont* FindFBIFont(uint16_t fontIndex);
  // Reads records into the child list until EOF (appended) or END.
  void ReadFromStream(TXLSStream& stream, TXFonts* fonts, int depth = 0);
  void WriteToStream(TXLSStream& stream);
  // Adds the default records of a template kind (0 to 10) to the child list.
  void ApplyTemplate(int kind);

private:
  TXFonts* Fonts();
};

// The root of a chart tree.
std::unique_ptr<TChartRecord> NewChartRoot(IChartOwner* owner);

class TSheetCharts;

class TSheetChart {
public:
  TSheetChart();
  ~TSheetChart();
  int SheetIndex = 0;  // position among the workbook's sheets
  std::u16string Name = u"Chart";
  uint8_t Visibility = 0;  // as the file's sheet list had it
  TEscherDrawing* Drawing() const { return FDrawing.get(); }
  void AddDrawing(std::unique_ptr<TEscherDrawing> drawing);
  std::unique_ptr<TChartRecord> Root;

private:
  std::unique_ptr<TEscherDrawing> FDrawing;
};

// The workbook's chart sheets.
class TSheetCharts : public IChartOwner {
public:
  TSheetCharts(TEscherGroup* pictures, TXFonts* fonts) : FPictures(pictures), FFonts(fonts) {}
  ~TSheetCharts() override;
  // bof holds the data of the BOF record the reader has read (16 bytes in
  // BIFF8, 8 in BIFF5); the rest of the substream is read from the stream.
  void ReadChartSheet(TXLSStream& stream, const std::u16string& name, int sheetIndex, TXFonts* fonts,
                      const uint8_t* bof, uint16_t bofLength = 16);
  void WriteChartSheet(int index, TXLSStream& stream);
  // A chart sheet with an empty tree, for records a caller adds.
  TSheetChart& Add(const std::u16string& name, int sheetIndex);
  TSheetChart& GetItem(int index) { return *FItems.at(static_cast<size_t>(index)); }
  const TSheetChart& GetItem(int index) const { return *FItems.at(static_cast<size_t>(index)); }
  int Count() const { return static_cast<int>(FItems.size()); }
  void Clear() { FItems.clear(); }

  TXFonts* ChartFonts() const override { return FFonts; }
  TEscherDrawing* NewChartDrawing() override;
  TEscherDrawing* ChartDrawing() const override;

private:
  TEscherGroup* FPictures;
  TXFonts* FFonts;
  int FWriting = -1;
  std::vector<std::unique_ptr<TSheetChart>> FItems;
};

}  // namespace xls
