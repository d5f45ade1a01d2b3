// The OBJ/TXO side of a drawing shape: text boxes, notes, buttons, check boxes,
// radio buttons, list and combo boxes and embedded charts, with their OBJ
// sub-records, TXO text and formatting runs and list-box data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/RecordStorage.h"
#include "engine/drawing/ChartRecords.h"
#include "engine/core/XLSStream.h"

namespace xls {

class TXFonts;
class TEscherGroup;

// OBJ sub-record types.
enum : uint16_t {
  OBJ_END = 0x00,
  OBJ_MACRO = 0x04,
  OBJ_CF = 0x07,
  OBJ_PIOGRBIT = 0x08,
  OBJ_CBLS = 0x0A,
  OBJ_RBO = 0x0B,
  OBJ_SBS = 0x0C,
  OBJ_NTS = 0x0D,
  OBJ_SBSFMLA = 0x0E,
  OBJ_RBODATA = 0x11,
  OBJ_CBLSDATA = 0x12,
  OBJ_LBSDATA = 0x13,
  OBJ_CBLSFMLA = 0x14,
  OBJ_CMO = 0x15,
};

// Object types of the common object data (ftCmo).
enum : uint16_t {
  otLine = 1,
  otRectangle = 2,
  otOval = 3,
  otChart = 5,
  otText = 6,
  otButton = 7,
  otPicture = 8,
  otCheckBox = 11,
  otRadioButton = 12,
  otListBox = 18,
  otComboBox = 20,
  otNote = 25,
  otAutoShape = 30,
};

// The workbook's defined names as the controls' macros see them.
class IDrawingNames {
public:
  virtual ~IDrawingNames() = default;
  // Name at a 1-based position; empty when there is none.
  virtual std::u16string NameAt(int index) const = 0;
  // 0-based position of a name, -1 when there is none.
  virtual int IndexOfName(const std::u16string& name) const = 0;
  // Adds a defined name marked as a macro (the name's own checks apply) and
  // makes sure the workbook-level external sheet entry exists; returns the new
  // name's 1-based position.
  virtual int AddMacroName(const std::u16string& name) const = 0;
  // The external sheet entry through which macro formulas call defined names
  // (the workbook-level entry, made when there is none).
  virtual int MacroSheetEntry() const { return 0; }
};

// The 14-byte macro formula that calls the defined name at a 1-based position
// through an external sheet entry.
std::vector<uint8_t> MacroFormula(int nameIndex, int sheetEntry = 0);

class TShapeOutsideMso {
public:
  virtual ~TShapeOutsideMso() = default;
  virtual void AssignTo(TShapeOutsideMso& dest) const;
  // The records that follow the shape's OBJ record.
  virtual void ReadFromStream(TXLSStream& stream);
  // The OBJ record when the object owns its data, then the records after it.
  virtual void WriteToStream(TXLSStream& stream);
  virtual bool ParseObj(TBaseRecordStorage& subRecords);
  // A text object's text follows in CLIENTTEXTBOX, TXO and CONTINUE records.
  virtual bool IsTextObject() const { return false; }
  virtual bool IsNote() const { return false; }

  bool OwnsObjData = false;
  uint16_t ObjectId = 0;
  uint16_t Options = 0;

protected:
  void ParseCmo(const TRecordBlock& rec);
  void WriteCmo(TXLSStream& stream, uint16_t objectType) const;
};

// A TXO counts its text's characters in 16 bits.
constexpr size_t kMaxShapeTextChars = 0xFFFF;

struct TTXORun {
  uint16_t Position = 0;
  uint16_t Font = 0;
  uint32_t Reserved = 0;
};
using TDynTXORUNArray = std::vector<TTXORun>;

class TShapeOutsideMsoBaseText : public TShapeOutsideMso {
public:
  TShapeOutsideMsoBaseText();
  void AssignTo(TShapeOutsideMso& dest) const override;
  void ReadFromStream(TXLSStream& stream) override;
  // The TXO record and its CONTINUE records, from the TXO record's header on.
  void ReadText(TXLSStream& stream);
  void WriteToStream(TXLSStream& stream) override;
  bool IsTextObject() const override { return true; }
  void SetText(const std::u16string& text) { Text = text; }

  std::u16string Text;
  std::vector<uint8_t> TXOData;  // 18 bytes and the extension
  TDynTXORUNArray Runs;

protected:
  void WriteText(TXLSStream& stream);
};

class TShapeOutsideMsoNote : public TShapeOutsideMsoBaseText {
public:
  void AssignTo(TShapeOutsideMso& dest) const override;
  bool IsNote() const override { return true; }
  int32_t Col = 0;
  int32_t Row = 0;
  uint16_t NoteOptions = 0;
  std::u16string Author;
  // False for a note shape read from a file until its NOTE record names its
  // cell: one that never gets a cell writes no NOTE record.
  bool Placed = true;
};

class TShapeOutsideMsoBaseTextMacro : public TShapeOutsideMsoBaseText {
public:
  explicit TShapeOutsideMsoBaseTextMacro(const IDrawingNames* names) : FNames(names) {}
  std::u16string GetMacroName() const;
  void SetMacroName(const std::u16string& name);
  void AdjustMacroName(int delta);
  std::vector<uint8_t> Macro;

protected:
  // Walks the OBJ sub-records of a button-like control: macro, common part and
  // end are alike for all of them; `own` takes the control's own kinds and
  // returns false for a kind it does not know, which is refused.
  void ParseMacroControl(TBaseRecordStorage& subRecords, const char* unknownFormat,
                         const std::function<bool(const TRecordBlock&)>& own);

