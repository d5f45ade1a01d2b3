// Cell formats (XFs) in the BIFF8 bit layout, the XF table with its 21 default
// XFs, number formats with their built-in masks and use counts, and the XF and
// FORMAT records of each file version.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/RecordBody.h"
#include "engine/cells/XFont.h"
#include "engine/core/XLSUtils.h"

namespace xls {

enum TCellBorderStyle : uint8_t {
  cbsNone, cbsThin, cbsMedium, cbsDashed, cbsDotted, cbsThick, cbsDouble, cbsHair,
  cbsMediumDashed, cbsDashDot, cbsMediumDashDot, cbsDashDotDot, cbsMediumDashDotDot, cbsSlantedDashDot,
};

// Sets kept in one byte.
enum TFormatOptionBits : uint8_t { foWrapText = 0x01, foShrinkToFit = 0x02 };
enum TCellProtectionBits : uint8_t { cpLocked = 0x01, cpHidden = 0x02 };
enum TDiagLineBits : uint8_t { dlDown = 0x01, dlUp = 0x02 };

class TNumberFormat {
public:
  uint16_t Hash = 0;
  std::u16string Value;
  int Id = 0;
  int UseCount = 0;  // -1: a built-in mask nothing uses yet
  // An id that XFs name and no FORMAT record defined: shown as General, it
  // is written as no record either, so that the reader's own built-in for
  // the id stays what the file meant.
  bool Undefined = false;
};

class TNumberFormats {
public:
  int NextId = 0;

  int Count() const { return static_cast<int>(FItems.size()); }
  TNumberFormat* GetItem(int pos) const;
  void Clear();
  void AddBuiltIns();
  TNumberFormat* AddWithId(const std::u16string& mask, int id, int useCount);
  TNumberFormat* FindOrAddMask(const std::u16string& mask);
  int IndexOfMask(const std::u16string& mask) const;
  int IndexOfId(int id) const;
  TNumberFormat* GetById(int id) const;
  void AddUse(int id);
  void Release(int id);
  static bool IsUnused(const TNumberFormat& f) { return f.UseCount < 0; }
  static uint16_t MaskHash(const std::u16string& mask);

  // FORMAT records. Before BIFF5 the XFs name formats by their order in the
  // file: each gets the id of an equal mask already in the table, else a new
  // one; the first (General) is id 0.
  void ReadFORMAT(const uint8_t* body, size_t size, TExcelVersion version, unsigned codePage = 0);
  // The id given to the FORMAT record at that position of a BIFF2-4 file; 0
  // (General) for a position the file did not define.
  int IdOfReadPosition(int position) const;
  // BIFF5/BIFF8: every used entry from position 1 on that a FORMAT record
  // defined or a mask set made. BIFF4: the ids of
  // `order` (see TCellFormats::BIFF4FormatOrder), numbered from 0.
  void WriteFORMATs(const TRecordSink& sink, TExcelVersion version, const std::vector<int>& order = {},
                    unsigned codePage = 0) const;

private:
  std::vector<std::unique_ptr<TNumberFormat>> FItems;  // ascending Id
  std::vector<int> FReadIds;  // BIFF2-4: id per FORMAT record, in file order
};

class TCellFormats;

class TCellFormat {
public:
  explicit TCellFormat(TCellFormats* owner);
  ~TCellFormat();
  TCellFormat(const TCellFormat&) = delete;
  TCellFormat& operator=(const TCellFormat&) = delete;

  // A free XF (not in the table) with the body of the XF at `pos`.
  static std::unique_ptr<TCellFormat> CreateCopy(TCellFormats* owner, int pos);
  // From the block pool: cells, rows and columns name their XF in 32 bits.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  TCellFormats* Formats;
  int Index = 0;
  int UseCount = 0;
  uint8_t XFData[20];
  // Set for XFs added beyond the fixed part, which hold one use of their font.
  bool HoldsFont = false;

  void Assign(const TCellFormat& other);
  bool Equals(const TCellFormat& other) const;

  int FontIndex() const { return GetU16(XFData); }
  void SetFontIndex(int index) { PutU16(XFData, static_cast<unsigned>(index)); }
  int NumberFormatId() const { return GetU16(XFData + 2); }
  TXFont* GetFont() const;
  std::u16string GetNumberFormat() const;
  // Raises "CellFormat has no parent" without an owner and the mask engine's
  // error on an invalid mask, leaving the XF as it was.
  void SetNumberFormat(const std::u16string& mask);

  int BorderLeftStyle() const { return GetU32(XFData + 10) & 0xF; }
  int BorderRightStyle() const { return (GetU32(XFData + 10) >> 4) & 0xF; }
  int BorderTopStyle() const { return (GetU32(XFData + 10) >> 8) & 0xF; }
  int BorderBottomStyle() const { return (GetU32(XFData + 10) >> 12) & 0xF; }
  int BorderLeftColor() const { return (GetU32(XFData + 10) >> 16) & 0x7F; }
  int BorderRightColor() const { return (GetU32(XFData + 10) >> 23) & 0x7F; }
  int BorderDiagLines() const { return (GetU32(XFData + 10) >> 30) & 0x3; }
  int BorderTopColor() const { return GetU32(XFData + 14) & 0x7F; }
  int BorderBottomColor() const { return (GetU32(XFData + 14) >> 7) & 0x7F; }
  int BorderDiagColor() const { return (GetU32(XFData + 14) >> 14) & 0x7F; }
  int BorderDiagStyle() const { return (GetU32(XFData + 14) >> 21) & 0xF; }
  int FillPattern() const { return (GetU32(XFData + 14) >> 26) & 0x3F; }
  int FillPatternForeColor() const { return GetU16(XFData + 18) & 0x7F; }
  int FillPatternBackColor() const;
  int HorizAlignment() const { return XFData[6] & 0x7; }
  int VertAlignment() const { return (XFData[6] >> 4) & 0x7; }
  uint8_t FormatOptions() const;
  int Indent() const { return XFData[8] & 0xF; }
  uint8_t Protection() const { return GetU16(XFData + 4) & 0x3; }
  int Rotation() const;

