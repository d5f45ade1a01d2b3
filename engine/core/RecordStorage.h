// Record storages: records the model does not interpret, kept as raw bytes in
// file order, and the default skeletons of the workbook-globals and sheet
// substreams with the placeholders where the writer inserts generated records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/XLSUtils.h"
#include "platform/win/CodePage.h"

namespace xls {

class TXLSStream;

// A record header packed as the reader passes it: identifier in the low 16
// bits, data length in the high 16 bits.
constexpr uint32_t MakeRecHeader(uint16_t recId, uint16_t length) { return recId | (uint32_t(length) << 16); }

// One raw record: 4 header bytes (identifier, length) and the data.
class TRecordBlock {
public:
  TRecordBlock(uint16_t recId, uint16_t length, const void* data);
  uint16_t RecID() const { return static_cast<uint16_t>(bytes_[0] | (bytes_[1] << 8)); }
  uint16_t Length() const { return static_cast<uint16_t>(bytes_[2] | (bytes_[3] << 8)); }
  uint32_t Header() const { return MakeRecHeader(RecID(), Length()); }
  uint8_t* Data() { return bytes_.data() + 4; }
  const uint8_t* Data() const { return bytes_.data() + 4; }
  // Header and data together, as written to a file.
  const uint8_t* Bytes() const { return bytes_.data(); }
  size_t Size() const { return bytes_.size(); }
  // New length; the data is cut or zero-extended, then data (if given) copied in.
  void Resize(uint16_t length, const void* data);

  // Words outside the data read as 0 and are not written.
  uint16_t GetWord(size_t offset) const;
  void SetWord(size_t offset, uint16_t value);

private:
  std::vector<uint8_t> bytes_;
};

class TBaseRecordStorage {
public:
  TBaseRecordStorage() = default;
  virtual ~TBaseRecordStorage() = default;
  TBaseRecordStorage(const TBaseRecordStorage&) = delete;
  TBaseRecordStorage& operator=(const TBaseRecordStorage&) = delete;

  virtual void Clear();

  // data may be null for an empty record; otherwise it holds length bytes.
  TRecordBlock* AddRec(uint32_t header, const void* data);
  TRecordBlock* AddRec(uint16_t recId, uint16_t length, const void* data) {
    return AddRec(MakeRecHeader(recId, length), data);
  }
  TRecordBlock* InsertRec(int index, uint32_t header, const void* data);
  void Delete(int index);
  int FindRec(uint16_t recId) const;
  // Raises the list's index error for an index out of range; null for an emptied entry.
  TRecordBlock* GetRec(int index) const;
  int Count() const { return static_cast<int>(FItems.size()); }
  void WriteRec(int index, TXLSStream& stream) const;
  void WriteAllRecs(TXLSStream& stream) const;
  // Replaces an entry and hands the old block back to the caller.
  std::unique_ptr<TRecordBlock> SetRec(int index, std::unique_ptr<TRecordBlock> block);
  int64_t TotalSize() const;
  TRecordBlock* UpdateRec(int index, uint16_t length, const void* data);
  void CopyRecs(TBaseRecordStorage& dest) const;
  // Grows whenever the list of records changes (a record added, inserted,
  // deleted or replaced, the list cleared), so that positions of records kept
  // elsewhere can be known to stand.
  uint64_t Changes() const { return FChanges; }

protected:
  void CheckIndex(int index) const;
  std::vector<std::unique_ptr<TRecordBlock>> FItems;
  uint64_t FChanges = 0;
  friend class TRecordStorageDefault;
};

class TRecordStorage : public TBaseRecordStorage {
public:
  virtual void MakeDefaults() = 0;
  virtual int StorageQuery() = 0;
  virtual void SetDefaultRec(uint32_t header, const void* data) = 0;
  virtual void PutPlaceholder(uint16_t placeholderId) = 0;
};

class TRecordStorageDefault : public TRecordStorage {
public:
  void Clear() override;
  virtual void BindDefaultRec(TRecordBlock* record) = 0;

  TRecordBlock* AddDefault(uint16_t recId, uint16_t length);
  TRecordBlock* AddDefaultWord(uint16_t recId, uint16_t value);
  // Empties the main list and fills it with copies of the default records;
  // the typed access then works on the copies, which are what gets written.
  void CopyDefaults();
  void PutRec(uint32_t header, const void* data);

  const TBaseRecordStorage& Defaults() const { return FDefaults; }

protected:
  TBaseRecordStorage FDefaults;
};

// Both concrete storages keep one reference per skeleton record, pointing at
// its block in whichever list holds it. The typed accessors give the block, whose
// length the caller checks: a record read from a file may be shorter than ours.
class TRecordStorageSkeleton : public TRecordStorageDefault {
public:
  void BindDefaultRec(TRecordBlock* record) override;

protected:
  void ResetRefs(const std::vector<uint16_t>& ids);
  TRecordBlock* Ref(uint16_t recId) const;
  bool GetBool(uint16_t recId) const;
  void SetBool(uint16_t recId, bool value);
  uint16_t GetWordRec(uint16_t recId) const;
  void SetWordRec(uint16_t recId, uint16_t value);

