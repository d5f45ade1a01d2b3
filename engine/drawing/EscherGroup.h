// The workbook's drawing group (MSODRAWINGGROUP): cluster table, picture store,
// default shape properties and colour lists; it hands out drawing ids and
// blocks of shape ids to the sheet drawings and keeps their pictures.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/XLSStream.h"
#include "engine/drawing/EscherRecords.h"

namespace xls {

enum TMSOBlipType : uint8_t {
  msoblipERROR = 0,
  msoblipUNKNOWN = 1,
  msoblipEMF = 2,
  msoblipWMF = 3,
  msoblipPICT = 4,
  msoblipJPEG = 5,
  msoblipPNG = 6,
  msoblipDIB = 7,
};

inline bool IsMetafileBlip(uint8_t type) { return type >= msoblipEMF && type <= msoblipPICT; }
uint16_t BlipInstance(uint8_t type);
// Every kind of BLIP has two instances: the odd one of each pair says that a
// second 16-byte UID follows the first.
inline bool BlipHasSecondUID(uint16_t instance) { return instance & 1; }

class TEscherGroup;

class TMSOPicture {
public:
  explicit TMSOPicture(TEscherGroup* owner, int id) : FOwner(owner), FId(id) {}
  void LoadFromFile(const std::u16string& fileName);
  void LoadFromStream(vcl::TStream& stream, const std::u16string& fileName, TMSOBlipType type);
  // Refuses a name that a picture of the collection already has.
  void SetFilename(const std::u16string& fileName);
  const std::u16string& Filename() const { return FFilename; }
  std::string GetDisplayName() const { return "Picture " + std::to_string(FId); }
  int Id() const { return FId; }

  std::vector<uint8_t> Data;
  TMSOBlipType Type = msoblipERROR;
  uint32_t RefCount = 0;
  bool Compressed = false;
  uint32_t UncompressedSize = 0;
  std::array<uint8_t, 16> UID{};
  uint32_t StoredPosition = 0;
  // As read from a file, kept for the save; a picture loaded from a file has
  // none of them: the instance of its type, one UID, its type for the Mac and
  // a metafile header made from its data.
  uint16_t Instance = 0;
  std::array<uint8_t, 16> UID2{};
  uint8_t MacType = 0;
  std::vector<uint8_t> MetafileHeader;  // 34 bytes
  // A picture linked from outside the file: its BSE has no BLIP. The BSE's
  // data is kept as read and written back so.
  std::vector<uint8_t> LinkedBSE;
  // The BSE's type for Windows as read (0 for a picture loaded from a file),
  // and the bytes of a metafile BLIP after the size its header gives: a
  // picture written on a Mac stores its Windows rendering there.
  uint8_t WinType = 0;
  std::vector<uint8_t> Trailing;
  uint16_t BlipInstanceWritten() const { return Instance ? Instance : BlipInstance(Type); }
  bool HasSecondUID() const { return BlipHasSecondUID(BlipInstanceWritten()); }

private:
  friend class TEscherGroup;
  TEscherGroup* FOwner;
  int FId;
  std::u16string FFilename;
};

class TEscherGroup {
public:
  explicit TEscherGroup(void* owner = nullptr) : FOwner(owner) {}
  void* Owner() const { return FOwner; }

  void Clear();
  bool HasData() const { return DefaultProperties.Count() > 0; }
  void ReadFromStream(TXLSStream& stream);
  void WriteToStream(TXLSStream& stream);
  void ListBlipIndexes(std::vector<uint32_t>& list) const;

  // Cluster table.
  void AddDrawing(TEscherDrawing* drawing, uint16_t& drawingId, uint32_t& currentShapeId);
  void BindDrawing(TEscherDrawing* drawing);
  void MarkDrawingChanged(uint32_t drawingId);
  void DeleteDrawing(uint32_t drawingId);
  uint32_t NextShapeIdBlock();
  // A registered drawing has used the 1024 ids of its block: a further
  // cluster entry for it with a new block, whose first id is returned.
  uint32_t AddCluster(TEscherDrawing* drawing);
  // A drawing read holds shape ids up to `largest`: new blocks start above it.
  void ShapeIdsInUse(uint32_t largest);

  // Pictures (the collection's items), in collection order.
  TMSOPicture& AddPicture();
  void DeletePicture(int index);
  int PictureCount() const { return static_cast<int>(FPictures.size()); }
  TMSOPicture& Picture(int index) { return *FPictures.at(static_cast<size_t>(index)); }

  TOPT DefaultProperties;
  TDGG Clusters;
  TMSORecords OtherRecords;
  std::vector<uint32_t> RecentColors;
  std::vector<uint32_t> SplitMenuColors;
  uint32_t ShapeIdBlock = 0;

private:
  void ReadPictures(TXLSStream& stream, uint32_t length);
  TDGGData* TakeFreeCluster(TEscherDrawing* drawing, uint32_t drawingId);
  void* FOwner;
  std::vector<std::unique_ptr<TMSOPicture>> FPictures;
  int FNextPictureId = 1;
};

}  // namespace xls
