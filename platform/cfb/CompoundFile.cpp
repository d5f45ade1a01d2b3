// Compound-file reader (versions 3 and 4) and writer (version 3). The reader
// bounds every sector number, count and length by the image, and refuses
// chains that loop or share sectors, so damaged input ends in CompoundFileError.
// Files are mapped rather than read where the system allows it.
#include "platform/cfb/CompoundFile.h"
#include "platform/win/CodePage.h"
#include "platform/win/VirtualMemory.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cfb {

const std::array<uint8_t, 8> Signature = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

namespace {

constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr uint32_t kDifSect = 0xFFFFFFFC;
constexpr uint32_t kFatSect = 0xFFFFFFFD;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr uint32_t kHeaderSize = 512;
constexpr uint32_t kDirEntrySize = 128;
constexpr uint32_t kMiniSectorSize = 64;
constexpr uint32_t kMiniStreamCutoff = 4096;
constexpr uint32_t kHeaderDifatEntries = 109;

[[noreturn]] void Fail(const std::string& what) { throw CompoundFileError("Compound file: " + what); }
// Messages are text in the host's code page, file names (UTF-8 on disk) too.
std::string MessagePath(const std::string& utf8Path) {
  return win::WideToMultiByte(win::MultiByteToWide(utf8Path, 65001));
}

std::string Num(uint64_t v) { return std::to_string(v); }

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Get64(const uint8_t* p) { return static_cast<uint64_t>(Get32(p)) | (static_cast<uint64_t>(Get32(p + 4)) << 32); }
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

void CheckName(const std::u16string& name) {
  if (name.empty()) Fail("an element name must not be empty");
  if (name.size() > MaxNameLength) Fail("element name longer than 31 characters");
  for (char16_t c : name)
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!' || c == 0) Fail("element name holds an illegal character");
}

// ---- Reading ------------------------------------------------------------------

class Reader {
public:
  Reader(const uint8_t* data, size_t size) {
    if (size < kHeaderSize) Fail("truncated header (" + Num(size) + " of 512 bytes)");
    if (std::memcmp(data, Signature.data(), Signature.size()) != 0) Fail("not a compound file (bad signature)");
    const uint8_t* h = data;
    major_ = Get16(h + 26);
    // The byte-order mark (offset 28) is not asked: every compound file is
    // little-endian, and one whose mark is damaged but whose header is
    // otherwise sound is read as such, as other readers read it.
    uint16_t sectorShift = Get16(h + 30);
    uint16_t miniShift = Get16(h + 32);
    if (!((major_ == 3 && sectorShift == 9) || (major_ == 4 && sectorShift == 12)))
      Fail("unsupported version " + Num(major_) + " with sector shift " + Num(sectorShift));
    if (miniShift != 6) Fail("unsupported mini sector shift " + Num(miniShift));
    if (Get32(h + 56) != kMiniStreamCutoff) Fail("unsupported mini stream cutoff " + Num(Get32(h + 56)));
    sectorSize_ = 1u << sectorShift;
    if (size < sectorSize_) Fail("truncated header sector");
    // A last sector cut short by the writer is read as if padded with zeros.
    uint64_t body = size - sectorSize_;
    uint64_t sectors = (body + sectorSize_ - 1) / sectorSize_;
    if (sectors >= kMaxRegSect) Fail("image too large");
    sectorCount_ = static_cast<uint32_t>(sectors);
    // The caller's bytes are read in place; only an image whose last sector is
    // short is copied, to pad it.
    size_t full = static_cast<size_t>(sectorSize_ + uint64_t(sectorCount_) * sectorSize_);
    if (size == full) {
      image_ = data;
    } else {
      padded_.assign(data, data + size);
      padded_.resize(full, 0);
      image_ = padded_.data();
    }
    win::ReserveBacked(owner_, sectorCount_);
    owner_.assign(sectorCount_, 0);
    header_.assign(h, h + kHeaderSize);
  }

  // With the owner of the caller's bytes given, streams whose sectors follow
  // each other view the bytes in place instead of copying them. An image
  // that had to be padded is a copy already, and is not shared.
  void ShareImage(std::shared_ptr<const void> keeper, int file) {
    if (!padded_.empty()) return;
    keeper_ = std::move(keeper);
    file_ = file;
  }

  std::unique_ptr<Storage> Read(int& version) {
    version = major_;
    ReadFat();
    ReadDirectory();
    return BuildTree();
  }

private:
  const uint8_t* Sector(uint32_t s) const { return image_ + sectorSize_ + uint64_t(s) * sectorSize_; }

  void ClaimSector(uint32_t s, uint32_t chain, const char* what) {
    if (s >= sectorCount_) Fail(std::string(what) + ": sector " + Num(s) + " is past the end of the file");
    if (owner_[s] == chain) Fail(std::string(what) + ": sector chain has a cycle at sector " + Num(s));
    if (owner_[s] != 0) Fail(std::string(what) + ": sector " + Num(s) + " belongs to two chains");
    owner_[s] = chain;
  }

