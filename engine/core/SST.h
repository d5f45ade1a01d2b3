// Shared string table: strings of a workbook, deduplicated with use counts,
// read from SST/CONTINUE records and written back with EXTSST.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/HashTrie.h"
#include "engine/core/SSTEntry.h"
#include "engine/core/SlabPool.h"

namespace xls {

class TXLSStream;

// One distinct string, in one pool block: the fields, then the content.
// Kind is the BIFF8 option byte: bit 0 16-bit characters, bit 2 phonetic
// data, bit 3 formatting runs. Strings are many: the fields take 20 bytes,
// and the sizes follow from the counts. The content's hash is not kept: the
// trie holds it beside each entry, and a read finds its duplicates with
// hashes of its own (see MergeReadDuplicates).
struct TSSTEntry {
  uint32_t Index = 0xFFFF;  // SST position: reading order after a read, write order after a write
  int32_t References = 1;
  uint32_t ReadIndex = 0xFFFFFFFF;  // first position in the index list of the last read
  uint16_t CharCount = 0;
  uint16_t RunCount = 0;
  uint8_t Kind = 0;
  bool Duplicated = false;  // more than one position of the last read names it

  // Characters (1 or 2 bytes each), runs (32-bit position, 32-bit font id),
  // phonetic data; ContentSize() bytes. An entry with phonetic data keeps its
  // size in 32 bits between the fields and the content.
  const uint8_t* Content() const { return reinterpret_cast<const uint8_t*>(this + 1) + PhoneticField(); }
  uint8_t* Content() { return reinterpret_cast<uint8_t*>(this + 1) + PhoneticField(); }
  uint32_t PhoneticSize() const {
    uint32_t size = 0;
    if (Kind & 4) std::memcpy(&size, this + 1, 4);
    return size;
  }
  uint32_t ContentSize() const {
    return uint32_t(CharCount) * (Kind & 1 ? 2 : 1) + (Kind & 8 ? uint32_t(RunCount) * 8 : 0) + PhoneticSize();
  }
  // The bytes of the entry's block.
  size_t BlockSize() const { return sizeof(TSSTEntry) + PhoneticField() + ContentSize(); }

  // A new entry with the fields of `fields` (its phonetic size included) and
  // a copy of its content; freed with delete.
  static TSSTEntry* Create(const TSSTEntry& fields);
  // The entry's block holds its content too, so the size comes from the entry.
  static void operator delete(TSSTEntry* p, std::destroying_delete_t) { SlabRelease(p, p->BlockSize()); }

private:
  size_t PhoneticField() const { return Kind & 4 ? 4 : 0; }
  TSSTEntry() = default;
  friend class TSST2;
};
static_assert(sizeof(TSSTEntry) == 20, "a shared string's fields take 20 bytes");

class TSSTHashTrie : public THashTrie {
protected:
  uint32_t HashOf(const void* item) const override;
  void ReleaseItem(void* item) override;
  bool ItemsEqual(const void* a, const void* b) const override;
  virtual size_t ContentLength(const TSSTEntry& entry) const = 0;
  virtual const uint8_t* ContentStart(const TSSTEntry& entry) const = 0;

public:
  // CRC-32 (reflected 0xEDB88320, start 0xFFFFFFFF) without the final inversion.
  static uint32_t Crc(const uint8_t* data, size_t length);
};

// The entries of a read by SST position, each named in 32 bits: an entry in
// the block pool as SlabRef names it, one too large for the pool by its place
// in a list of its own, with the top bit set (pool offsets never reach it).
// A table of 100,000 strings takes 400 KB instead of 800. Builds without the
// pool keep pointers.
template <bool Pooled>
class TSSTIndexListOf {
public:
  size_t size() const { return FRefs.size(); }
  bool empty() const { return FRefs.empty(); }
  void reserve(size_t n) { FRefs.reserve(n); }
  void clear() {
    FRefs.clear();
    FLarge.clear();
  }
  TSSTEntry* operator[](size_t i) const { return Decode(FRefs[i]); }
  void push_back(TSSTEntry* e) { FRefs.push_back(Encode(e)); }
  // The same for an entry known to lie in a block of the pool (one of at
  // most kMaxSlabBlock bytes, in a build with the pool).
  void PushPooled(TSSTEntry* e) {
    if constexpr (Pooled)
      FRefs.push_back(slab_detail::NameOf(e));
    else
      FRefs.push_back(e);
  }
  // Position i no longer names an entry.
  void Forget(size_t i) { FRefs[i] = Stored{}; }
  // Position i names the entry of position as.
  void SameAs(size_t i, size_t as) { FRefs[i] = FRefs[as]; }
  // No position names e any more.
  void ForgetAll(const TSSTEntry* e) {
    for (Stored& r : FRefs)
      if (Decode(r) == e) r = Stored{};
  }

private:
  using Stored = std::conditional_t<Pooled, uint32_t, TSSTEntry*>;
  static constexpr uint32_t kLarge = 0x80000000u;
  Stored Encode(TSSTEntry* e) {
    if constexpr (Pooled) {
      if (!e) return 0;
      if (slab_detail::InRegion(e)) return slab_detail::NameOf(e);
      FLarge.push_back(e);
      return kLarge | static_cast<uint32_t>(FLarge.size() - 1);
    } else {
      return e;
    }
  }
  TSSTEntry* Decode(Stored r) const {
    if constexpr (Pooled) {
      if (r & kLarge) [[unlikely]]
        return FLarge[r & ~kLarge];
      return r ? reinterpret_cast<TSSTEntry*>(slab_detail::BlockNamed(r)) : nullptr;
    } else {
      return r;
    }
  }
  std::vector<Stored, TableAllocator<Stored>> FRefs;
  std::vector<TSSTEntry*> FLarge;  // the entries of the heap, by their number in FRefs
};
using TSSTIndexList = TSSTIndexListOf<kSlabPoolBlocks>;

// EXTSST bucket entries collected while the SST is written.
struct TExtSST {
  struct Bucket {
    uint32_t StreamPos;
    uint16_t Offset;
  };
  int BucketSize = 8;
  std::vector<Bucket> Buckets;
};

class TSST2 : public TSSTHashTrie {
public:
  explicit TSST2(ISSTFontTable* fonts = nullptr);
  ~TSST2() override;