  void SetBorderLeftStyle(int v) { SetD1Bits(0, 0xF, v, true); }
  void SetBorderRightStyle(int v) { SetD1Bits(4, 0xF, v, true); }
  void SetBorderTopStyle(int v) { SetD1Bits(8, 0xF, v, true); }
  void SetBorderBottomStyle(int v) { SetD1Bits(12, 0xF, v, true); }
  void SetBorderLeftColor(int v) { SetD1Bits(16, 0x7F, v, false); }
  void SetBorderRightColor(int v) { SetD1Bits(23, 0x7F, v, false); }
  void SetBorderDiagLines(int v) { SetD1Bits(30, 0x3, v, false); }
  void SetBorderTopColor(int v) { SetD2Bits(0, 0x7F, v); }
  void SetBorderBottomColor(int v) { SetD2Bits(7, 0x7F, v); }
  void SetBorderDiagColor(int v) { SetD2Bits(14, 0x7F, v); }
  void SetBorderDiagStyle(int v);
  void SetFillPattern(int v);
  void SetFillPatternForeColor(int v);
  void SetFillPatternBackColor(int v);
  void SetHorizAlignment(int v);
  void SetVertAlignment(int v);
  void SetFormatOptions(uint8_t v);
  void SetIndent(int v) { XFData[8] = static_cast<uint8_t>((XFData[8] & 0xF0) | (v & 0xF)); }
  void SetProtection(uint8_t v) { PutU16(XFData + 4, (GetU16(XFData + 4) & ~0x3u) | (v & 0x3)); }
  void SetRotation(int v);

  // XF record bodies; a short body raises "XF record is too short".
  void ReadBIFF5(const uint8_t* body, size_t size);
  void ReadBIFF8(const uint8_t* body, size_t size);
  // Excel 3.0 and 4.0 XF records (12 bytes); the number format is the id the
  // table gave the file's FORMAT record at the position the XF names.
  void ReadBIFF34(const uint8_t* body, size_t size, TExcelVersion version);
  std::vector<uint8_t> WriteBIFF4(const std::vector<int>& formatOrder) const;
  std::vector<uint8_t> WriteBIFF5() const;
  std::vector<uint8_t> WriteBIFF8() const;

private:
  void SetD1Bits(int shift, uint32_t mask, int v, bool borderFlag);
  void SetD2Bits(int shift, uint32_t mask, int v);
  void UpdateBorderUsed();
  void UpdatePatternUsed();
  void UpdateAlignmentUsed(uint8_t bits);
  void SetUsedFlag(uint8_t flag, bool on) { XFData[9] = on ? (XFData[9] | flag) : (XFData[9] & ~flag); }
  void AddNumberFormatUse();
  void ReleaseNumberFormat() noexcept;
};

// The font table must outlive the XF table, which renumbers its XFs' font
// indexes whenever a font goes.
class TCellFormats {
public:
  explicit TCellFormats(TXFonts* fonts);
  ~TCellFormats();
  TCellFormats(const TCellFormats&) = delete;
  TCellFormats& operator=(const TCellFormats&) = delete;

  TXFonts* Fonts;
  TNumberFormats NumberFormats;
  int FixedCount = 0;

  int Count() const { return static_cast<int>(FItems.size()); }
  void Reset();
  void Clear();
  void AddDefaults();
  TCellFormat* Add();
  TCellFormat* GetItem(int pos) const;
  TCellFormat* operator[](int pos) const { return GetItem(pos); }
  int IndexOf(const TCellFormat& xf) const;
  void Delete(int pos);
  void FixCount() { FixedCount = Count(); }
  // The XF an object uses for a position: the position itself when it is in
  // the table, else XF 15, or XF 0 in a table of fewer than 16 XFs.
  TCellFormat* ItemOrDefault(int pos) const {
    return pos >= 0 && pos < Count() ? FItems[static_cast<size_t>(pos)].get() : DefaultItem();
  }
  // The same XF as a pooled name (XFs are blocks of the pool), as the cells,
  // rows and columns made on it hold it.
  SlabRef<TCellFormat> RefOrDefault(int pos) const { return SlabRef<TCellFormat>::OfPoolBlock(ItemOrDefault(pos)); }

  // Use counting of XFs beyond the fixed part, with the font each one names.
  void AddUse(TCellFormat* xf);
  void Release(TCellFormat* xf);
  // Appends a new XF equal to `x` with one use.
  TCellFormat* AddCopyOf(const TCellFormat& x);

  // XF records: BIFF8 (0x00E0, 20 bytes), BIFF5 (0x00E0, 16 bytes), BIFF3/4
  // (0x0243, 0x0443, 12 bytes); BIFF2 XFs are replaced by default XFs.
  void ReadXF(const uint8_t* body, size_t size, TExcelVersion version);
  void WriteXFs(const TRecordSink& sink, TExcelVersion version) const;
  void WriteFORMATs(const TRecordSink& sink, TExcelVersion version, unsigned codePage = 0) const;
  // Ids written as BIFF4 FORMAT records, in order: General, then every id in
  // use or named by an XF.
  std::vector<int> BIFF4FormatOrder() const;

private:
  // XF 15, or XF 0 in a table of fewer than 16 XFs.
  TCellFormat* DefaultItem() const;
  std::vector<std::unique_ptr<TCellFormat>> FItems;
};

}  // namespace xls