  // The FAT sectors are those the header and the DIFAT chain list, up to
  // the header's counts: a count larger than that list (some writers leave
  // one) is read by the list, which ends at its first entry that names no
  // sector, as other readers read it. A FAT sector the list lacks leaves
  // the sectors it would describe without an entry, which a chain that
  // reaches them reports.
  void ReadFat() {
    uint32_t fatCount = Get32(header_.data() + 44);
    uint32_t difatStart = Get32(header_.data() + 68);
    uint32_t difatCount = Get32(header_.data() + 72);
    std::vector<uint32_t> fatSectors;
    fatSectors.reserve(std::min(fatCount, sectorCount_));
    bool listEnded = false;
    auto take = [&](uint32_t s) {
      if (s >= kMaxRegSect) listEnded = true;
      else fatSectors.push_back(s);
    };
    for (uint32_t i = 0; i < kHeaderDifatEntries && fatSectors.size() < fatCount && !listEnded; ++i)
      take(Get32(header_.data() + 76 + 4 * i));
    uint32_t perDifat = sectorSize_ / 4 - 1;
    uint32_t s = difatStart;
    uint32_t chain = NextChain();
    for (uint32_t n = 0; n < difatCount && s < kMaxRegSect && fatSectors.size() < fatCount && !listEnded; ++n) {
      ClaimSector(s, chain, "DIFAT");
      const uint8_t* d = Sector(s);
      for (uint32_t i = 0; i < perDifat && fatSectors.size() < fatCount && !listEnded; ++i) take(Get32(d + 4 * i));
      s = Get32(d + 4 * perDifat);
    }
    if (fatSectors.empty()) Fail("the header lists no FAT sector");
    uint32_t perFat = sectorSize_ / 4;
    win::ReserveBacked(fat_, fatSectors.size() * perFat);
    uint32_t fatChain = NextChain();
    for (uint32_t fs : fatSectors) {
      ClaimSector(fs, fatChain, "FAT");
      const uint8_t* d = Sector(fs);
      for (uint32_t i = 0; i < perFat; ++i) fat_.push_back(Get32(d + 4 * i));
    }
  }

  uint32_t NextChain() { return ++chains_; }

  // Sectors of a chain through table, each claimed so that loops are caught;
  // limit is the number of addressable sectors. A stream's size gives the
  // number of sectors it takes: the chain is followed that far and no
  // further (what some writers leave linked after it is not the stream's),
  // and the list takes its room at once rather than growing by copies into
  // fresh pages. A sector that another chain lists too is read again, as
  // other readers read such files; shared is the count of such re-reads
  // of this table, which may not pass the table's size, so that no file
  // makes a reader copy its sectors over and over.
  std::vector<uint32_t> Chain(uint32_t start, const std::vector<uint32_t>& table, std::vector<uint32_t>& owner,
                              uint64_t& shared, uint32_t limit, const char* what, uint64_t expected = 0) {
    std::vector<uint32_t> result;
    if (expected > 1) win::ReserveBacked(result, static_cast<size_t>(std::min<uint64_t>(expected, limit)));
    uint32_t chain = NextChain();
    for (uint32_t s = start; s != kEndOfChain && (expected == 0 || result.size() < expected);) {
      if (s >= limit) Fail(std::string(what) + ": sector " + Num(s) + " is past the end of the file");
      if (s >= table.size()) Fail(std::string(what) + ": sector " + Num(s) + " has no allocation-table entry");
      if (owner[s] == chain) Fail(std::string(what) + ": sector chain has a cycle at sector " + Num(s));
      if (owner[s] != 0 && ++shared > limit) Fail(std::string(what) + ": sector " + Num(s) + " belongs to two chains");
      owner[s] = chain;
      result.push_back(s);
      s = table[s];
    }
    return result;
  }

  // The stream's data: a view of the shared image when its sectors are
  // contiguous there, else a copy gathered sector by sector.
  void ReadStream(Stream& stream, uint32_t start, uint64_t size) {
    std::vector<uint32_t> sectors = CheckedChain(start, size, "stream");
    bool contiguous = keeper_ != nullptr && !sectors.empty();
    for (size_t i = 1; i < sectors.size() && contiguous; ++i) contiguous = sectors[i] == sectors[i - 1] + 1;
    if (contiguous) {
      stream.SetView(keeper_, Sector(sectors[0]), static_cast<size_t>(size), file_,
                     static_cast<uint64_t>(Sector(sectors[0]) - image_));
      return;
    }
    // A stream in a few runs of a mapped file (writers put the allocation
    // table's sectors between them) is read from the file run by run.
    if (keeper_ && file_ >= 0 && !sectors.empty()) {
      std::vector<Stream::TFilePiece> pieces;
      uint64_t left = size;
      for (size_t i = 0; i < sectors.size() && left > 0; ++i) {
        const uint64_t n = std::min<uint64_t>(sectorSize_, left);
        const uint64_t at = static_cast<uint64_t>(Sector(sectors[i]) - image_);
        if (!pieces.empty() && pieces.back().FileOffset + pieces.back().Size == at)
          pieces.back().Size += static_cast<size_t>(n);
        else if (pieces.size() < kMaxFilePieces)
          pieces.push_back({at, static_cast<size_t>(n)});
        else
          break;
        left -= n;
      }
      if (left == 0) {
        stream.SetFileView(keeper_, Sector(sectors[0]), std::move(pieces), file_);
        return;
      }
    }
    stream.Data() = CopyChain(sectors, size);
  }
  // More runs than this are copied at the open.
  static constexpr size_t kMaxFilePieces = 64;