  std::vector<std::pair<uint16_t, TRecordBlock*>> FRefs;
};

class TRecordStorageGlobals : public TRecordStorageSkeleton {
public:
  static constexpr uint16_t PlaceholderFormats = 0x8001;  // fonts, formats, XFs, styles, palette
  static constexpr uint16_t PlaceholderSheets = 0x8002;   // BOUNDSHEET entries
  static constexpr uint16_t PlaceholderNames = 0x8003;    // defined names, external references
  static constexpr uint16_t PlaceholderDrawingGroup = 0x8004;
  static constexpr uint16_t PlaceholderSST = 0x8005;

  void MakeDefaults() override;
  int StorageQuery() override { return 0; }
  void SetDefaultRec(uint32_t header, const void* data) override;
  void PutPlaceholder(uint16_t placeholderId) override;

  bool Backup() const { return GetBool(0x0040); }
  void SetBackup(bool v) { SetBool(0x0040, v); }
  bool BookBool() const { return GetBool(0x00DA); }
  void SetBookBool(bool v) { SetBool(0x00DA, v); }
  bool Precision() const { return GetBool(0x000E); }
  void SetPrecision(bool v) { SetBool(0x000E, v); }
  bool RefreshAll() const { return GetBool(0x01B7); }
  void SetRefreshAll(bool v) { SetBool(0x01B7, v); }
  bool WindowProtect() const { return GetBool(0x0019); }
  void SetWindowProtect(bool v) { SetBool(0x0019, v); }
  bool Date1904() const { return GetBool(0x0022); }
  uint16_t HideObj() const { return GetWordRec(0x008D); }
  void SetHideObj(uint16_t v) { SetWordRec(0x008D, v); }
  TRecordBlock* BOF() const { return Ref(0x0809); }
  TRecordBlock* Window1() const { return Ref(0x003D); }
  TRecordBlock* Country() const { return Ref(0x008C); }
  TRecordBlock* RecalcId() const { return Ref(0x01C1); }
  // 8-bit names (BIFF5 and older files, or set here) are in `codePage`.
  std::u16string UserName(unsigned codePage = win::CP_ACP) const;
  void SetUserName(const std::u16string& name, unsigned codePage = win::CP_ACP);
};

class TRecordStorageSheet : public TRecordStorageSkeleton {
public:
  static constexpr uint16_t PlaceholderPageBreaks = 0x8101;
  static constexpr uint16_t PlaceholderHeaderFooter = 0x8102;
  static constexpr uint16_t PlaceholderMargins = 0x8103;
  static constexpr uint16_t PlaceholderColInfo = 0x8104;
  static constexpr uint16_t PlaceholderCells = 0x8105;
  static constexpr uint16_t PlaceholderObjects = 0x8106;
  // A record of a substream inside the sheet's (an embedded chart of an
  // Excel 5.0 sheet), kept as read: its identifier, then its data.
  static constexpr uint16_t KeptSubstreamRecord = 0x8107;

  void MakeDefaults() override;
  int StorageQuery() override { return -1; }
  void SetDefaultRec(uint32_t header, const void* data) override;
  void PutPlaceholder(uint16_t placeholderId) override;

  bool Iteration() const { return GetBool(0x0011); }
  void SetIteration(bool v) { SetBool(0x0011, v); }
  bool SaveRecalc() const { return GetBool(0x005F); }
  void SetSaveRecalc(bool v) { SetBool(0x005F, v); }
  bool PrintHeaders() const { return GetBool(0x002A); }
  void SetPrintHeaders(bool v) { SetBool(0x002A, v); }
  bool PrintGridlines() const { return GetBool(0x002B); }
  void SetPrintGridlines(bool v) { SetBool(0x002B, v); }
  bool HCenter() const { return GetBool(0x0083); }
  void SetHCenter(bool v) { SetBool(0x0083, v); }
  bool VCenter() const { return GetBool(0x0084); }
  void SetVCenter(bool v) { SetBool(0x0084, v); }
  uint16_t CalcMode() const { return GetWordRec(0x000D); }
  void SetCalcMode(uint16_t v) { SetWordRec(0x000D, v); }
  uint16_t CalcCount() const { return GetWordRec(0x000C); }
  void SetCalcCount(uint16_t v) { SetWordRec(0x000C, v); }
  uint16_t RefMode() const { return GetWordRec(0x000F); }
  void SetRefMode(uint16_t v) { SetWordRec(0x000F, v); }
  uint16_t WsBool() const { return GetWordRec(0x0081); }
  void SetWsBool(uint16_t v) { SetWordRec(0x0081, v); }
  uint16_t DefColWidth() const { return GetWordRec(0x0055); }
  void SetDefColWidth(uint16_t v) { SetWordRec(0x0055, v); }
  void SetProtect(uint16_t v) { SetWordRec(0x0012, v); }
  double Delta() const;
  void SetDelta(double v);
  TRecordBlock* BOF() const { return Ref(0x0809); }
  TRecordBlock* Guts() const { return Ref(0x0080); }
  TRecordBlock* DefaultRowHeight() const { return Ref(0x0225); }
  TRecordBlock* Setup() const { return Ref(0x00A1); }
  TRecordBlock* Dimensions() const { return Ref(0x0200); }
  TRecordBlock* Window2() const { return Ref(0x023E); }
  TRecordBlock* Selection() const { return Ref(0x001D); }
};

}  // namespace xls
