// The workbook's VBA project store: keeps the "_VBA_PROJECT_CUR" storage of a
// loaded workbook whole, to write it back on save, and learns the project's
// modules from its compressed "dir" stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/WideStringList.h"
#include "engine/core/XLSStream.h"
#include "platform/cfb/CompoundFile.h"

namespace xls {

// Records of a dir stream: identifier, size and data, as read.
struct TVBADirRecord {
  uint16_t Id = 0;
  uint32_t Size = 0;
  std::vector<uint8_t> Data;
};
using TRecordStorageVBA = std::vector<TVBADirRecord>;

class TVBAModule {
public:
  virtual ~TVBAModule() = default;
  std::u16string Name;
  uint8_t Kind = 0;  // 0 procedural, 1 document
  TXLSValueWideStringList Attributes;  // "Attribute" lines, without the word
  TRecordStorageVBA DirRecords;
};

class TVBAModuleSource : public TVBAModule {
public:
  std::vector<std::u16string> Source;
};

class TXLSVBA : public IXLSVBAStorage {
public:
  // Reads the project of a "_VBA_PROJECT_CUR" storage and keeps the storage;
  // false (nothing kept) when it has no "VBA" storage or no "dir" stream.
  // Raises "EOF missing in VBA dir stream", and "VBA dir stream is damaged"
  // or "VBA module stream %s is missing" for streams that cannot be walked.
  bool ReadProject(const cfb::Storage& project);
  // Copies the kept storage's content into the new storage.
  void WriteProject(cfb::Storage& storage) const;
  bool HasProject() const { return FKept != nullptr || !Modules.empty(); }
  int ModuleCount() const { return static_cast<int>(Modules.size()); }
  void Clear();
  bool VBARead() const { return FRead; }

  // The record stream's side. A project whose streams cannot be walked is
  // kept as its streams stand, without its modules, so that the workbook
  // opens and a save writes the project back unchanged.
  void ReadStorage(const cfb::Storage& storage) override;
  bool HasContent() const override { return HasProject(); }
  void WriteStorage(cfb::Storage& storage) override { WriteProject(storage); }

  // Decompression of a compressed container from an offset: each chunk as its
  // header gives it, compressed or stored as it stands, of at most 4096 bytes.
  static std::vector<uint8_t> Decompress(const uint8_t* data, size_t size, size_t offset);

  std::vector<std::unique_ptr<TVBAModuleSource>> Modules;
  TRecordStorageVBA DirRecords;

private:
  bool WalkProject(const cfb::Storage& project);
  void KeepStorage(const cfb::Storage& project);
  std::unique_ptr<cfb::CompoundFile> FKept;
  cfb::Clsid FKeptClsid{};
  bool FRead = false;
};

}  // namespace xls