  std::vector<uint32_t> CheckedChain(uint32_t start, uint64_t size, const char* what) {
    std::vector<uint32_t> sectors =
        Chain(start, fat_, owner_, shared_, sectorCount_, what, (size + sectorSize_ - 1) / sectorSize_);
    if (uint64_t(sectors.size()) * sectorSize_ < size)
      Fail(std::string(what) + ": sector chain is shorter than the stream size " + Num(size));
    return sectors;
  }

  std::vector<uint8_t> ReadChain(uint32_t start, uint64_t size, const char* what) {
    return CopyChain(CheckedChain(start, size, what), size);
  }

  std::vector<uint8_t> CopyChain(const std::vector<uint32_t>& sectors, uint64_t size) const {
    // Appended sector by sector: the bytes are written once, not zeroed first.
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(size));
    uint64_t done = 0;
    for (uint32_t s : sectors) {
      if (done >= size) break;
      uint64_t n = std::min<uint64_t>(sectorSize_, size - done);
      out.insert(out.end(), Sector(s), Sector(s) + n);
      done += n;
    }
    return out;
  }

  std::vector<uint8_t> ReadMiniChain(uint32_t start, uint64_t size, const char* what) {
    uint32_t limit = static_cast<uint32_t>(miniStream_.size() / kMiniSectorSize);
    std::vector<uint32_t> sectors =
        Chain(start, miniFat_, miniOwner_, miniShared_, limit, what, (size + kMiniSectorSize - 1) / kMiniSectorSize);
    if (uint64_t(sectors.size()) * kMiniSectorSize < size)
      Fail(std::string(what) + ": mini sector chain is shorter than the stream size " + Num(size));
    std::vector<uint8_t> out(static_cast<size_t>(size));
    uint64_t done = 0;
    for (uint32_t s : sectors) {
      if (done >= size) break;
      uint64_t n = std::min<uint64_t>(kMiniSectorSize, size - done);
      std::memcpy(out.data() + done, miniStream_.data() + uint64_t(s) * kMiniSectorSize, static_cast<size_t>(n));
      done += n;
    }
    return out;
  }

  struct DirEntry {
    std::u16string name;
    uint8_t type = 0;
    uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
    Clsid clsid{};
    uint32_t state = 0;
    uint64_t ctime = 0, mtime = 0;
    uint32_t start = 0;
    uint64_t size = 0;
  };

  void ReadDirectory() {
    uint32_t start = Get32(header_.data() + 48);
    std::vector<uint32_t> sectors = Chain(start, fat_, owner_, shared_, sectorCount_, "directory");
    if (sectors.empty()) Fail("directory is empty");
    for (uint32_t s : sectors) dirBytes_.insert(dirBytes_.end(), Sector(s), Sector(s) + sectorSize_);
    entryCount_ = static_cast<uint32_t>(dirBytes_.size() / kDirEntrySize);
    DirEntry root = Entry(0);
    if (root.type != 5) Fail("first directory entry is not the root entry");
    // The mini stream lives in the root entry's sectors; its allocation table in its own chain.
    uint64_t miniSize = major_ == 3 ? (root.size & 0xFFFFFFFFu) : root.size;
    if (miniSize > uint64_t(sectorCount_) * sectorSize_) Fail("mini stream size is larger than the file");
    // A size that ends inside a mini sector (some writers give the end of
    // the last stream) still holds that whole sector, which its sector of the
    // file holds too.
    if (miniSize > 0)
      miniStream_ = ReadChain(root.start, (miniSize + kMiniSectorSize - 1) / kMiniSectorSize * kMiniSectorSize,
                              "mini stream");
    // The mini FAT is its chain, whatever sector count the header gives.
    uint32_t miniFatStart = Get32(header_.data() + 60);
    uint32_t miniFatCount = Get32(header_.data() + 64);
    if (miniFatStart != kEndOfChain && miniFatCount > 0) {
      std::vector<uint32_t> ms = Chain(miniFatStart, fat_, owner_, shared_, sectorCount_, "mini FAT");
      for (uint32_t s : ms) {
        const uint8_t* d = Sector(s);
        for (uint32_t i = 0; i < sectorSize_ / 4; ++i) miniFat_.push_back(Get32(d + 4 * i));
      }
    }
    miniOwner_.assign(miniStream_.size() / kMiniSectorSize, 0);
  }

  DirEntry Entry(uint32_t id) const {
    if (id >= entryCount_) Fail("directory entry " + Num(id) + " is past the end of the directory");
    const uint8_t* p = dirBytes_.data() + size_t(id) * kDirEntrySize;
    DirEntry e;
    uint16_t nameLength = Get16(p + 64);
    if (nameLength > 64) Fail("directory entry " + Num(id) + " has a name length of " + Num(nameLength) + ", over 64");
    if (nameLength % 2 != 0) Fail("directory entry " + Num(id) + " has an odd name length");
    // The length counts the terminating zero.
    for (uint16_t i = 0; i + 2 < nameLength; i += 2) e.name.push_back(Get16(p + i));
    e.type = p[66];
    e.left = Get32(p + 68);
    e.right = Get32(p + 72);
    e.child = Get32(p + 76);
    std::memcpy(e.clsid.data(), p + 80, 16);
    e.state = Get32(p + 96);
    e.ctime = Get64(p + 100);
    e.mtime = Get64(p + 108);
    e.start = Get32(p + 116);
    e.size = Get64(p + 120);
    if (major_ == 3) e.size &= 0xFFFFFFFFu;  // version 3 writers may leave junk in the high half
    return e;
  }