  // A control's own sub-records, in the order it writes them when none were
  // read: type and the field that holds the data.
  struct TOwnedSubRecord {
    uint16_t Type;
    const std::vector<uint8_t>* Data;
  };
  // The OBJ record of a check box or radio button: ftCmo, the sub-records in
  // the order of their kinds above (each kind's first one with its field's
  // current data, left out when that is empty), every repeated sub-record
  // read right after the one it followed in the file, then end.
  void WriteOrderedObj(TXLSStream& stream, uint16_t objectType, const std::vector<TOwnedSubRecord>& owned) const;

  const IDrawingNames* FNames;
  // The sub-records read from the file (ftCmo and end left out), in order.
  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> FSubRecords;
};

class TShapeControlButton : public TShapeOutsideMsoBaseTextMacro {
public:
  explicit TShapeControlButton(const IDrawingNames* names);
  bool ParseObj(TBaseRecordStorage& subRecords) override;
  void WriteToStream(TXLSStream& stream) override;
};

class TShapeControlCheckBox : public TShapeOutsideMsoBaseTextMacro {
public:
  explicit TShapeControlCheckBox(const IDrawingNames* names);
  bool ParseObj(TBaseRecordStorage& subRecords) override;
  void WriteToStream(TXLSStream& stream) override;
  std::vector<uint8_t> Link, Formula, Data;
};

class TShapeControlRadioButton : public TShapeOutsideMsoBaseTextMacro {
public:
  explicit TShapeControlRadioButton(const IDrawingNames* names);
  bool ParseObj(TBaseRecordStorage& subRecords) override;
  void WriteToStream(TXLSStream& stream) override;
  std::vector<uint8_t> Link, Group, Data, Formula, RadioData;
};

// List-box data (OBJ sub-record 0x13).
class TObjLBS {
public:
  virtual ~TObjLBS() = default;
  virtual uint32_t GetSize(bool asRead) const;
  // Result: bytes used.
  virtual uint32_t ReadFromBuffer(const uint8_t* data, uint32_t length);
  virtual void WriteToStream(TXLSStream& stream, bool asRead) const;

  std::vector<uint8_t> AsRead;
  uint32_t FormulaReserved = 0;
  std::vector<uint8_t> Tokens;
  uint8_t FormulaExtra = 0;
  uint16_t LineCount = 10;
  uint16_t Selected = 1;
  uint16_t Flags = 8;
  uint16_t EditId = 0;

protected:
  uint32_t ReadCommon(const uint8_t* data, uint32_t length);
  void WriteCommon(TXLSStream& stream) const;
  uint32_t CommonSize() const { return Tokens.empty() ? 10 : static_cast<uint32_t>(Tokens.size()) + 17; }
};

class TObjLBSListBox : public TObjLBS {
public:
  uint32_t GetSize(bool asRead) const override;
  uint32_t ReadFromBuffer(const uint8_t* data, uint32_t length) override;
  void WriteToStream(TXLSStream& stream, bool asRead) const override;
  bool MultiSelect() const { return ((Flags >> 4) & 3) != 0; }
  std::vector<uint8_t> Selection;
};

class TObjLBSComboBox : public TObjLBS {
public:
  uint32_t GetSize(bool asRead) const override;
  uint32_t ReadFromBuffer(const uint8_t* data, uint32_t length) override;
  void WriteToStream(TXLSStream& stream, bool asRead) const override;
  uint16_t DropStyle = 0, VisibleLines = 0, ThirdWord = 0;
};

class TShapeControl : public TShapeOutsideMso {};

class TShapeControlListBox : public TShapeControl {
public:
  TShapeControlListBox(const IDrawingNames* names, bool combo = false);
  void AssignTo(TShapeOutsideMso& dest) const override;
  void ReadFromStream(TXLSStream&) override {}
  void WriteToStream(TXLSStream& stream) override;
  bool ParseObj(TBaseRecordStorage& subRecords) override;

  void AdjustMacroName(int delta);
  void GetLinkedCell(int& col, int& row) const;
  void SetLinkedCell(int col, int row);
  void GetSourceArea(int& col1, int& row1, int& col2, int& row2) const;
  void SetSourceArea(int col1, int row1, int col2, int row2);

  bool Combo;
  uint8_t ScrollBar[20] = {};
  std::vector<uint8_t> LinkedCell;     // token bytes and the extra byte
  std::vector<uint8_t> LinkedCellRec;  // sub-record 0x0E as read
  std::unique_ptr<TObjLBS> LBS;
  std::vector<uint8_t> Macro;
  bool Changed = true;

protected:
  const IDrawingNames* FNames;
};

class TShapeControlComboBox : public TShapeControlListBox {
public:
  explicit TShapeControlComboBox(const IDrawingNames* names) : TShapeControlListBox(names, true) {}
};

// An embedded chart: its chart substream as a record tree, and the chart's own
// drawing when the substream holds one.
class TShapeOutsideMsoChart : public TShapeOutsideMso, public IChartOwner {
public:
  TShapeOutsideMsoChart(TXFonts* fonts, TEscherGroup* group);
  ~TShapeOutsideMsoChart() override;
  void AssignTo(TShapeOutsideMso& dest) const override;
  void ReadFromStream(TXLSStream& stream) override;
  void WriteToStream(TXLSStream& stream) override;

  TXFonts* ChartFonts() const override { return FFonts; }
  TEscherDrawing* NewChartDrawing() override;
  TEscherDrawing* ChartDrawing() const override { return FDrawing.get(); }
  TEscherGroup* Group() const { return FGroup; }

  std::unique_ptr<TChartRecord> Root;

private:
  TXFonts* FFonts;
  TEscherGroup* FGroup;
  std::unique_ptr<TEscherDrawing> FDrawing;
};

// Reads one BIFF record's data whole; the length is the header's.
std::vector<uint8_t> ReadRecordBody(TXLSStream& stream, uint16_t length);

}  // namespace xls
