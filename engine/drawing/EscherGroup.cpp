// Drawing group: MSODRAWINGGROUP reading and writing, the picture store and the
// cluster entries through which drawings get their ids.
#include "engine/drawing/EscherGroup.h"

#include <algorithm>
#include <cstring>

#include "engine/core/BIFFRecs.h"
#include "engine/core/Digest.h"
#include "engine/drawing/EscherDrawing.h"

namespace xls {

namespace {
// Unrecognised records are kept in memory whole, so a longer one is refused before its data is
// read.
constexpr uint32_t kMaxUnknownGroupRecord = 8224;

// The digest covers the bytes exactly as the picture store keeps them, so a DIB has to lose its
// file header before this is called.
std::array<uint8_t, 16> MD4Of(const std::vector<uint8_t>& data) {
  TMD4Hash hash;
  hash.Init();
  hash.Update(data.data(), data.size());
  std::array<uint8_t, 16> digest{};
  hash.Final(digest.data());
  return digest;
}
}  // namespace

// These values are all even, so a picture using its type's default is written with one UID. Other
// types give 0.
uint16_t BlipInstance(uint8_t type) {
  switch (type) {
    case msoblipEMF: return 0x03D4;
    case msoblipWMF: return 0x0216;
    case msoblipPICT: return 0x0542;
    case msoblipJPEG: return 0x046A;
    case msoblipPNG: return 0x06E0;
    case msoblipDIB: return 0x07A8;
    default: return 0;
  }
}

// ---- Pictures -----------------------------------------------------------------

void TMSOPicture::LoadFromFile(const std::u16string& fileName) {
  // The type comes from the extension alone, in any letter case; the content is not examined. A
  // name without a dot gives an empty extension and ends in the exception.
  size_t dot = fileName.find_last_of(u'.');
  std::u16string ext = dot == std::u16string::npos ? std::u16string() : WideUpperCaseStr(fileName.substr(dot + 1));
  TMSOBlipType type;
  if (ext == u"EMF")
    type = msoblipEMF;
  else if (ext == u"WMF")
    type = msoblipWMF;
  else if (ext == u"PICT")
    type = msoblipPICT;
  else if (ext == u"JPG" || ext == u"JPEG")
    type = msoblipJPEG;
  else if (ext == u"PNG")
    type = msoblipPNG;
  else if (ext == u"BMP")
    type = msoblipDIB;
  else
    throw EXLSError("Unknown picture type " + vcl::WideToUtf8(ext));
  // The file is opened only once the type is known, so an unknown extension leaves both the file
  // and this picture untouched.
  vcl::TFileStream file(fileName, vcl::fmOpenRead);
  LoadFromStream(file, fileName, type);
}

void TMSOPicture::LoadFromStream(vcl::TStream& stream, const std::u16string& fileName, TMSOBlipType type) {
  // Only the bytes from the current position to the end are taken, so a caller may hand over a
  // stream that has already been partly read.
  int64_t size = stream.Size() - stream.Position();
  size_t dot = fileName.find_last_of(u'.');
  bool bmp = dot != std::u16string::npos && WideUpperCaseStr(fileName.substr(dot)) == u".BMP";
  // The limit goes by the extension in the name, while the header removal below goes by the type
  // argument. A .BMP of 32767 bytes passes, one of 32768 throws.
  if (bmp && size > 32767) throw EXLSError("Bitmap (BMP) pictures can be max 32767 bytes in size");
  // A position beyond the end makes the size negative. Both bounds are tested before the buffer is
  // allocated.
  if (size < 0 || size > 0x7FFFFFFF) throw EXLSError("The picture is too large");
  std::vector<uint8_t> data(static_cast<size_t>(size));
  stream.ReadBuffer(data.data(), size);
  // A DIB is stored without its 14-byte bitmap file header.
  if (type == msoblipDIB) {
    if (data.size() < 14) throw EXLSError("The bitmap file is too short");
    data.erase(data.begin(), data.begin() + 14);
  }
  // The fields change only after all checks and the read are done, so an exception up to here
  // leaves the old picture intact.
  FFilename = fileName;
  Type = type;
  RefCount = 0;
  Data = std::move(data);
  Compressed = false;
  UncompressedSize = static_cast<uint32_t>(Data.size());
  // Data has to be in its final form by now, because the UID is computed from it and written to
  // both the BSE and the BLIP.
  UID = MD4Of(Data);
  Instance = 0;
  UID2 = {};
  MacType = 0;
  MetafileHeader.clear();
  WinType = 0;
  Trailing.clear();
  // Held now: whatever link the slot stood for is gone.
  LinkedBSE.clear();
}

// Changes the content as well as the name, since the file is loaded at the end. Names are compared
// without regard to case, and a picture with no owning group skips the comparison.
void TMSOPicture::SetFilename(const std::u16string& fileName) {
  std::u16string upper = WideUpperCaseStr(fileName);
  if (FOwner)
    for (int i = 0; i < FOwner->PictureCount(); ++i)
      if (WideUpperCaseStr(FOwner->Picture(i).Filename()) == upper)
        throw EXLSError("A picture with this name already exists.");
  LoadFromFile(fileName);
}

// ---- Group --------------------------------------------------------------------

TMSOPicture& TEscherGroup::AddPicture() {
  // Each picture is its own heap object, so the returned reference survives growth of the list and
  // dies only when the picture is removed. Ids count upwards and are not given out again after a
  // deletion, so an id is not an index.
  FPictures.push_back(std::make_unique<TMSOPicture>(this, FNextPictureId++));
  return *FPictures.back();
}

// The index must lie between 0 and PictureCount() - 1: erase does not check it, whereas Picture()
// throws. Pictures behind it move down one index but keep their StoredPosition.
void TEscherGroup::DeletePicture(int index) { FPictures.erase(FPictures.begin() + index); }

// Destroys the pictures and cluster entries, so references and pointers to them must not be used
// afterwards.
void TEscherGroup::Clear() {
  Clusters.Clear();
  DefaultProperties.Clear();
  SplitMenuColors.clear();
  RecentColors.clear();
  OtherRecords.Clear();
  FPictures.clear();
}

// Appends to the list without emptying it. The values are slots of the file that was read, not
// collection indexes: with an empty slot between two pictures the result is 0, 2.
void TEscherGroup::ListBlipIndexes(std::vector<uint32_t>& list) const {
  for (const auto& p : FPictures) list.push_back(p->StoredPosition);
}

static std::vector<uint32_t> ReadColors(TXLSStream& stream, const TMSOHeader& h) {
  // The header's instance is the number of colours, four bytes each: instance 4 needs length 16.
  // ReadFromStream relies on this when it subtracts 4 * Instance instead of the length.
  if (uint64_t(h.Instance) * 4 != h.Length) throw EXLSError("Colour list length does not match its count");
  std::vector<uint8_t> raw = ReadMSOData(stream, h.Length);
  std::vector<uint32_t> colors(h.Instance);
  for (size_t i = 0; i < colors.size(); ++i) colors[i] = GetU32(raw.data() + 4 * i);
  return colors;
}

// Pictures, clusters and default properties are added to what the group holds, so call Clear first
// to replace its content. The two colour lists are overwritten.
void TEscherGroup::ReadFromStream(TXLSStream& stream) {
  TMSOHeader h = ReadMSOHeader(stream);
  if (h.Type != MSO_DGGCONTAINER) throw EXLSError("Expected record missing: DGGContainer");
  // Counts the bytes of the container still to be read. Each child costs 8 for its header plus its
  // body, so the sum has to end at exactly 0.
  int64_t left = h.Length;
  while (left > 0) {
    if (left < 8) throw EXLSError("MSOHeader split in MSODRAWINGGROUP");
    h = ReadMSOHeader(stream);
    left -= 8;
    switch (h.Type) {
      case MSO_BSTORECONTAINER:
        ReadPictures(stream, h.Length);
        left -= h.Length;
        break;
      case MSO_DGG:
        left -= Clusters.ReadFromStream(stream, h.Length);
        // Rounds down to the start of a block, so that the next one lies above every id the table
        // admits to: 2050 gives 2048, and the next block starts at 3072. This overwrites the
        // value, so ShapeIdsInUse has to be called after the read.
        ShapeIdBlock = Clusters.MaxShapeId / 1024 * 1024;
        break;
      case MSO_OPT:
        // For a property table the header's instance is the number of properties.
        DefaultProperties.ReadFromStream(stream, h.Length, h.Instance);
        left -= h.Length;
        break;
      case MSO_CLSID: throw EXLSError("CLSID in MSODRAWINGGROUP");
      case MSO_COLORMRU:
        RecentColors = ReadColors(stream, h);
        left -= 4 * int64_t(h.Instance);
        break;
      case MSO_SPLITMENUCOLORS:
        SplitMenuColors = ReadColors(stream, h);
        left -= 4 * int64_t(h.Instance);
        break;
      default: {
        if (h.Length > kMaxUnknownGroupRecord) throw EXLSError("Unknown FBT in MSODRAWINGGROUP to large");
        std::vector<uint8_t> data = ReadMSOData(stream, h.Length);
        OtherRecords.Add(h, data.data());
        left -= h.Length;
      }
    }
  }
  // The loop also stops when a child claimed more bytes than the container had left; that case
  // shows up here as a negative rest.
  if (left < 0) throw EXLSError("Error while reading MSODRAWINGGROUP. Length < 0");
}

void TEscherGroup::ReadPictures(TXLSStream& stream, uint32_t length) {
  int64_t left = length;
  // Counts slots, empty ones included, while the collection holds only filled ones. Slots filled,
  // empty, filled give positions 0 and 2 at indexes 0 and 1.
  uint32_t position = 0;
  while (left > 0) {
    TMSOHeader h = ReadMSOHeader(stream);
    left -= 8;
    if (h.Type != MSO_BSE) throw EXLSError("Expected record missing: BSE");
    if (h.Length < 36) throw EXLSError("BSE record is too short");
    uint8_t bse[36];
    stream.ReadData(bse, 36);
    // Tracks what is unread of this BSE. Every path below has to use it up, because the outer
    // count has the whole BSE subtracted at once and the next header is expected right behind it.
    int64_t bseLeft = int64_t(h.Length) - 36;
    left -= h.Length;
    TMSOPicture& pic = AddPicture();
    std::vector<uint8_t> nameBytes;
    if (bse[33] != 0) {
      // The name: as many bytes as the length gives, UTF-16 with its ending
      // zero, never more than the BSE holds.
      nameBytes = ReadMSOData(stream, static_cast<uint32_t>(std::clamp<int64_t>(bseLeft, 0, bse[33])));
      bseLeft -= static_cast<int64_t>(nameBytes.size());
      // Stops before a lone last byte. The raw bytes stay in nameBytes, since a linked picture has
      // to be written back with them.
      for (size_t i = 0; i + 1 < nameBytes.size(); i += 2) {
        char16_t c = static_cast<char16_t>(GetU16(&nameBytes[i]));
        if (c == 0) break;
        pic.FFilename.push_back(c);
      }
    }
    pic.Type = static_cast<TMSOBlipType>(bse[0]);
    pic.RefCount = GetU32(bse + 24);
    if (pic.Type == 0 && h.Length == 36) {
      // An empty slot still takes its position.
      FPictures.pop_back();
      ++position;
      continue;
    }
    // A picture linked from outside the file has no BLIP in its BSE: the
    // BSE is kept as it stands, whatever it holds after the name.
    auto keepLinked = [&](const uint8_t* header) {
      // Puts the body together in file order: fixed part, name, the 8 header bytes if they were
      // already consumed, then the rest. The result is as long as the BSE read, and WriteToStream
      // uses its size as the record length.
      pic.LinkedBSE.assign(bse, bse + 36);
      pic.LinkedBSE.insert(pic.LinkedBSE.end(), nameBytes.begin(), nameBytes.end());
      if (header) pic.LinkedBSE.insert(pic.LinkedBSE.end(), header, header + 8);
      if (bseLeft > 0) {
        std::vector<uint8_t> rest = ReadMSOData(stream, static_cast<uint32_t>(bseLeft));
        pic.LinkedBSE.insert(pic.LinkedBSE.end(), rest.begin(), rest.end());
      }
      // Here the instance is that of the BSE itself, which WriteToStream puts back in the BSE
      // header. For an embedded picture the same field holds the BLIP's instance.
      pic.Instance = h.Instance;
      pic.StoredPosition = position++;
    };
    // Fewer than 8 bytes cannot hold a BLIP header, so nothing is embedded.
    if (bseLeft < 8) {
      keepLinked(nullptr);
      continue;
    }
    TMSOHeader blip = ReadMSOHeader(stream);
    bseLeft -= 8;
    // The 8 bytes just read are no BLIP header, so they are encoded again and kept as part of the
    // linked data.
    if (blip.Type < MSO_BLIPFIRST || blip.Type > MSO_BLIPLAST) {
      uint8_t raw[8];
      EncodeMSOHeader(blip, raw);
      keepLinked(raw);
      continue;
    }
    // The size in the BSE includes the BLIP's 8-byte header: 108 there requires a BLIP length of
    // 100.
    if (GetU32(bse + 20) - 8 != blip.Length) throw EXLSError("Blip size in BSE don't match actually blip");
    // The BLIP's own type says how its data is laid out (a metafile header or
    // a tag byte), and it is the type the picture is written back with.
    pic.Type = static_cast<TMSOBlipType>(blip.Type - MSO_BLIPFIRST);
    bool metafile = IsMetafileBlip(pic.Type);
    uint32_t uids = BlipHasSecondUID(blip.Instance) ? 32 : 16;
    // The bytes ahead of the picture data: one or two UIDs, then a 34-byte metafile header or a
    // single tag byte. A PNG with one UID has 17, a metafile with two has 66.
    uint32_t head = uids + (metafile ? 34 : 1);
    // The lower bound keeps the unsigned subtractions of head below from wrapping; the upper one
    // keeps the BLIP inside its BSE.
    if (blip.Length > bseLeft || blip.Length < head) throw EXLSError("Blip size in BSE don't match actually blip");
    pic.Instance = blip.Instance;
    // Kept apart from Type, because the two platform types in the BSE may differ from the BLIP's
    // own type and are written back as read.
    pic.MacType = bse[1];
    pic.WinType = bse[0];
    stream.ReadData(pic.UID.data(), 16);
    if (uids == 32) stream.ReadData(pic.UID2.data(), 16);
    if (metafile) {
      pic.MetafileHeader.resize(34);
      stream.ReadData(pic.MetafileHeader.data(), 34);
      const uint8_t* mf = pic.MetafileHeader.data();
      uint32_t stored = GetU32(mf + 28);
      // Guarantees that the length of the trailing bytes cannot wrap. With a BLIP of 150, a head
      // of 50 and 80 stored, 20 bytes are trailing.
      if (stored > blip.Length - head) throw EXLSError("Blip size in BSE don't match actually blip");
      pic.Data = ReadMSOData(stream, stored);
      pic.Trailing = ReadMSOData(stream, blip.Length - head - stored);
      pic.Compressed = mf[32] == 0;
      pic.UncompressedSize = GetU32(mf);
    } else {
      // The tag is dropped; WriteToStream puts out a fixed one.
      uint8_t tag;
      stream.ReadData(&tag, 1);
      pic.Data = ReadMSOData(stream, blip.Length - head);
      pic.Compressed = false;
      pic.UncompressedSize = static_cast<uint32_t>(pic.Data.size());
    }
    bseLeft -= blip.Length;
    // Whatever the BSE holds after its BLIP is not modelled.
    if (bseLeft > 0) ReadMSOData(stream, static_cast<uint32_t>(bseLeft));
    pic.StoredPosition = position++;
  }
}

// Container headers carry their length and come first, so all sizes are summed before anything is
// written. A change to what is written below needs the same change in these sums.
void TEscherGroup::WriteToStream(TXLSStream& stream) {
  // The 69 is made of the BSE header (8), its fixed part (36), the BLIP header (8), one UID (16)
  // and the tag (1). A metafile swaps the tag for 34 bytes, hence 33 more. A PNG of 100 bytes
  // takes 169.
  uint32_t pictures = 0;
  for (const auto& p : FPictures)
    pictures += !p->LinkedBSE.empty() ? 8 + static_cast<uint32_t>(p->LinkedBSE.size())
                                      : static_cast<uint32_t>(p->Data.size() + p->Trailing.size()) + 69 +
                                            (IsMetafileBlip(p->Type) ? 33 : 0) + (p->HasSecondUID() ? 16 : 0);
  // The 40 covers parts that are written even when empty: the cluster record's header and fixed
  // part (24), and the headers of the default properties and the split menu colours (8 each).
  uint32_t total = DefaultProperties.DataSize() + 8 * static_cast<uint32_t>(Clusters.Count()) + pictures +
                   4 * static_cast<uint32_t>(SplitMenuColors.size()) + static_cast<uint32_t>(OtherRecords.TotalSize()) + 40;
  if (!RecentColors.empty()) total += 4 * static_cast<uint32_t>(RecentColors.size()) + 8;
  stream.WriteHeader(BIFFRECID_MSODRAWINGGROUP, 0);
  stream.WriteMSOHeader(0xF, 0, MSO_DGGCONTAINER, total + (FPictures.empty() ? 0 : 8));
  Clusters.WriteToStream(stream);
  if (!FPictures.empty()) {
    stream.WriteMSOHeader(0xF, static_cast<uint16_t>(FPictures.size()), MSO_BSTORECONTAINER, pictures);
    // One BSE goes out per picture and none for slots that were empty when read, so a picture's
    // slot in the new file is its collection index, which can differ from StoredPosition.
    for (const auto& p : FPictures) {
      if (!p->LinkedBSE.empty()) {
        stream.WriteMSOHeader(2, p->Instance, MSO_BSE, static_cast<uint32_t>(p->LinkedBSE.size()));
        stream.Write(p->LinkedBSE.data(), static_cast<int32_t>(p->LinkedBSE.size()));
        continue;
      }
      bool meta = IsMetafileBlip(p->Type);
      bool uid2 = p->HasSecondUID();
      // Length of the BLIP body: one UID plus the metafile header or tag, the optional second UID
      // and the data. The BSE adds 44, its own 36 and the BLIP header's 8.
      uint32_t c = static_cast<uint32_t>(p->Data.size() + p->Trailing.size()) + (meta ? 50 : 17) + (uid2 ? 16 : 0);
      stream.WriteMSOHeader(2, p->Type, MSO_BSE, c + 44);
      uint8_t bse[36] = {};
      bse[0] = p->WinType ? p->WinType : static_cast<uint8_t>(p->Type);
      bse[1] = p->MacType ? p->MacType : static_cast<uint8_t>(p->Type);
      std::memcpy(bse + 2, p->UID.data(), 16);
      PutU16(bse + 18, 0x00FF);
      // Counts the BLIP header too, as ReadPictures checks.
      PutU32(bse + 20, c + 8);
      PutU32(bse + 24, p->RefCount);
      bse[34] = 0x88;
      bse[35] = 0x02;
      stream.Write(bse, 36);
      stream.WriteMSOHeader(0, p->BlipInstanceWritten(), static_cast<uint16_t>(MSO_BLIPFIRST + uint16_t(p->Type)), c);
      stream.Write(p->UID.data(), 16);
      if (uid2) stream.Write(p->UID2.data(), 16);
      if (meta) {
        // A header read from the file keeps its bounds and sizes; the data's
        // sizes and compression are those of the data as stored.
        uint8_t mf[34] = {};
        if (p->MetafileHeader.size() == 34) {
          std::memcpy(mf, p->MetafileHeader.data(), 34);
        } else {
          PutU32(mf + 12, 100);
          PutU32(mf + 16, 100);
          mf[33] = 0xFE;
        }
        PutU32(mf, p->Compressed ? p->UncompressedSize : static_cast<uint32_t>(p->Data.size()));
        // Counts Data alone, which lets ReadPictures tell the trailing bytes from the picture.
        PutU32(mf + 28, static_cast<uint32_t>(p->Data.size()));
        mf[32] = p->Compressed ? 0 : 0xFE;
        stream.Write(mf, 34);
      } else {
        WriteU8(stream, 0xFF);
      }
      if (!p->Data.empty()) stream.Write(p->Data.data(), static_cast<int32_t>(p->Data.size()));
      if (!p->Trailing.empty()) stream.Write(p->Trailing.data(), static_cast<int32_t>(p->Trailing.size()));
    }
  }
  DefaultProperties.WriteToStream(stream);
  OtherRecords.WriteToStream(stream);
  // Left out when empty, so its header is not part of the fixed 40 above.
  if (!RecentColors.empty()) {
    stream.WriteMSOHeader(0, static_cast<uint16_t>(RecentColors.size()), MSO_COLORMRU, 4 * static_cast<uint32_t>(RecentColors.size()));
    for (uint32_t c : RecentColors) WriteU32(stream, c);
  }
  stream.WriteMSOHeader(0, static_cast<uint16_t>(SplitMenuColors.size()), MSO_SPLITMENUCOLORS,
                        4 * static_cast<uint32_t>(SplitMenuColors.size()));
  for (uint32_t c : SplitMenuColors) WriteU32(stream, c);
}

// ---- Cluster entries ----------------------------------------------------------

void TEscherGroup::AddDrawing(TEscherDrawing* drawing, uint16_t& drawingId, uint32_t& currentShapeId) {
  // An empty table means the group's first drawing, which brings the default properties and menu
  // colours with it.
  if (Clusters.Count() == 0) {
    DefaultProperties.Clear();
    DefaultProperties.Add(191, 0x00080008);
    DefaultProperties.Add(385, 0x08000041);
    DefaultProperties.Add(448, 0x08000040);
    DefaultProperties.FixCount();
    SplitMenuColors = {0x0800000D, 0x0800000C, 0x08000017, 0x100000F7};
    Clusters.SavedShapes = 1;
  }
  // The lowest id no entry has: after a drawing went, counting the entries
  // would give out an id that another drawing still has.
  uint32_t id = 1;
  while (Clusters.IndexOfDrawing(id) >= 0) ++id;
  ++Clusters.SavedDrawings;
  drawingId = static_cast<uint16_t>(id);
  // A block left by a deleted drawing is used before the table grows. Either way the caller gets
  // the block's first id as its starting shape id.
  if (TDGGData* free = TakeFreeCluster(drawing, id)) {
    currentShapeId = free->FirstShapeId;
    return;
  }
  auto entry = std::make_unique<TDGGData>();
  entry->DrawingId = id;
  entry->Drawing = drawing;
  entry->Changed = true;
  drawingId = static_cast<uint16_t>(entry->DrawingId);
  currentShapeId = NextShapeIdBlock();
  entry->FirstShapeId = currentShapeId;
  Clusters.Add(std::move(entry));
}

// The first entry a drawing that went left, given to `drawing` with the id
// `drawingId`; null when none is free. A block that a drawing still holds ids of (two drawings of a
// damaged file had one id, a writer laid its table out in another order) is
// not given out again.
TDGGData* TEscherGroup::TakeFreeCluster(TEscherDrawing* drawing, uint32_t drawingId) {
  for (int i = 0; i < Clusters.Count(); ++i) {
    TDGGData& e = Clusters.GetItem(i);
    if (!e.Free) continue;
    bool used = false;
    // Only drawings linked to an entry can be asked, so those read from a file need BindDrawing
    // first. A block starting at 2048 is tested for 2048 to 3071; ids of the requesting drawing
    // itself are no obstacle.
    for (int k = 0; k < Clusters.Count() && !used; ++k) {
      const TDGGData& other = Clusters.GetItem(k);
      if (other.Drawing && other.Drawing != drawing) used = other.Drawing->UsesShapeIds(e.FirstShapeId, e.FirstShapeId + 1023);
    }
    if (used) continue;
    e.Free = false;
    e.Drawing = drawing;
    e.DrawingId = drawingId;
    // Makes the save compute the ids used from the drawing, replacing the zero set below.
    e.Changed = true;
    e.ShapeIdsUsed = 0;
    return &e;
  }
  return nullptr;
}

// Links a drawing to the first entry with its id. Changed stays false, so the entry's count of
// used ids is saved as it was read until MarkDrawingChanged is called.
void TEscherGroup::BindDrawing(TEscherDrawing* drawing) {
  int i = Clusters.IndexOfDrawing(drawing->DrawingId());
  if (i >= 0) {
    Clusters.GetItem(i).Drawing = drawing;
    Clusters.GetItem(i).Changed = false;
    return;
  }
  // The table has no entry for this drawing. FirstShapeId is not set here, which makes the save
  // work from the root shape's id once the entry is marked changed.
  auto entry = std::make_unique<TDGGData>();
  entry->DrawingId = drawing->DrawingId();
  entry->ShapeIdsUsed = static_cast<uint32_t>(drawing->GetShapeCount());
  entry->Drawing = drawing;
  Clusters.Add(std::move(entry));
  Clusters.SavedDrawings = std::max<uint32_t>(Clusters.SavedDrawings, static_cast<uint32_t>(Clusters.Count()));
}

void TEscherGroup::MarkDrawingChanged(uint32_t drawingId) {
  int i = Clusters.IndexOfDrawing(drawingId);
  if (i < 0) throw EXLSError("Can not update FIDCL for DgId #" + std::to_string(drawingId));
  // A drawing can own several clusters, not necessarily adjacent, so the walk goes on to the end
  // of the table.
  for (; i < Clusters.Count(); ++i)
    if (Clusters.GetItem(i).DrawingId == drawingId) Clusters.GetItem(i).Changed = true;
}

void TEscherGroup::DeleteDrawing(uint32_t drawingId) {
  if (Clusters.Count() == 0) return;
  int i = Clusters.IndexOfDrawing(drawingId);
  if (i < 0) throw EXLSError("Can not delete FIDCL for DgId #" + std::to_string(drawingId));
  // Every cluster of the drawing is free again; the entries keep their
  // places, so that those behind them still stand for their own blocks.
  for (; i < Clusters.Count(); ++i) {
    TDGGData& e = Clusters.GetItem(i);
    if (e.Free || e.DrawingId != drawingId) continue;
    // An entry in use gets no block start when read, so it is derived from its place: index 2
    // stands for 3072. Without it TakeFreeCluster would hand out 0.
    if (e.FirstShapeId == 0) e.FirstShapeId = static_cast<uint32_t>(i + 1) * 1024;
    e.Free = true;
    // A zero id with zero ids used is the pattern TDGG::ReadFromStream recognises as free, so the
    // state survives a save and reload.
    e.DrawingId = 0;
    e.Drawing = nullptr;
    e.ShapeIdsUsed = 0;
    e.Changed = false;
  }
  if (Clusters.SavedDrawings > 0) --Clusters.SavedDrawings;
}

// SavedDrawings is left alone, as the drawing was already counted when it was registered.
uint32_t TEscherGroup::AddCluster(TEscherDrawing* drawing) {
  if (TDGGData* free = TakeFreeCluster(drawing, drawing->DrawingId())) return free->FirstShapeId;
  auto entry = std::make_unique<TDGGData>();
  entry->DrawingId = drawing->DrawingId();
  entry->Drawing = drawing;
  entry->Changed = true;
  entry->FirstShapeId = NextShapeIdBlock();
  // Copied first, because the entry is given away on the next line.
  const uint32_t first = entry->FirstShapeId;
  Clusters.Add(std::move(entry));
  return first;
}

// Only ever raises the mark: 5000 gives 4096, so the next block starts at 5120.
void TEscherGroup::ShapeIdsInUse(uint32_t largest) { ShapeIdBlock = std::max(ShapeIdBlock, largest / 1024 * 1024); }

// Starting from 0 the first block is 1024, so ids below that are never handed out here.
uint32_t TEscherGroup::NextShapeIdBlock() {
  ShapeIdBlock += 1024;
  return ShapeIdBlock;
}

}  // namespace xls