  std::unique_ptr<Storage> BuildTree() {
    DirEntry rootEntry = Entry(0);
    auto root = std::make_unique<Storage>(u"Root Entry");
    ApplyHeader(*root, rootEntry);
    std::vector<bool> seen(entryCount_, false);
    seen[0] = true;
    // Work list of (storage, root of its sibling tree); explicit stacks keep
    // hostile, degenerate trees from exhausting the call stack.
    std::vector<std::pair<Storage*, uint32_t>> work = {{root.get(), rootEntry.child}};
    while (!work.empty()) {
      auto [storage, top] = work.back();
      work.pop_back();
      std::vector<uint32_t> stack;
      if (top != kNoStream) stack.push_back(top);
      std::vector<std::unique_ptr<Element>> children;
      while (!stack.empty()) {
        uint32_t id = stack.back();
        stack.pop_back();
        if (id >= entryCount_) Fail("directory entry " + Num(id) + " is past the end of the directory");
        if (seen[id]) Fail("directory entry " + Num(id) + " is reached twice (the tree has a cycle)");
        seen[id] = true;
        DirEntry e = Entry(id);
        if (e.left != kNoStream) stack.push_back(e.left);
        if (e.right != kNoStream) stack.push_back(e.right);
        if (e.type == 1) {
          auto st = std::make_unique<Storage>(e.name);
          ApplyHeader(*st, e);
          work.push_back({st.get(), e.child});
          children.push_back(std::move(st));
        } else if (e.type == 2) {
          auto sm = std::make_unique<Stream>(e.name);
          ApplyHeader(*sm, e);
          if (e.size > uint64_t(sectorCount_) * sectorSize_)
            Fail("stream \"" + Narrow(e.name) + "\" is larger than the file");
          if (e.size > 0) {
            if (e.size < kMiniStreamCutoff)
              sm->Data() = ReadMiniChain(e.start, e.size, "stream");
            else
              ReadStream(*sm, e.start, e.size);
          }
          children.push_back(std::move(sm));
        } else if (e.type == 0) {
          Fail("directory entry " + Num(id) + " is unused but linked into the tree");
        } else if (e.type == 5) {
          Fail("directory entry " + Num(id) + " is a second root entry");
        }
        // Types 3 and 4 (lock bytes, property) hold nothing for us and are dropped.
      }
      std::stable_sort(children.begin(), children.end(),
                       [](const auto& a, const auto& b) { return CompareNames(a->Name(), b->Name()) < 0; });
      for (auto& c : children) storage->Insert(std::move(c));
    }
    return root;
  }

  static void ApplyHeader(Element& el, const DirEntry& e) {
    el.clsid = e.clsid;
    el.stateBits = e.state;
    el.creationTime = e.ctime;
    el.modifiedTime = e.mtime;
  }

  static std::string Narrow(const std::u16string& s) {
    std::string r;
    for (char16_t c : s) r += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    return r;
  }

  const uint8_t* image_ = nullptr;  // the caller's bytes, or padded_
  std::shared_ptr<const void> keeper_;  // owner of the caller's bytes, when they may be viewed
  int file_ = -1;                       // the file those bytes map, if they do
  std::vector<uint8_t> padded_;
  std::vector<uint8_t> header_;
  std::vector<uint8_t> dirBytes_;
  std::vector<uint8_t> miniStream_;
  std::vector<uint32_t> fat_, miniFat_;
  std::vector<uint32_t> owner_, miniOwner_;
  uint64_t shared_ = 0, miniShared_ = 0;
  uint32_t chains_ = 0;
  uint32_t sectorSize_ = 512;
  uint32_t sectorCount_ = 0;
  uint32_t entryCount_ = 0;
  uint16_t major_ = 3;
};

// ---- Writing ------------------------------------------------------------------

constexpr uint32_t kSector = 512;

struct FlatEntry {
  const Element* element;
  uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
  uint8_t colour = 1;  // 0 red, 1 black
  uint32_t start = kEndOfChain;
  uint64_t size = 0;
};

class Writer {
public:
  explicit Writer(const Storage& root) {
    entries_.push_back({&root});
    Flatten(0, root);
  }

