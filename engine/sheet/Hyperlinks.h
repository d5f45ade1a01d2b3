// Hyperlinks of a sheet: cell ranges linked to a web address, a file, a
// network path or a place in the workbook, read from and written to the
// HLINK and HLINKTOOLTIP records of BIFF8 workbooks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/cells/CellAreas.h"
#include "engine/core/XLSStream.h"
#include "engine/core/XLSUtils.h"

namespace xls {

class TFormulaHandler;

enum THyperlinkType : uint8_t { hltUnknown, hltURL, hltFile, hltUNC, hltWorkbook };

class THyperlink : public TCollectionItem {
public:
  THyperlinkType HyperlinkType() const { return FType; }
  const std::u16string& Description() const { return FDescription; }
  const std::u16string& Address() const { return FAddress; }
  const std::u16string& ToolTip() const { return FToolTip; }
  // Recognises the kind of link from the address's beginning.
  void SetAddress(const std::u16string& text);
  void SetDescription(const std::u16string& text) { FDescription = text; Changed = 1; }
  void SetToolTip(const std::u16string& text) { FToolTip = text; Changed = 1; }
  void Assign(const TCollectionItem& other) override;

  // One HLINK body; the HLINKTOOLTIP record right after it is read too.
  // Raises "HLINK record is too short" for a body whose parts do not fit.
  void ReadHLINK(TXLSStream& stream, const uint8_t* body, size_t size);
  // The HLINK body written (RawData for a link of unknown kind); adjusts
  // Options first when the link was changed.
  std::vector<uint8_t> HLINKBody();
  // The HLINKTOOLTIP body, empty without a tooltip.
  std::vector<uint8_t> TooltipBody() const;

  THyperlinkType LinkKind = hltUnknown;
  uint16_t Col1 = 0, Col2 = 0, Row1 = 0, Row2 = 0;
  uint32_t Options = 0;
  std::u16string TargetFrame;
  std::u16string TextMark;
  TDynByteArray RawData;
  uint8_t Changed = 0;

private:
  friend class THyperlinks;
  THyperlinkType FType = hltUnknown;
  std::u16string FDescription;
  std::u16string FAddress;
  std::u16string FToolTip;
};

class THyperlinks : public TCollection {
public:
  static constexpr int MaxFormulaSize = 255;
  // The 8-bit short form of a file path for the link's 8-bit path field,
  // empty when the file system gives none.
  using TShortPathEvent = std::function<std::string(const std::u16string& path)>;

  THyperlinks(void* sheet, TFormulaHandler* handler) : TCollection(sheet), FHandler(handler) {}
  THyperlink* Add() { return static_cast<THyperlink*>(AddItem(std::make_unique<THyperlink>())); }
  THyperlink* GetItem(int index) const { return static_cast<THyperlink*>(Item(index)); }
  TFormulaHandler* FormulaHandler() const { return FHandler; }

  // The stream stands after an HLINK record whose body is given.
  void ReadHLINK(TXLSStream& stream, const uint8_t* body, size_t size);
  void WriteHLINKs(TXLSStream& stream);

  // Paths given by the file system; no short forms unless set.
  TShortPathEvent ShortPathName;

private:
  TFormulaHandler* FHandler;
};

}  // namespace xls
