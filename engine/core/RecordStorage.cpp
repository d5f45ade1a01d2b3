// Raw record lists, the default skeletons of globals and sheet substreams, and
// the move of skeleton records into file order while a workbook is read.
#include "engine/core/RecordStorage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/XLSStream.h"
#include "platform/win/CodePage.h"

namespace xls {

namespace {

// Keeps records as header-plus-data blocks in a main list, beside a second list of default blocks.
// MakeDefaults fills the default list and binds one reference per identifier, so it must run
// before typed access. While a file is read, SetDefaultRec and PutPlaceholder go through PutRec,
// which moves defaults into the main list in skeleton order and rebinds their references;
// CopyDefaults fills the main list with copies instead. Typed getters and setters follow the
// references to whichever list holds the bound block.
std::string Hex4(uint16_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%.4X", v);
  return buf;
}

// Little-endian builder of default record data.
class Bytes {
public:
  Bytes& W(uint16_t v) {
    b_.push_back(static_cast<uint8_t>(v));
    b_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Bytes& D(uint32_t v) {
    // Low byte first: D(0x000080C9) appends C9 80 00 00.
    for (int i = 0; i < 4; ++i) b_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes& B(uint8_t v) {
    b_.push_back(v);
    return *this;
  }
  Bytes& F(double v) {
    uint8_t raw[8];
    // The bytes go in host order, which is the file's order on a little-endian machine.
    std::memcpy(raw, &v, 8);
    b_.insert(b_.end(), raw, raw + 8);
    return *this;
  }
  const std::vector<uint8_t>& data() const { return b_; }

private:
  std::vector<uint8_t> b_;
};

// Data length of record 0x005C: three leading bytes and up to 109 bytes of name, 3 + 109 = 112.
constexpr uint16_t kWriteAccessLength = 112;
constexpr size_t kUserNameMax = 109;

}  // namespace

// ---- Record block -------------------------------------------------------------

TRecordBlock::TRecordBlock(uint16_t recId, uint16_t length, const void* data) : bytes_(4 + size_t(length), 0) {
  bytes_[0] = static_cast<uint8_t>(recId);
  bytes_[1] = static_cast<uint8_t>(recId >> 8);
  bytes_[2] = static_cast<uint8_t>(length);
  bytes_[3] = static_cast<uint8_t>(length >> 8);
  // The buffer starts zeroed, so null data with a length gives a zero-filled record.
  if (data && length) std::memcpy(bytes_.data() + 4, data, length);
}

void TRecordBlock::Resize(uint16_t length, const void* data) {
  // Growing may reallocate, so data must not point into this block, and pointers taken earlier
  // from Data() or Bytes() go stale. The block object keeps its address, so references to it hold.
  bytes_.resize(4 + size_t(length), 0);
  bytes_[2] = static_cast<uint8_t>(length);
  bytes_[3] = static_cast<uint8_t>(length >> 8);
  if (data && length) std::memcpy(bytes_.data() + 4, data, length);
}

uint16_t TRecordBlock::GetWord(size_t offset) const {
  // With 3 data bytes, offset 1 is the last readable word; offset 2 would need a fourth byte and
  // gives 0.
  if (offset + 2 > Length()) return 0;
  return static_cast<uint16_t>(Data()[offset] | (Data()[offset + 1] << 8));
}

void TRecordBlock::SetWord(size_t offset, uint16_t value) {
  if (offset + 2 > Length()) return;
  Data()[offset] = static_cast<uint8_t>(value);
  Data()[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// ---- Base storage -------------------------------------------------------------

void TBaseRecordStorage::Clear() {
  FItems.clear();
  ++FChanges;
}

void TBaseRecordStorage::CheckIndex(int index) const {
  if (index < 0 || index >= Count())
    throw vcl::EListError("List index out of bounds (" + std::to_string(index) + ")");
}

TRecordBlock* TBaseRecordStorage::AddRec(uint32_t header, const void* data) {
  // The list holds pointers, so a block keeps its address while the list grows; the references in
  // FRefs depend on that.
  FItems.push_back(std::make_unique<TRecordBlock>(static_cast<uint16_t>(header), static_cast<uint16_t>(header >> 16), data));
  ++FChanges;
  return FItems.back().get();
}

TRecordBlock* TBaseRecordStorage::InsertRec(int index, uint32_t header, const void* data) {
  // An index equal to Count() appends; CheckIndex alone would reject it.
  if (index != Count()) CheckIndex(index);
  auto block = std::make_unique<TRecordBlock>(static_cast<uint16_t>(header), static_cast<uint16_t>(header >> 16), data);
  TRecordBlock* p = block.get();
  FItems.insert(FItems.begin() + index, std::move(block));
  ++FChanges;
  return p;
}

void TBaseRecordStorage::Delete(int index) {
  CheckIndex(index);
  FItems.erase(FItems.begin() + index);
  ++FChanges;
}

int TBaseRecordStorage::FindRec(uint16_t recId) const {
  // Finds the first match and skips emptied slots, such as those PutRec leaves in the default
  // list.
  for (int i = 0; i < Count(); ++i)
    if (FItems[i] && FItems[i]->RecID() == recId) return i;
  return -1;
}

TRecordBlock* TBaseRecordStorage::GetRec(int index) const {
  CheckIndex(index);
  return FItems[index].get();
}

void TBaseRecordStorage::WriteRec(int index, TXLSStream& stream) const {
  const TRecordBlock* r = GetRec(index);
  // The block's bytes already start with the 4-byte header, so they go out as they are; an emptied
  // slot writes nothing.
  if (r) stream.Write(r->Bytes(), static_cast<int32_t>(r->Size()));
}

void TBaseRecordStorage::WriteAllRecs(TXLSStream& stream) const {
  for (int i = 0; i < Count(); ++i) WriteRec(i, stream);
}

std::unique_ptr<TRecordBlock> TBaseRecordStorage::SetRec(int index, std::unique_ptr<TRecordBlock> block) {
  CheckIndex(index);
  // After the swap, block owns the old record. A typed reference bound to it is not moved here;
  // BindDefaultRec does that.
  std::swap(FItems[index], block);
  ++FChanges;
  return block;
}

int64_t TBaseRecordStorage::TotalSize() const {
  // Counts 4 header bytes plus the data: two records with 2 and 8 data bytes give 18.
  int64_t total = 0;
  for (const auto& r : FItems)
    if (r) total += 4 + r->Length();
  return total;
}

TRecordBlock* TBaseRecordStorage::UpdateRec(int index, uint16_t length, const void* data) {
  TRecordBlock* r = GetRec(index);
  // GetRec accepts an emptied slot and returns null, so that case raises the index error here.
  if (!r) throw vcl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  // The block changes in place, so references to it hold, and FChanges stays as it is because the
  // list does not change.
  r->Resize(length, data);
  return r;
}

// Appends copies behind what dest already holds. dest must be another storage, since adding to the
// list being walked would invalidate the loop.
void TBaseRecordStorage::CopyRecs(TBaseRecordStorage& dest) const {
  for (const auto& r : FItems)
    if (r) dest.AddRec(r->Header(), r->Data());
}

// ---- Storage with defaults ------------------------------------------------------

void TRecordStorageDefault::Clear() {
  TBaseRecordStorage::Clear();
  FDefaults.Clear();
}

TRecordBlock* TRecordStorageDefault::AddDefault(uint16_t recId, uint16_t length) {
  // Null data gives a zero-filled block of full length; the caller writes its values through the
  // returned pointer.
  return FDefaults.AddRec(recId, length, nullptr);
}

TRecordBlock* TRecordStorageDefault::AddDefaultWord(uint16_t recId, uint16_t value) {
  uint8_t raw[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return FDefaults.AddRec(recId, 2, raw);
}

void TRecordStorageDefault::CopyDefaults() {
  // The qualified call empties just the main list; this class's own Clear would also drop the
  // defaults about to be copied.
  TBaseRecordStorage::Clear();
  for (const auto& r : FDefaults.FItems) {
    if (!r) continue;
    // Bind the typed references to the copies: settings changed after the
    // first save must reach the records that later saves write.
    BindDefaultRec(AddRec(r->Header(), r->Data()));
  }
}

// A record already in the main list is overwritten where it stands. Otherwise the defaults up to
// its own entry move there, the earlier ones with their default data. On a fresh sheet skeleton, a
// first record 0x000C brings over 0x0809 and 0x000D as defaults, then 0x000C with the file's data;
// a 0x000D read later overwrites the entry already moved.
void TRecordStorageDefault::PutRec(uint32_t header, const void* data) {
  uint16_t recId = static_cast<uint16_t>(header);
  uint16_t length = static_cast<uint16_t>(header >> 16);
  int inMain = FindRec(recId);
  if (inMain >= 0) {
    // The block object stays the same, so its reference in FRefs needs no rebinding.
    TRecordBlock* r = FItems[inMain].get();
    // A record longer or shorter than the skeleton's (as some writers give
    // PROTECT, say) replaces it as it stands; words it lacks read as 0.
    if (r->Length() != length) r->Resize(length, data);
    else if (data && length) std::memcpy(r->Data(), data, length);
    return;
  }
  int found = FDefaults.FindRec(recId);
  if (found < 0) throw EXLSError("Excpected default record " + Hex4(recId) + " not found.");
  // Defaults the file lacks land in front of the next skeleton record it provides.
  for (int i = 0; i <= found; ++i) {
    std::unique_ptr<TRecordBlock>& slot = FDefaults.FItems[i];
    if (!slot) continue;
    TRecordBlock* moved = i == found ? AddRec(header, data) : AddRec(slot->Header(), slot->Data());
    // Rebinding comes before the reset, which frees the block the reference pointed at. The slot
    // stays as null, so the positions of the other defaults do not shift.
    BindDefaultRec(moved);
    slot.reset();
  }
}

// ---- Skeleton references ---------------------------------------------------------

void TRecordStorageSkeleton::ResetRefs(const std::vector<uint16_t>& ids) {
  // References start as null, so Ref raises an error for an identifier until BindDefaultRec gives
  // it a block.
  FRefs.clear();
  for (uint16_t id : ids) FRefs.emplace_back(id, nullptr);
}

void TRecordStorageSkeleton::BindDefaultRec(TRecordBlock* record) {
  for (auto& ref : FRefs)
    if (ref.first == record->RecID()) {
      ref.second = record;
      return;
    }
  throw EXLSError("[int] Unknown move default record " + Hex4(record->RecID()));
}

TRecordBlock* TRecordStorageSkeleton::Ref(uint16_t recId) const {
  // Raises an error for an unknown or unbound identifier and never returns null, so the accessors
  // can dereference the result directly.
  for (const auto& ref : FRefs)
    if (ref.first == recId && ref.second) return ref.second;
  throw EXLSError("[int] Default record " + Hex4(recId) + " is missing");
}

// Just the value 1 counts as true: a stored 2, or a record with fewer than two data bytes, reads
// as false.
bool TRecordStorageSkeleton::GetBool(uint16_t recId) const { return Ref(recId)->GetWord(0) == 1; }

// On a record with fewer than two data bytes, SetWord drops the value without an error.
void TRecordStorageSkeleton::SetBool(uint16_t recId, bool value) { Ref(recId)->SetWord(0, value ? 1 : 0); }

uint16_t TRecordStorageSkeleton::GetWordRec(uint16_t recId) const { return Ref(recId)->GetWord(0); }

void TRecordStorageSkeleton::SetWordRec(uint16_t recId, uint16_t value) { Ref(recId)->SetWord(0, value); }

// ---- Globals ------------------------------------------------------------------

namespace {

struct DefaultRec {
  uint16_t id;
  std::vector<uint8_t> data;
};

// Gives 16 data bytes, four words and two double words. The type is 0x0005 in the globals skeleton
// and 0x0010 in the sheet's.
std::vector<uint8_t> BOFData(uint16_t type) {
  return Bytes().W(0x0600).W(type).W(0x18AF).W(0x07CD).D(0x000080C9).D(0x00000106).data();
}

// The order matters: PutRec walks it from the front, so it decides where defaults land that a file
// lacks. An identifier may appear once, because FindRec and BindDefaultRec stop at the first
// match.
const std::vector<DefaultRec>& GlobalsSkeleton() {
  static const std::vector<DefaultRec> recs = [] {
    std::vector<uint8_t> writeAccess(kWriteAccessLength, 0x20);
    // UserName reads these three bytes as a count of 0 with option 0.
    writeAccess[0] = writeAccess[1] = writeAccess[2] = 0;
    return std::vector<DefaultRec>{
        {0x0809, BOFData(0x0005)},
        {0x005C, writeAccess},
        {0x0042, Bytes().W(1200).data()},
        {0x0161, Bytes().W(0).data()},
        {0x013D, {}},
        {0x009C, Bytes().W(14).data()},
        {0x0019, Bytes().W(0).data()},
        {0x0012, Bytes().W(0).data()},
        {0x0013, Bytes().W(0).data()},
        {0x01AF, Bytes().W(0).data()},
        {0x003D, Bytes().W(100).W(100).W(10000).W(7000).W(0x0038).W(0).W(0).W(1).W(600).data()},
        {0x0040, Bytes().W(0).data()},
        {0x008D, Bytes().W(0).data()},
        {0x0022, Bytes().W(0).data()},
        {0x000E, Bytes().W(1).data()},
        {0x01B7, Bytes().W(0).data()},
        {0x00DA, Bytes().W(0).data()},
        {0x8001, {}},
        {0x8002, {}},
        {0x008C, Bytes().W(1).W(46).data()},
        {0x01C1, Bytes().W(0x01C1).W(0).D(0x00FFFFFF).data()},
        {0x8003, {}},
        {0x8004, {}},
        {0x8005, {}},
        {0x000A, {}},
    };
  }();
  return recs;
}

// The order and uniqueness rules of the globals skeleton hold here too. Entries from 0x8101 up
// carry no data and just mark positions.
const std::vector<DefaultRec>& SheetSkeleton() {
  static const std::vector<DefaultRec> recs = {
      {0x0809, BOFData(0x0010)},
      {0x000D, Bytes().W(1).data()},
      {0x000C, Bytes().W(100).data()},
      {0x000F, Bytes().W(1).data()},
      {0x0011, Bytes().W(0).data()},
      {0x0010, Bytes().F(0.001).data()},
      {0x005F, Bytes().W(1).data()},
      {0x002B, Bytes().W(0).data()},
      {0x002A, Bytes().W(0).data()},
      {0x0082, Bytes().W(1).data()},
      {0x0080, Bytes().W(0).W(0).W(0).W(0).data()},
      {0x0225, Bytes().W(0).W(255).data()},
      {0x0081, Bytes().W(0x04C1).data()},
      {0x8101, {}},
      {0x8102, {}},
      {0x8103, {}},
      {0x0083, Bytes().W(0).data()},
      {0x0084, Bytes().W(0).data()},
      {0x00A1, Bytes().W(0).W(100).W(1).W(1).W(1).W(0x06B6).W(600).W(600).F(0.5).F(0.5).W(0).data()},
      {0x0012, Bytes().W(0).data()},
      {0x0055, Bytes().W(8).data()},
      {0x0200, Bytes().D(0).D(0).W(0).W(0).W(0).data()},
      {0x8104, {}},
      {0x8105, {}},
      {0x023E, Bytes().W(0x04B6).W(0).W(0).D(64).W(0).W(0).D(0).data()},
      {0x8106, {}},
      {0x001D, Bytes().B(3).W(1).W(1).W(0).W(1).W(1).W(1).B(1).B(1).data()},
      {0x000A, {}},
  };
  return recs;
}

template <typename Storage>
void FillSkeleton(Storage& storage, const std::vector<DefaultRec>& skeleton, std::vector<uint16_t>& ids) {
  // Collects the identifiers in ids as it adds the blocks; ResetRefs needs them before binding can
  // start.
  for (const DefaultRec& d : skeleton) {
    TRecordBlock* r = storage.AddDefault(d.id, static_cast<uint16_t>(d.data.size()));
    if (!d.data.empty()) std::memcpy(r->Data(), d.data.data(), d.data.size());
    ids.push_back(d.id);
  }
}

bool Contains(std::initializer_list<uint16_t> ids, uint16_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

void TRecordStorageGlobals::MakeDefaults() {
  Clear();
  std::vector<uint16_t> ids;
  FillSkeleton(*this, GlobalsSkeleton(), ids);
  // Clear has freed the blocks that older references pointed at, so the references are rebuilt
  // before they are bound again.
  ResetRefs(ids);
  // Until records reach the main list, the references point at the defaults, so settings can
  // already be read and changed.
  for (int i = 0; i < FDefaults.Count(); ++i) BindDefaultRec(FDefaults.GetRec(i));
}

void TRecordStorageGlobals::SetDefaultRec(uint32_t header, const void* data) {
  uint16_t id = static_cast<uint16_t>(header);
  // These are the skeleton's identifiers without the BOF, which is tested separately, and the
  // placeholders, which enter through PutPlaceholder.
  if (Contains({0x000A, 0x000E, 0x0012, 0x0013, 0x0019, 0x0022, 0x003D, 0x0040, 0x0042, 0x005C, 0x008C, 0x008D, 0x009C,
                0x00DA, 0x013D, 0x0161, 0x01AF, 0x01B7, 0x01C1},
               id) ||
      TXLSStream::IsBOFRecord(id)) {
    PutRec(header, data);
    return;
  }
  throw EXLSError("[int] Unknown default record " + Hex4(id));
}

void TRecordStorageGlobals::PutPlaceholder(uint16_t placeholderId) {
  if (placeholderId < 0x8001 || placeholderId > 0x8005)
    throw EXLSError("[int] Unknown int. default record " + Hex4(placeholderId));
  // A placeholder has no data; putting it first brings over the skeleton records ahead of it that
  // are still waiting.
  PutRec(MakeRecHeader(placeholderId, 0), nullptr);
}

std::u16string TRecordStorageGlobals::UserName(unsigned codePage) const {
  const TRecordBlock* r = Ref(0x005C);
  const uint8_t* d = r->Data();
  size_t len = r->Length();
  std::u16string name;
  // BIFF8 keeps a 16-bit count and an option byte; BIFF5 a count byte only.
  uint16_t count = len >= 3 ? static_cast<uint16_t>(d[0] | (d[1] << 8)) : 0;
  // 0xFF matches neither option, so a record under three bytes can only be read in the count-byte
  // form.
  uint8_t option = len >= 3 ? d[2] : 0xFF;
  // A form is used only if its text fits the record. The data 03 41 42 43 has 0x42 as its option,
  // so both 16-bit-count forms fail; the count byte 3 then fits, as 1 + 3 = 4, and takes the last
  // three bytes as the name.
  if (option == 1 && 3 + size_t(count) * 2 <= len) {
    for (size_t i = 0; i < count; ++i) name.push_back(static_cast<char16_t>(d[3 + 2 * i] | (d[4 + 2 * i] << 8)));
  } else if (option == 0 && 3 + size_t(count) <= len) {
    name = win::MultiByteToWide(reinterpret_cast<const char*>(d + 3), count, codePage);
  } else if (len >= 1 && 1 + size_t(d[0]) <= len) {
    name = win::MultiByteToWide(reinterpret_cast<const char*>(d + 1), d[0], codePage);
  }
  // Space padding may be counted in the name, so blanks and control characters go from both ends;
  // a name of blanks alone becomes empty.
  auto blank = [](char16_t c) { return c <= 0x20; };
  while (!name.empty() && blank(name.back())) name.pop_back();
  size_t start = 0;
  while (start < name.size() && blank(name[start])) ++start;
  return name.substr(start);
}

void TRecordStorageGlobals::SetUserName(const std::u16string& name, unsigned codePage) {
  std::string text = win::WideToMultiByte(name.substr(0, kUserNameMax), codePage);
  // The first cut counts UTF-16 units, this one bytes: in a double-byte code page 109 units can
  // become 218 bytes.
  if (text.size() > kUserNameMax) text.resize(kUserNameMax);
  TRecordBlock* r = Ref(0x005C);
  // A record read from a file may have another length, and the fill below needs all 112 bytes.
  if (r->Length() != kWriteAccessLength) r->Resize(kWriteAccessLength, nullptr);
  uint8_t* d = r->Data();
  std::memset(d, 0x20, kWriteAccessLength);
  // The count is at most 109 and fits the low byte; the zero high byte and option 0 make UserName
  // read the text as 8-bit.
  d[0] = static_cast<uint8_t>(text.size());
  d[1] = d[2] = 0;
  std::memcpy(d + 3, text.data(), text.size());
}

// ---- Sheet --------------------------------------------------------------------

void TRecordStorageSheet::MakeDefaults() {
  Clear();
  std::vector<uint16_t> ids;
  FillSkeleton(*this, SheetSkeleton(), ids);
  ResetRefs(ids);
  for (int i = 0; i < FDefaults.Count(); ++i) BindDefaultRec(FDefaults.GetRec(i));
}

void TRecordStorageSheet::SetDefaultRec(uint32_t header, const void* data) {
  uint16_t id = static_cast<uint16_t>(header);
  if (TXLSStream::IsBOFRecord(id)) {
    // Any BOF of a sheet substream is kept under the BIFF5/8 identifier (a
    // BOF by its identifier, not by a low byte 0x09 that chart records share).
    PutRec(MakeRecHeader(0x0809, static_cast<uint16_t>(header >> 16)), data);
    return;
  }
  // Again the skeleton's identifiers without BOF and placeholders; an identifier outside the
  // skeleton would find no default in PutRec.
  if (Contains({0x000A, 0x000C, 0x000D, 0x000F, 0x0010, 0x0011, 0x0012, 0x001D, 0x002A, 0x002B, 0x0055, 0x005F, 0x0080,
                0x0081, 0x0082, 0x0083, 0x0084, 0x00A1, 0x0200, 0x0225, 0x023E},
               id)) {
    PutRec(header, data);
    return;
  }
  throw EXLSError("[int] Unknown default record " + Hex4(id));
}

// KeptSubstreamRecord, 0x8107, lies just past the accepted range and is refused; it has no
// skeleton entry.
void TRecordStorageSheet::PutPlaceholder(uint16_t placeholderId) {
  if (placeholderId < 0x8101 || placeholderId > 0x8106)
    throw EXLSError("[int] Unknown int. default record " + Hex4(placeholderId));
  PutRec(MakeRecHeader(placeholderId, 0), nullptr);
}

double TRecordStorageSheet::Delta() const {
  const TRecordBlock* r = Ref(0x0010);
  // A shorter record holds no complete double, so 0 is returned instead of reading past its end.
  if (r->Length() < 8) return 0;
  double v;
  // The data is a plain byte buffer with no promised alignment for a double, so it is copied, not
  // cast.
  std::memcpy(&v, r->Data(), 8);
  return v;
}

void TRecordStorageSheet::SetDelta(double v) {
  TRecordBlock* r = Ref(0x0010);
  // Only a short record is resized; a longer one keeps its length and the bytes after the first 8.
  if (r->Length() < 8) r->Resize(8, nullptr);
  std::memcpy(r->Data(), &v, 8);
}

}  // namespace xls