  // The whole image; or, with bigOut, the image up to the streams of the
  // regular sectors, which come last in it one after the other, each padded
  // with zeros to whole sectors: their bytes are then given as views in
  // bigOut rather than copied (a save writes them straight from there).
  std::vector<uint8_t> Image(std::vector<std::span<const uint8_t>>* bigOut = nullptr) {
    // Mini stream and its allocation table.
    std::vector<uint32_t> miniFat;
    std::vector<const Stream*> big;
    std::vector<size_t> bigEntries;
    uint64_t miniBytes = 0;
    for (size_t i = 1; i < entries_.size(); ++i) {
      auto* sm = dynamic_cast<const Stream*>(entries_[i].element);
      if (!sm) {
        entries_[i].start = 0;
        continue;
      }
      uint64_t size = sm->Size();
      if (size > 0xFFFFFFFFull) Fail("stream larger than 4 GB cannot be written");
      entries_[i].size = size;
      if (size == 0) {
        entries_[i].start = kEndOfChain;
      } else if (size < kMiniStreamCutoff) {
        uint32_t first = static_cast<uint32_t>(miniFat.size());
        uint32_t n = static_cast<uint32_t>((size + kMiniSectorSize - 1) / kMiniSectorSize);
        for (uint32_t k = 0; k < n; ++k) miniFat.push_back(k + 1 < n ? first + k + 1 : kEndOfChain);
        entries_[i].start = first;
        miniStreams_.push_back(sm);
        miniBytes += uint64_t(n) * kMiniSectorSize;
      } else {
        big.push_back(sm);
        bigEntries.push_back(i);
      }
    }
    auto sectorsFor = [](uint64_t bytes) { return static_cast<uint32_t>((bytes + kSector - 1) / kSector); };
    uint32_t dirSectors = sectorsFor(uint64_t(entries_.size()) * kDirEntrySize);
    uint32_t miniFatSectors = sectorsFor(uint64_t(miniFat.size()) * 4);
    uint32_t miniStreamSectors = sectorsFor(miniBytes);
    uint64_t dataSectors = uint64_t(dirSectors) + miniFatSectors + miniStreamSectors;
    for (const Stream* sm : big) dataSectors += sectorsFor(sm->Size());
    // FAT and DIFAT sectors must describe themselves as well as the data.
    uint64_t fatSectors = 0, difatSectors = 0;
    for (;;) {
      uint64_t total = dataSectors + fatSectors + difatSectors;
      uint64_t needFat = (total + 127) / 128;
      uint64_t needDifat = needFat > kHeaderDifatEntries ? (needFat - kHeaderDifatEntries + 126) / 127 : 0;
      if (needFat == fatSectors && needDifat == difatSectors) break;
      fatSectors = std::max(fatSectors, needFat);
      difatSectors = std::max(difatSectors, needDifat);
    }
    uint64_t total = dataSectors + fatSectors + difatSectors;
    if (total >= kMaxRegSect) Fail("image too large");

    std::vector<uint32_t> fat(static_cast<size_t>(fatSectors * 128), kFreeSect);
    uint32_t next = 0;
    auto chain = [&](uint32_t count) -> uint32_t {
      if (count == 0) return kEndOfChain;
      uint32_t first = next;
      for (uint32_t k = 0; k < count; ++k) fat[first + k] = k + 1 < count ? first + k + 1 : kEndOfChain;
      next += count;
      return first;
    };
    uint32_t fatStart = next;
    for (uint64_t k = 0; k < fatSectors; ++k) fat[next++] = kFatSect;
    uint32_t difatStart = next;
    for (uint64_t k = 0; k < difatSectors; ++k) fat[next++] = kDifSect;
    uint32_t dirStart = chain(dirSectors);
    uint32_t miniFatStart = chain(miniFatSectors);
    uint32_t miniStreamStart = chain(miniStreamSectors);
    for (size_t k = 0; k < big.size(); ++k) entries_[bigEntries[k]].start = chain(sectorsFor(big[k]->Size()));
    entries_[0].start = miniBytes > 0 ? miniStreamStart : kEndOfChain;
    entries_[0].size = miniBytes;

    uint64_t imageSectors = total;
    if (bigOut) {
      bigOut->clear();
      for (const Stream* sm : big) imageSectors -= sectorsFor(sm->Size());
    }
    std::vector<uint8_t> image(static_cast<size_t>(kHeaderSize + imageSectors * kSector), 0);
    auto sector = [&](uint32_t s) { return image.data() + kHeaderSize + size_t(s) * kSector; };

    // Header.
    uint8_t* h = image.data();
    std::memcpy(h, Signature.data(), 8);
    Put16(h + 24, 0x003E);
    Put16(h + 26, 3);
    Put16(h + 28, 0xFFFE);
    Put16(h + 30, 9);
    Put16(h + 32, 6);
    Put32(h + 44, static_cast<uint32_t>(fatSectors));
    Put32(h + 48, dirStart);
    Put32(h + 56, kMiniStreamCutoff);
    Put32(h + 60, miniFatSectors ? miniFatStart : kEndOfChain);
    Put32(h + 64, miniFatSectors);
    Put32(h + 68, difatSectors ? difatStart : kEndOfChain);
    Put32(h + 72, static_cast<uint32_t>(difatSectors));
    for (uint32_t i = 0; i < kHeaderDifatEntries; ++i)
      Put32(h + 76 + 4 * i, i < fatSectors ? fatStart + i : kFreeSect);
    // DIFAT sectors: 127 FAT sector numbers each, then the next DIFAT sector.
    for (uint64_t d = 0; d < difatSectors; ++d) {
      uint8_t* p = sector(static_cast<uint32_t>(difatStart + d));
      for (uint32_t i = 0; i < 127; ++i) {
        uint64_t f = kHeaderDifatEntries + d * 127 + i;
        Put32(p + 4 * i, f < fatSectors ? static_cast<uint32_t>(fatStart + f) : kFreeSect);
      }
      Put32(p + 508, d + 1 < difatSectors ? static_cast<uint32_t>(difatStart + d + 1) : kEndOfChain);
    }
    for (size_t i = 0; i < fat.size(); ++i) Put32(sector(fatStart) + 4 * i, fat[i]);

    // Directory, padded with unused entries.
    for (uint32_t i = 0; i < dirSectors * (kSector / kDirEntrySize); ++i) {
      uint8_t* p = sector(dirStart) + size_t(i) * kDirEntrySize;
      if (i >= entries_.size()) {
        Put32(p + 68, kNoStream);
        Put32(p + 72, kNoStream);
        Put32(p + 76, kNoStream);
        continue;
      }
      const FlatEntry& e = entries_[i];
      const std::u16string& name = i == 0 ? std::u16string(u"Root Entry") : e.element->Name();
      for (size_t k = 0; k < name.size(); ++k) Put16(p + 2 * k, name[k]);
      Put16(p + 64, static_cast<uint16_t>(2 * (name.size() + 1)));
      p[66] = i == 0 ? 5 : static_cast<uint8_t>(e.element->Type());
      p[67] = e.colour;
      Put32(p + 68, e.left);
      Put32(p + 72, e.right);
      Put32(p + 76, e.child);
      std::memcpy(p + 80, e.element->clsid.data(), 16);
      Put32(p + 96, e.element->stateBits);
      // Streams carry no times in the format.
      bool storage = i == 0 || e.element->Type() != ElementType::Stream;
      Put64(p + 100, storage && i != 0 ? e.element->creationTime : 0);
      Put64(p + 108, storage ? e.element->modifiedTime : 0);
      Put32(p + 116, e.start);
      Put64(p + 120, e.size);
    }

    for (size_t i = 0; i < miniFat.size(); ++i) Put32(sector(miniFatStart) + 4 * i, miniFat[i]);
    uint64_t at = 0;
    for (const Stream* sm : miniStreams_) {
      std::span<const uint8_t> bytes = sm->View();
      std::memcpy(sector(miniStreamStart) + at, bytes.data(), bytes.size());
      at += (sm->Size() + kMiniSectorSize - 1) / kMiniSectorSize * kMiniSectorSize;
    }
    for (size_t k = 0; k < big.size(); ++k) {
      std::span<const uint8_t> bytes = big[k]->View();
      if (bigOut)
        bigOut->push_back(bytes);
      else
        std::memcpy(sector(entries_[bigEntries[k]].start), bytes.data(), bytes.size());
    }
    return image;
  }

private:
  // Gives every element an entry and links each storage's children as a
  // balanced, validly coloured red-black tree in the format's name order.
  void Flatten(size_t index, const Storage& storage) {
    std::vector<const Element*> kids;
    for (const auto& c : storage.Children()) kids.push_back(c.get());
    std::stable_sort(kids.begin(), kids.end(),
                     [](const Element* a, const Element* b) { return CompareNames(a->Name(), b->Name()) < 0; });
    if (kids.empty()) return;
    size_t base = entries_.size();
    for (const Element* k : kids) entries_.push_back({k});
    int maxDepth = 0;
    for (size_t n = kids.size(); n > 1; n >>= 1) ++maxDepth;
    bool lastLevelFull = ((kids.size() + 1) & kids.size()) == 0;
    entries_[index].child = Build(base, 0, kids.size(), 0, maxDepth, lastLevelFull);
    for (size_t i = 0; i < kids.size(); ++i)
      if (auto* st = dynamic_cast<const Storage*>(kids[i])) Flatten(base + i, *st);
  }