  // 8-bit text holds the characters' values (Latin-1), not code-page text.
  TSSTEntry* AddString(const std::string& text, const std::vector<TSSTRun>* runs = nullptr);
  TSSTEntry* AddWideString(const std::u16string& text, const std::vector<TSSTRun>* runs = nullptr);
  // 8-bit when every character is at most U+00FF.
  TSSTEntry* AddText(const std::u16string& text, const std::vector<TSSTRun>* runs = nullptr);
  // Gives up one reference; at none left the entry's run fonts are released and
  // the entry freed. Returns whether it was freed.
  bool Release(TSSTEntry* entry);

  std::u16string GetText(const TSSTEntry* entry) const;
  // The same into text, whose memory is reused (for walks over many cells).
  void GetText(const TSSTEntry* entry, std::u16string& text) const;
  // The entry read at an SST position; raises for a position the last read did not fill.
  TSSTEntry* GetEntry(int index) const {
    TSSTEntry* e = index >= 0 && static_cast<size_t>(index) < FIndexList.size() ? FIndexList[static_cast<size_t>(index)]
                                                                               : nullptr;
    if (!e) [[unlikely]]
      EntryOutOfRange(index);
    return e;
  }
  [[noreturn]] static void EntryOutOfRange(int index);
  int EntryCount() const { return static_cast<int>(FIndexList.size()); }
  // Distinct entries.
  int Count() const { return FTriePending ? FPendingCount : THashTrie::Count(); }
  int RunCount(const TSSTEntry* entry) const;
  bool IsFormatted(const TSSTEntry* entry) const { return (entry->Kind & 8) != 0; }
  TSSTRun GetRun(const TSSTEntry* entry, int run) const;

  void ReadSST(TXLSStream& stream, int length);
  void WriteSST(TXLSStream& stream);
  void Clear();

  int32_t Total() const { return FTotal; }
  void SetRecordSizeLimit(int32_t limit) { FRecordSizeLimit = limit; }
  void SetLoading(bool loading);
  bool Loading() const { return FLoading; }
  ISSTFontTable* Fonts() const { return FFonts; }
  const TExtSST& ExtSST() const { return FExtSST; }

  static int BucketSizeFor(int entries);

protected:
  size_t ContentLength(const TSSTEntry& entry) const override;
  const uint8_t* ContentStart(const TSSTEntry& entry) const override;
  void ReleaseItem(void* item) override;

private:
  // Adds the entry described by the fields of probe and content; the probe
  // only serves the lookup, a new entry is a copy of it.
  TSSTEntry* AddEntry(TSSTEntry& probe);
  // FScratch holds room for a probe entry, then the content; the probe is
  // made there once the content is complete.
  void BeginScratch();
  TSSTEntry& ScratchProbe();
  TSSTEntry* AddCharacters(uint8_t kind, const uint8_t* chars, size_t charBytes, uint16_t charCount,
                           const std::vector<TSSTRun>* runs);
  // The entry of the characters in the scratch content (after BeginScratch),
  // with the runs given.
  TSSTEntry* AddScratch(uint8_t kind, uint16_t charCount, const std::vector<TSSTRun>* runs);
  void ForgetReadPosition(TSSTEntry* entry);
  // A read leaves its entries out of the trie until something needs the trie:
  // a load whose strings are only looked at never builds it. The entries are
  // then inserted in reading order, which gives the trie a read would have.
  void EnsureTrie() {
    if (FTriePending) [[unlikely]]
      BuildTrie();
  }
  void BuildTrie();
  void FreePending();
  template <class Reader>
  void ReadOneString(Reader& in, bool direct);
  // Into an empty table: the strings that follow wholly inside the current
  // record, at most `most`, read in place; how many.
  template <class Reader>
  uint32_t ReadWholeStrings(Reader& in, uint32_t most);
  // The string at p when it lies wholly within the avail bytes there: its
  // entry goes to the end of the index. The bytes it took; 0 when it does not
  // fit or is of no known kind.
  size_t TakeWholeString(const uint8_t* p, size_t avail);
  // A read entry of these counts in a block of blockSize bytes, its content
  // not filled yet; KeepReadEntry, once it is, puts it at the end of the index.
  TSSTEntry* NewReadEntry(uint16_t charCount, uint8_t kind, uint16_t runCount, size_t blockSize);
  void KeepReadEntry(TSSTEntry* e, size_t contentSize, size_t blockSize);
  // The font id a run read from a file names by its font index.
  uint32_t RunFontId(uint16_t font) const;
  void MergeReadDuplicates();
  void AddRunFontUses(const TSSTEntry* e);

  ISSTFontTable* FFonts;
  TSSTIndexList FIndexList;
  TExtSST FExtSST;
  int32_t FTotal = 0;
  int32_t FRecordSizeLimit = 8224;
  // The content hash of each position of the read under way, for MergeReadDuplicates.
  std::vector<uint32_t, TableAllocator<uint32_t>> FReadHashes;
  bool FReadFormatted = false;  // the read under way has met a string with runs
  std::vector<uint8_t> FScratch;  // content being read or added
  bool FTriePending = false;      // the distinct entries of FIndexList are not in the trie yet
  int FPendingCount = 0;
  bool FLoading = false;
};

}  // namespace xls