  uint32_t Build(size_t base, size_t lo, size_t hi, int depth, int maxDepth, bool lastLevelFull) {
    if (lo >= hi) return kNoStream;
    size_t mid = lo + (hi - lo - 1) / 2;
    FlatEntry& e = entries_[base + mid];
    e.colour = (depth == maxDepth && !lastLevelFull) ? 0 : 1;
    uint32_t left = Build(base, lo, mid, depth + 1, maxDepth, lastLevelFull);
    uint32_t right = Build(base, mid + 1, hi, depth + 1, maxDepth, lastLevelFull);
    entries_[base + mid].left = left;
    entries_[base + mid].right = right;
    return static_cast<uint32_t>(base + mid);
  }

  std::vector<FlatEntry> entries_;
  std::vector<const Stream*> miniStreams_;
};

}  // namespace

// ---- Names --------------------------------------------------------------------

int CompareNames(const std::u16string& a, const std::u16string& b) {
  // Shorter names first, then by upper case as Windows maps it, unit by unit.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = win::CharUpperWide(a[i]), y = win::CharUpperWide(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool NamesEqual(const std::u16string& a, const std::u16string& b) { return CompareNames(a, b) == 0; }

// ---- Stream -------------------------------------------------------------------

void Stream::SetFileView(std::shared_ptr<const void> keeper, const uint8_t* data, std::vector<TFilePiece> pieces,
                         int file) {
  size_t size = 0;
  for (const TFilePiece& p : pieces) size += p.Size;
  SetView(std::move(keeper), data, size, file, pieces.empty() ? 0 : pieces[0].FileOffset);
  if (ReadsFromFile() && pieces.size() > 1) viewPieces_ = std::move(pieces);
}

void Stream::SetView(std::shared_ptr<const void> keeper, const uint8_t* data, size_t size, int file,
                     uint64_t fileOffset) {
  viewPieces_.clear();
  std::vector<uint8_t>().swap(data_);
  viewKeeper_ = std::move(keeper);
  viewData_ = size > 0 ? data : nullptr;
  viewSize_ = size > 0 ? size : 0;
  viewFile_ = viewData_ ? file : -1;
  viewFileOffset_ = fileOffset;
  if (!viewData_) viewKeeper_.reset();
}

size_t Stream::ReadAt(uint64_t pos, uint8_t* buffer, size_t count) const {
  const uint64_t size = Size();
  if (pos >= size || count == 0) return 0;
  count = static_cast<size_t>(std::min<uint64_t>(count, size - pos));
  if (!ReadsFromFile()) {
    std::memcpy(buffer, (viewData_ ? viewData_ : data_.data()) + pos, count);
    return count;
  }
  size_t done = 0;
  // The runs of a view of pieces: the one that holds pos, and where in the file.
  size_t piece = 0;
  uint64_t pieceStart = 0;
  while (done < count) {
    uint64_t at = viewFileOffset_ + pos + done;
    size_t want = count - done;
    if (!viewPieces_.empty()) {
      while (piece < viewPieces_.size() && pos + done >= pieceStart + viewPieces_[piece].Size)
        pieceStart += viewPieces_[piece++].Size;
      if (piece == viewPieces_.size()) break;
      const uint64_t within = pos + done - pieceStart;
      at = viewPieces_[piece].FileOffset + within;
      want = static_cast<size_t>(std::min<uint64_t>(want, viewPieces_[piece].Size - within));
    }
    ssize_t n = ::pread(viewFile_, buffer + done, want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

void Stream::Reserve(size_t bytes) {
  if (viewData_) Own();
  size_t before = data_.capacity();
  data_.reserve(data_.size() + bytes);
  if (data_.capacity() == before) return;
  constexpr uintptr_t kLarge = uintptr_t(1) << 21;
  const uintptr_t start = reinterpret_cast<uintptr_t>(data_.data());
  const uintptr_t from = (start + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t to = (start + data_.capacity()) & ~(kLarge - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

void Stream::Own() const {
  if (ReadsFromFile()) {
    // From the file, as ReadAt reads: no fault per page of the mapping, and a
    // file cut short since the open is an error rather than a crash.
    std::vector<uint8_t> copy(viewSize_);
    if (ReadAt(0, copy.data(), copy.size()) != copy.size()) Fail("the file was cut short after it was opened");
    data_ = std::move(copy);
  } else {
    data_.assign(viewData_, viewData_ + viewSize_);
  }
  viewFile_ = -1;
  viewData_ = nullptr;
  viewSize_ = 0;
  viewPieces_.clear();
  viewKeeper_.reset();
}

// ---- Storage ------------------------------------------------------------------

Element* Storage::Find(const std::u16string& name) const {
  for (const auto& c : children_)
    if (NamesEqual(c->Name(), name)) return c.get();
  return nullptr;
}

Storage* Storage::OpenStorage(const std::u16string& name) const { return dynamic_cast<Storage*>(Find(name)); }

Stream* Storage::OpenStream(const std::u16string& name) const { return dynamic_cast<Stream*>(Find(name)); }

void Storage::Insert(std::unique_ptr<Element> element) { children_.push_back(std::move(element)); }

Storage& Storage::CreateStorage(const std::u16string& name) {
  CheckName(name);
  Destroy(name);
  auto st = std::make_unique<Storage>(name);
  Storage& ref = *st;
  children_.push_back(std::move(st));
  return ref;
}

Stream& Storage::CreateStream(const std::u16string& name) {
  CheckName(name);
  Destroy(name);
  auto sm = std::make_unique<Stream>(name);
  Stream& ref = *sm;
  children_.push_back(std::move(sm));
  return ref;
}

bool Storage::Destroy(const std::u16string& name) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return NamesEqual(c->Name(), name); });
  if (it == children_.end()) return false;
  children_.erase(it);
  return true;
}

std::vector<ElementInfo> Storage::Enumerate() const {
  std::vector<ElementInfo> out;
  for (const auto& c : children_) {
    auto* sm = dynamic_cast<const Stream*>(c.get());
    out.push_back({c->Name(), c->Type(), sm ? sm->Size() : 0});
  }
  return out;
}

void Storage::CopyTo(Storage& dest) const { CopyTo(dest, nullptr); }

void Storage::CopyTo(Storage& dest, const std::function<bool(const Element&)>& skip) const {
  if (&dest == this) return;
  for (const auto& c : children_) {
    if (skip && skip(*c)) continue;
    if (auto* sm = dynamic_cast<const Stream*>(c.get())) {
      Stream& copy = dest.CreateStream(sm->Name());
      // A copy of the bytes, so that the copy does not keep a file mapped.
      std::span<const uint8_t> bytes = sm->View();
      copy.Data().assign(bytes.begin(), bytes.end());
      copy.clsid = sm->clsid;
      copy.stateBits = sm->stateBits;
      copy.creationTime = sm->creationTime;
      copy.modifiedTime = sm->modifiedTime;
    } else if (auto* st = dynamic_cast<const Storage*>(c.get())) {
      Storage* target = dest.OpenStorage(st->Name());
      if (!target) target = &dest.CreateStorage(st->Name());
      target->clsid = st->clsid;
      target->stateBits = st->stateBits;
      target->creationTime = st->creationTime;
      target->modifiedTime = st->modifiedTime;
      st->CopyTo(*target);
    }
  }
}

// ---- Compound file ------------------------------------------------------------

CompoundFile::CompoundFile() : root_(std::make_unique<Storage>(u"Root Entry")) {}

std::unique_ptr<CompoundFile> CompoundFile::Open(const uint8_t* data, size_t size) {
  Reader reader(data, size);
  auto file = std::make_unique<CompoundFile>();
  file->root_ = reader.Read(file->version_);
  return file;
}

std::unique_ptr<CompoundFile> CompoundFile::Open(const std::vector<uint8_t>& image) {
  return Open(image.data(), image.size());
}

std::unique_ptr<CompoundFile> CompoundFile::OpenShared(const uint8_t* data, size_t size, std::shared_ptr<const void> keeper,
                                                       int mappedFile) {
  Reader reader(data, size);
  reader.ShareImage(std::move(keeper), mappedFile);
  auto file = std::make_unique<CompoundFile>();
  file->root_ = reader.Read(file->version_);
  return file;
}

std::unique_ptr<CompoundFile> CompoundFile::Open(std::vector<uint8_t>&& image) {
  auto kept = std::make_shared<const std::vector<uint8_t>>(std::move(image));
  return OpenShared(kept->data(), kept->size(), kept);
}

std::unique_ptr<CompoundFile> CompoundFile::OpenFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) Fail("cannot open \"" + MessagePath(path) + "\": " + std::strerror(errno));
  struct stat st {};
  bool known = fstat(fileno(f), &st) == 0;
  size_t expected = known && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  if (known && S_ISREG(st.st_mode) && expected > 0) {
    // Mapped, and kept open beside the mapping: the directory and the small
    // streams are read in place, and a large stream's reader can take its
    // bytes from the file piece by piece (Stream::ReadAt) instead of through
    // the mapping's pages. The mapping is private and read-only; what views
    // it never writes.
    int file = ::fcntl(fileno(f), F_DUPFD_CLOEXEC, 0);
    void* at = file < 0 ? MAP_FAILED : ::mmap(nullptr, expected, PROT_READ, MAP_PRIVATE, file, 0);
    if (at != MAP_FAILED) {
      ::madvise(at, expected, MADV_NOHUGEPAGE);
      // A file cut short meanwhile would fault on its missing pages: read it instead.
      struct stat now {};
      if (fstat(file, &now) == 0 && now.st_size >= st.st_size) {
        std::fclose(f);
        std::shared_ptr<const uint8_t> mapping(static_cast<const uint8_t*>(at), [expected, file](const uint8_t* p) {
          ::munmap(const_cast<uint8_t*>(p), expected);
          ::close(file);
        });
        return OpenShared(mapping.get(), expected, mapping, file);
      }
      ::munmap(at, expected);
    }
    if (file >= 0) ::close(file);
  }
  // Otherwise the image is read once into a buffer of the file's size (one
  // byte more tells whether the file grew meanwhile; then the rest is
  // appended), and the buffer is kept for the streams to view (see Open).
  std::vector<uint8_t> data(expected + 1);
  size_t size = std::fread(data.data(), 1, data.size(), f);
  bool bad = std::ferror(f) != 0;
  data.resize(size);
  if (!bad && size == expected + 1) {
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    bad = std::ferror(f) != 0;
  }
  std::fclose(f);
  if (bad) Fail("cannot read \"" + path + "\"");
  return Open(std::move(data));
}

bool CompoundFile::IsCompoundImage(const uint8_t* data, size_t size) {
  return size >= Signature.size() && std::memcmp(data, Signature.data(), Signature.size()) == 0;
}

bool CompoundFile::IsStorageFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t head[8];
  size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return IsCompoundImage(head, n);
}

std::vector<uint8_t> CompoundFile::Save() const { return Writer(*root_).Image(); }

void CompoundFile::SaveToFile(const std::string& path) const {
  // The large streams are written from their own bytes, not through a copy
  // of the whole image: the file is the same as Save() gives.
  std::vector<std::span<const uint8_t>> big;
  std::vector<uint8_t> head = Writer(*root_).Image(&big);
  std::string tmp = path + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) Fail("cannot create \"" + MessagePath(path) + "\": " + std::strerror(errno));
  struct stat st;
  mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  ::fchmod(fd, mode);
  auto writeAll = [&](const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
      ssize_t w = ::write(fd, data + done, size - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        Fail("cannot write \"" + MessagePath(path) + "\": " + std::strerror(err));
      }
      done += static_cast<size_t>(w);
    }
  };
  writeAll(head.data(), head.size());
  static const uint8_t zeros[kSector] = {};
  for (std::span<const uint8_t> bytes : big) {
    writeAll(bytes.data(), bytes.size());
    if (size_t tail = bytes.size() % kSector) writeAll(zeros, kSector - tail);
  }
  if (::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    Fail("cannot write \"" + MessagePath(path) + "\": " + std::strerror(err));
  }
}

}  // namespace cfb
