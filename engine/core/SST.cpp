// Shared string table: adds with deduplication, release with font use counts,
// the SST/CONTINUE reader and the SST/CONTINUE/EXTSST writer.
#include "engine/core/SST.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/core/BIFFRecs.h"
#include "engine/core/XLSStream.h"
#include "engine/core/XLSUtils.h"

namespace xls {

void SSTEntryAddRef(TSSTEntry* entry) {
  if (entry) ++entry->References;
}

namespace {

// The byte table and three more for four bytes at a time: t[k][b] is the CRC
// of byte b followed by k zero bytes.
const std::array<std::array<uint32_t, 256>, 4>& CrcTables() {
  static const std::array<std::array<uint32_t, 256>, 4> tables = [] {
    std::array<std::array<uint32_t, 256>, 4> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
      for (int k = 1; k < 4; ++k) t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
    return t;
  }();
  return tables;
}

bool KnownKind(uint8_t kind) {
  switch (kind) {
    case 0: case 1: case 4: case 5: case 8: case 9: case 12: case 13: return true;
    default: return false;
  }
}

std::string Hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%.2X", v & 0xFF);
  return buf;
}

void Put32(uint8_t* p, uint32_t x) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(x >> (8 * i));
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { Put32(v.data() + at, x); }
uint32_t Get32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

constexpr size_t kMaxChars = 0xFFFF;

uint64_t Load64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
uint32_t Load32(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// The 128-bit product of a and b, its halves folded into one.
inline uint64_t FoldedProduct(uint64_t a, uint64_t b) {
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

// The hash a read finds its duplicates by (MergeReadDuplicates), over an
// entry's content: sixteen bytes at a time, each step one wide product (the
// last sixteen again over part of the step before). The trie's own hash, the
// CRC, is taken only when the trie is built: a load whose strings are only
// looked at takes none.
inline uint32_t DuplicateHash(const uint8_t* p, size_t n) {
  constexpr uint64_t kA = 0xA0761D6478BD642Fu, kB = 0xE7037ED1A0B428DBu, kC = 0x8EBC6AF09C88C6E3u;
  uint64_t seed = n * kC;
  uint64_t a = 0, b = 0;
  if (n > 16) {
    for (size_t i = 0; i + 16 < n; i += 16) seed = FoldedProduct(Load64(p + i) ^ kA, Load64(p + i + 8) ^ seed ^ kB);
    a = Load64(p + n - 16);
    b = Load64(p + n - 8);
  } else if (n >= 8) {
    a = Load64(p);
    b = Load64(p + n - 8);
  } else if (n >= 4) {
    a = Load32(p);
    b = Load32(p + n - 4);
  } else if (n > 0) {
    a = uint64_t(p[0]) << 16 | uint64_t(p[n / 2]) << 8 | p[n - 1];
  }
  const uint64_t h = FoldedProduct(a ^ kA, b ^ seed ^ kB);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// n bytes; the common short lengths without a call.
inline void CopyBytes(uint8_t* __restrict out, const uint8_t* __restrict in, size_t n) {
  if (n >= 8 && n <= 16) {
    const uint64_t a = Load64(in), b = Load64(in + n - 8);
    std::memcpy(out, &a, 8);
    std::memcpy(out + n - 8, &b, 8);
  } else {
    std::memcpy(out, in, n);
  }
}

// The record stream goes on with another record where the table's next
// CONTINUE record should be: the table ends there, before that record.
struct ESSTCutShort : EXLSError {
  ESSTCutShort() : EXLSError("CONTINUE record is missing in SST") {}
};

// Reads the SST's data across its CONTINUE records.
class SSTReader {
public:
  SSTReader(TXLSStream& s, int32_t left) : s_(s), left_(left) {}

  void NextRecord() {
    if (s_.PeekRecId() != BIFFRECID_CONTINUE) throw ESSTCutShort();
    TBIFFHeader h;
    if (s_.ReadHeader(h) < 4) throw ESSTCutShort();
    left_ = h.Length;
  }

  // Bytes that may run on into the next record without an option byte.
  void Bytes(uint8_t* out, size_t n) {
    while (n > 0) {
      if (left_ <= 0) NextRecord();
      size_t take = std::min<size_t>(n, static_cast<size_t>(left_));
      Exact(out, take);
      out += take;
      n -= take;
    }
  }

  void Append(std::vector<uint8_t>& out, size_t n) {
    // Grows with what is really there, so a huge count cannot allocate ahead.
    while (n > 0) {
      if (left_ <= 0) NextRecord();
      size_t take = std::min<size_t>(n, static_cast<size_t>(left_));
      size_t at = out.size();
      out.resize(at + take);
      Exact(out.data() + at, take);
      n -= take;
    }
  }

  uint8_t Byte() {
    uint8_t b;
    Bytes(&b, 1);
    return b;
  }
  uint16_t Word() {
    uint8_t b[2];
    Bytes(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
  }
  uint32_t DWord() {
    uint8_t b[4];
    Bytes(b, 4);
    return Get32(b);
  }

  int32_t Left() const { return left_; }

  // The next n bytes of the current record in place, or nil (see TXLSStream::Peek).
  const uint8_t* Peek(size_t n) const {
    return n <= static_cast<size_t>(std::max(left_, 0)) ? s_.Peek(static_cast<int32_t>(n)) : nullptr;
  }
  void Skip(size_t n) {
    s_.Skip(static_cast<int32_t>(n));
    left_ -= static_cast<int32_t>(n);
  }

  // n characters of a string that may be split into pieces; each later piece
  // starts with an option byte. Stored 16-bit when wide.
  void Characters(std::vector<uint8_t>& out, size_t n, bool fileWide, bool holdWide, bool& sawWide) {
    bool pieceWide = fileWide;
    bool first = true;
    while (n > 0) {
      if (!first || left_ <= 0) {
        if (left_ > 0) SkipRead(static_cast<size_t>(left_));  // an odd byte a writer left unused
        NextRecord();
        uint8_t option = Byte();
        pieceWide = option == 1;
      }
      first = false;
      size_t per = pieceWide ? 2 : 1;
      size_t take = std::min(n, static_cast<size_t>(left_) / per);
      if (pieceWide) sawWide = true;
      if (take > 0) {
        size_t at = out.size();
        if (holdWide && !pieceWide) {
          // Read into the upper half of the room, then widen front to back.
          out.resize(at + 2 * take);
          uint8_t* dst = out.data() + at;
          Exact(dst + take, take);
          for (size_t k = 0; k < take; ++k) {
            dst[2 * k] = dst[take + k];
            dst[2 * k + 1] = 0;
          }
        } else {
          out.resize(at + take * per);
          Exact(out.data() + at, take * per);
        }
        n -= take;
      }
    }
  }

private:
  void Exact(uint8_t* out, size_t n) {
    if (s_.Read(out, static_cast<int32_t>(n)) != static_cast<int32_t>(n)) throw EXLSError("SST record is truncated");
    left_ -= static_cast<int32_t>(n);
  }
  void SkipRead(size_t n) {
    std::vector<uint8_t> junk(n);
    Exact(junk.data(), n);
  }

  TXLSStream& s_;
  int32_t left_;
};

// Writes the SST's data, starting CONTINUE records as they fill. A record is
// made whole here and goes into the stream at once, its header first, once
// its length is known: no call into the stream for every string, no seek back.
class SSTWriter {
public:
  SSTWriter(TXLSStream& s, int32_t max)
      : s_(s), max_(max), free_(max), bytes_(static_cast<size_t>(std::max(max, 0))) {}

  void Begin(uint16_t recId) {
    header_ = s_.GetPos();
    recId_ = recId;
    free_ = max_;
  }
  void Continue() {
    Patch();
    Begin(BIFFRECID_CONTINUE);
  }
  // The record made so far goes into the stream.
  void Patch() {
    const int32_t n = max_ - free_;
    s_.WriteHeader(recId_, static_cast<uint16_t>(n));
    if (n > 0) s_.Write(bytes_.data(), n);
  }
  void Put(const void* data, int32_t n) {
    const size_t at = static_cast<size_t>(max_ - free_);
    if (at + static_cast<size_t>(n) > bytes_.size()) bytes_.resize(at + static_cast<size_t>(n));
    std::memcpy(bytes_.data() + at, data, static_cast<size_t>(n));
    free_ -= n;
  }
  void Word(uint16_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Put(b, 2);
  }
  void DWord(uint32_t v) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
    Put(b, 4);
  }
  // Room for n bytes (at most Free()) in the record, where the caller makes
  // them in place.
  uint8_t* Room(int32_t n) {
    uint8_t* p = bytes_.data() + (max_ - free_);
    free_ -= n;
    return p;
  }
  // The stream position the next byte put will take.
  int32_t Pos() const { return header_ + 4 + (max_ - free_); }
  int32_t Free() const { return free_; }
  int32_t HeaderPos() const { return header_; }

private:
  TXLSStream& s_;
  int32_t max_;
  int32_t free_;
  int32_t header_ = 0;
  uint16_t recId_ = 0;
  std::vector<uint8_t> bytes_;  // the data of the record being made
};

}  // namespace

// ---- Trie operations ----------------------------------------------------------

namespace {
// TSSTHashTrie::Crc, inline where strings are added.
[[gnu::always_inline]] inline uint32_t ContentCrc(const uint8_t* data, size_t length) {
  const auto& t = CrcTables();
  uint32_t c = 0xFFFFFFFFu;
  size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    c ^= Get32(data + i);
    c = t[3][c & 0xFF] ^ t[2][(c >> 8) & 0xFF] ^ t[1][(c >> 16) & 0xFF] ^ t[0][c >> 24];
  }
  for (; i < length; ++i) c = t[0][(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c;
}
}  // namespace

uint32_t TSSTHashTrie::Crc(const uint8_t* data, size_t length) { return ContentCrc(data, length); }

uint32_t TSSTHashTrie::HashOf(const void* item) const {
  const auto& e = *static_cast<const TSSTEntry*>(item);
  return Crc(e.Content(), e.ContentSize());
}

void TSSTHashTrie::ReleaseItem(void* item) { delete static_cast<TSSTEntry*>(item); }

bool TSSTHashTrie::ItemsEqual(const void* a, const void* b) const {
  const auto& x = *static_cast<const TSSTEntry*>(a);
  const auto& y = *static_cast<const TSSTEntry*>(b);
  // The trie compares hashes before it compares items.
  if (x.Kind != y.Kind || x.CharCount != y.CharCount) return false;
  size_t n = ContentLength(x);
  return n == ContentLength(y) && (n == 0 || std::memcmp(ContentStart(x), ContentStart(y), n) == 0);
}

size_t TSST2::ContentLength(const TSSTEntry& e) const {
  size_t n = e.CharCount, r = size_t(e.RunCount) * 8, p = e.PhoneticSize();
  switch (e.Kind) {
    case 0: return n;
    case 1: return 2 * n;
    case 4: return n + p;
    case 5: return 2 * n + p;
    case 8: return n + r;
    case 9: return 2 * n + r;
    case 12: return n + r + p;
    case 13: return 2 * n + r + p;
    default: throw EXLSError("Unknown SST string type.");
  }
}

const uint8_t* TSST2::ContentStart(const TSSTEntry& e) const {
  if (!KnownKind(e.Kind)) throw EXLSError("STT: Unhandled string type.");
  return e.Content();
}

void TSST2::ReleaseItem(void* item) {
  auto* e = static_cast<TSSTEntry*>(item);
  ForgetReadPosition(e);
  delete e;
}

// ---- Table --------------------------------------------------------------------

TSST2::TSST2(ISSTFontTable* fonts) : FFonts(fonts) {}

TSST2::~TSST2() {
  FreePending();
  FIndexList.clear();
  ClearTrie();
}

namespace {
// The entry FindOrInsertHashed inserts when it is the one looked for.
void* ItselfAsItem(void* entry) { return entry; }
}  // namespace

void TSST2::BuildTrie() {
  FTriePending = false;
  for (size_t i = 0; i < FIndexList.size(); ++i) {
    TSSTEntry* e = FIndexList[i];
    if (!e || e->ReadIndex != i) continue;
    // As Insert does, without its virtual calls: the entries of a read are
    // of known kinds.
    const uint32_t size = e->ContentSize();
    auto equal = [e, size](const void* item) {
      const auto& x = *static_cast<const TSSTEntry*>(item);
      return x.Kind == e->Kind && x.CharCount == e->CharCount && x.ContentSize() == size &&
             (size == 0 || std::memcmp(x.Content(), e->Content(), size) == 0);
    };
    bool inserted;
    FindOrInsertHashed(ContentCrc(e->Content(), size), equal, ItselfAsItem, e, inserted);
  }
  FPendingCount = 0;
}

void TSST2::FreePending() {
  if (!FTriePending) return;
  // A merged string stands at its first position and at later ones: walking
  // backwards frees it at the first, after every later one has been looked at.
  for (size_t i = FIndexList.size(); i-- > 0;) {
    TSSTEntry* e = FIndexList[i];
    if (e && e->ReadIndex == i) delete e;
  }
  FIndexList.clear();
  FTriePending = false;
  FPendingCount = 0;
}

int TSST2::BucketSizeFor(int entries) { return std::max(8, entries / 1027 + 1); }

void TSST2::SetLoading(bool loading) {
  FLoading = loading;
}

void TSST2::ForgetReadPosition(TSSTEntry* e) {
  if (FIndexList.empty()) return;
  if (e->ReadIndex < FIndexList.size() && FIndexList[e->ReadIndex] == e) FIndexList.Forget(e->ReadIndex);
  if (e->Duplicated) FIndexList.ForgetAll(e);
}

TSSTEntry* TSSTEntry::Create(const TSSTEntry& fields) {
  size_t size = fields.BlockSize();
  void* block = SlabAllocate(size);
  std::memcpy(block, &fields, size);
  return static_cast<TSSTEntry*>(block);
}

namespace {
// The entry FindOrInsert inserts: a copy of the probe in a block of its own.
void* CopyOfProbe(void* probe) { return TSSTEntry::Create(*static_cast<TSSTEntry*>(probe)); }
}  // namespace

void TSST2::BeginScratch() {
  FScratch.clear();
  FScratch.resize(sizeof(TSSTEntry));
}

TSSTEntry& TSST2::ScratchProbe() {
  // The buffer is heap memory, aligned for any object; the entry is trivially
  // destructible, so the probe needs no clean-up. Its counts and kind, set by
  // the caller, must describe the bytes that follow it.
  return *new (FScratch.data()) TSSTEntry;
}

[[gnu::always_inline]] inline TSSTEntry* TSST2::AddEntry(TSSTEntry& probe) {
  EnsureTrie();
  ++FTotal;
  const uint32_t hash = ContentCrc(probe.Content(), probe.ContentSize());
  // Look up first: the run fonts are taken only for an entry that is kept,
  // and a string already there costs no allocation. A probe of a known kind
  // is compared as ItemsEqual compares, without its virtual calls: the same
  // fields, then the same content bytes.
  bool inserted;
  const uint32_t size = probe.ContentSize();
  auto equal = [&probe, size](const void* item) {
    const auto& x = *static_cast<const TSSTEntry*>(item);
    return x.Kind == probe.Kind && x.CharCount == probe.CharCount &&
           x.ContentSize() == size && (size == 0 || std::memcmp(x.Content(), probe.Content(), size) == 0);
  };
  auto* e = static_cast<TSSTEntry*>(KnownKind(probe.Kind)
                                        ? FindOrInsertHashed(hash, equal, CopyOfProbe, &probe, inserted)
                                        : FindOrInsert(&probe, CopyOfProbe, &probe, inserted));
  if (!inserted) {
    ++e->References;
    return e;
  }
  if (FFonts)
    for (int i = 0; i < RunCount(e); ++i) {
      uint32_t id = GetRun(e, i).FontId;
      if (id != InvalidFontId) FFonts->AddFontUse(id);
    }
  return e;
}

TSSTEntry* TSST2::AddCharacters(uint8_t kind, const uint8_t* chars, size_t charBytes, uint16_t charCount,
                                const std::vector<TSSTRun>* runs) {
  if (runs && runs->size() > 0xFFFF) throw EXLSError("Too many formatting runs in a string");
  BeginScratch();
  FScratch.insert(FScratch.end(), chars, chars + charBytes);
  return AddScratch(kind, charCount, runs);
}

[[gnu::always_inline]] inline TSSTEntry* TSST2::AddScratch(uint8_t kind, uint16_t charCount, const std::vector<TSSTRun>* runs) {
  uint16_t runCount = 0;
  if (runs && !runs->empty()) {
    kind |= 8;
    runCount = static_cast<uint16_t>(runs->size());
    size_t at = FScratch.size();
    FScratch.resize(at + 8 * runs->size());
    for (const TSSTRun& r : *runs) {
      Put32(FScratch, at, r.Position);
      Put32(FScratch, at + 4, r.FontId);
      at += 8;
    }
  }
  TSSTEntry& probe = ScratchProbe();
  probe.Kind = kind;
  probe.CharCount = charCount;
  probe.RunCount = runCount;
  if (probe.BlockSize() != FScratch.size()) throw EXLSError("[int] SST: string size does not match its counts");
  return AddEntry(probe);
}

TSSTEntry* TSST2::AddString(const std::string& text, const std::vector<TSSTRun>* runs) {
  if (text.size() > kMaxChars) throw EXLSError("String is longer than 65535 characters");
  return AddCharacters(0, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                       static_cast<uint16_t>(text.size()), runs);
}

TSSTEntry* TSST2::AddWideString(const std::u16string& text, const std::vector<TSSTRun>* runs) {
  if (text.size() > kMaxChars) throw EXLSError("String is longer than 65535 characters");
  std::vector<uint8_t> bytes(2 * text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(text[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  return AddCharacters(1, bytes.data(), bytes.size(), static_cast<uint16_t>(text.size()), runs);
}

TSSTEntry* TSST2::AddText(const std::u16string& text, const std::vector<TSSTRun>* runs) {
  const size_t n = text.size();
  if (n > kMaxChars) throw EXLSError("String is longer than 65535 characters");
  if (runs && runs->size() > 0xFFFF) throw EXLSError("Too many formatting runs in a string");
  // One pass: each character as its low byte straight into the scratch
  // content, and whether any needs more than 8 bits (then it is redone wide).
  // The probe's fields are made over the first bytes (see ScratchProbe) and
  // every byte of the content is written below: no clearing first.
  FScratch.resize(sizeof(TSSTEntry) + n);
  uint8_t* __restrict out = FScratch.data() + sizeof(TSSTEntry);
  const char16_t* __restrict in = text.data();
  unsigned high = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // Eight characters a step (most texts are too short for the compiler's own
  // vector loop); the last eight again, over part of the step before.
  if (n >= 8) {
    __m128i any = _mm_setzero_si128();
    auto eight = [&](size_t at) {
      __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
      any = _mm_or_si128(any, chars);
      // Exact where every character is at most 0xFF, the only case kept.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at), _mm_packus_epi16(chars, chars));
    };
    for (; i + 8 <= n; i += 8) eight(i);
    if (i < n) eight(n - 8);
    i = n;
    high = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_srli_epi16(any, 8), _mm_setzero_si128())) == 0xFFFF ? 0 : 0x100;
  }
#endif
  for (; i < n; ++i) {
    high |= in[i];
    out[i] = static_cast<uint8_t>(in[i]);
  }
  if (high > 0xFF) return AddWideString(text, runs);
  return AddScratch(0, static_cast<uint16_t>(n), runs);
}

bool TSST2::Release(TSSTEntry* entry) {
  if (!entry) return false;
  if (--entry->References > 0) return false;
  EnsureTrie();
  if (FFonts)
    for (int i = 0; i < RunCount(entry); ++i) {
      uint32_t id = GetRun(entry, i).FontId;
      if (id != InvalidFontId) FFonts->ReleaseFontUse(id);
    }
  Remove(entry);
  --FTotal;
  return true;
}

std::u16string TSST2::GetText(const TSSTEntry* e) const {
  std::u16string s;
  GetText(e, s);
  return s;
}

void TSST2::GetText(const TSSTEntry* e, std::u16string& s) const {
  const size_t n = e->CharCount;
  s.resize(n);
  const uint8_t* __restrict c = e->Content();
  char16_t* __restrict out = s.data();
  if (e->Kind & 1) {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<char16_t>(c[2 * i] | (c[2 * i + 1] << 8));
    return;
  }
  size_t i = 0;
#if defined(__SSE2__)
  // Eight characters a step, each byte widened to 16 bits: most strings are
  // short, too short for the compiler's own vector loop.
  const __m128i zero = _mm_setzero_si128();
  auto eight = [&](size_t at) {
    __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_unpacklo_epi8(bytes, zero));
  };
  if (n >= 8) {
    for (; i + 8 <= n; i += 8) eight(i);
    // The last eight again, over part of the step before.
    if (i < n) eight(n - 8);
    return;
  }
#endif
  for (; i < n; ++i) out[i] = c[i];
}

void TSST2::EntryOutOfRange(int index) {
  throw EXLSError("String index " + std::to_string(index) + " is out of range in SST");
}

int TSST2::RunCount(const TSSTEntry* e) const { return (e->Kind & 8) ? e->RunCount : 0; }

TSSTRun TSST2::GetRun(const TSSTEntry* e, int run) const {
  if (!(e->Kind & 8)) throw EXLSError("String is not formatted");
  if (run < 0 || run >= e->RunCount) throw EXLSError("FormatIndedx out of range");
  size_t at = size_t(e->CharCount) * ((e->Kind & 1) ? 2 : 1) + size_t(run) * 8;
  return {Get32(e->Content() + at), Get32(e->Content() + at + 4)};
}

void TSST2::Clear() {
  FreePending();
  FIndexList.clear();
  ClearTrie();
  FExtSST.Buckets.clear();
  FTotal = 0;
  FLoading = false;
}

// ---- Reading ------------------------------------------------------------------

void TSST2::ReadSST(TXLSStream& stream, int length) {
  SSTReader in(stream, length);
  int32_t total = static_cast<int32_t>(in.DWord());
  uint32_t count = in.DWord();
  FTotal = total;
  EnsureTrie();
  FIndexList.clear();
  FReadHashes.clear();
  FReadFormatted = false;
  // Each string takes at least 3 bytes of the stream, which bounds a count
  // that claims more than the file holds.
  FIndexList.reserve(std::min<size_t>(count, static_cast<size_t>(std::max(stream.StreamSize(), 0)) / 3));
  // Into an empty table the entries go without the trie (see EnsureTrie), and
  // equal strings of the file are merged after the read by sorting hashes,
  // which walks memory in order instead of probing a table at random.
  bool direct = THashTrie::Count() == 0;
  if (direct) {
    FTriePending = true;
    FPendingCount = 0;
  }
  try {
    for (uint32_t i = 0; i < count;) {
      if (direct) {
        if (in.Left() <= 0) in.NextRecord();
        i += ReadWholeStrings(in, count - i);
        if (i == count) break;
      }
      // A string split by a CONTINUE record, or any string into a table that
      // already holds some.
      ReadOneString(in, direct);
      ++i;
    }
  } catch (const ESSTCutShort&) {
    // Some writers leave out the last CONTINUE record: the strings read so
    // far are the table, and the reader goes on with the record found.
  } catch (...) {
    if (direct) MergeReadDuplicates();
    throw;
  }
  if (direct) MergeReadDuplicates();
}

uint32_t TSST2::RunFontId(uint16_t font) const {
  if (!FFonts) return font;
  // A font index the table does not have falls back to the default font.
  uint32_t id = FFonts->FontIdOfIndex(font);
  return id != InvalidFontId ? id : FFonts->FontIdOfIndex(0);
}

template <class Reader>
uint32_t TSST2::ReadWholeStrings(Reader& in, uint32_t most) {
  const size_t avail = static_cast<size_t>(std::max(in.Left(), 0));
  const uint8_t* p = avail ? in.Peek(avail) : nullptr;
  if (!p) return 0;
  size_t at = 0;
  uint32_t taken = 0;
  while (taken < most) {
    size_t used = TakeWholeString(p + at, avail - at);
    if (!used) break;
    at += used;
    ++taken;
  }
  in.Skip(at);
  return taken;
}

[[gnu::always_inline]] inline TSSTEntry* TSST2::NewReadEntry(uint16_t charCount, uint8_t kind, uint16_t runCount, size_t blockSize) {
  auto* e = new (SlabAllocate(blockSize)) TSSTEntry;
  e->CharCount = charCount;
  e->Kind = kind;
  e->RunCount = runCount;
  e->References = 0;
  e->Index = e->ReadIndex = static_cast<uint32_t>(FIndexList.size());
  return e;
}

[[gnu::always_inline]] inline void TSST2::KeepReadEntry(TSSTEntry* e, size_t contentSize, size_t blockSize) {
  std::unique_ptr<TSSTEntry> owned(e);
  // The hash first: a position without its hash would be merged with the wrong one.
  FReadHashes.push_back(DuplicateHash(e->Content(), contentSize));
  if (blockSize <= kMaxSlabBlock)
    FIndexList.PushPooled(e);
  else
    FIndexList.push_back(e);
  owned.release();
  ++FPendingCount;
}

size_t TSST2::TakeWholeString(const uint8_t* p, size_t avail) {
  if (avail < 3) return 0;
  const uint16_t n = static_cast<uint16_t>(p[0] | (p[1] << 8));
  const uint8_t kind = p[2];
  if (kind <= 1) {
    // Characters alone, the common string: the entry is its fields and a
    // copy of them.
    const size_t charBytes = size_t(n) << kind;
    if (avail < 3 + charBytes) return 0;
    const size_t blockSize = sizeof(TSSTEntry) + charBytes;
    TSSTEntry* e = NewReadEntry(n, kind, 0, blockSize);
    CopyBytes(e->Content(), p + 3, charBytes);
    KeepReadEntry(e, charBytes, blockSize);
    return 3 + charBytes;
  }
  if (!KnownKind(kind)) return 0;
  const size_t head = 3 + (kind & 8 ? 2 : 0) + (kind & 4 ? 4 : 0);
  if (avail < head) return 0;
  const uint16_t runs = kind & 8 ? static_cast<uint16_t>(p[3] | (p[4] << 8)) : 0;
  const uint32_t phonetic = kind & 4 ? Get32(p + head - 4) : 0;
  const size_t charBytes = size_t(n) * (kind & 1 ? 2 : 1);
  const size_t total = head + charBytes + size_t(runs) * 4 + phonetic;
  // Only a string wholly inside its record: its characters are then kept as
  // the file has them.
  if (avail < total) return 0;
  FReadFormatted |= (kind & 8) != 0;
  const uint8_t* chars = p + head;
  const size_t extra = kind & 4 ? 4 : 0;
  const size_t contentSize = charBytes + size_t(runs) * 8 + phonetic;
  const size_t blockSize = sizeof(TSSTEntry) + extra + contentSize;
  TSSTEntry* e = NewReadEntry(n, kind, runs, blockSize);
  if (extra) std::memcpy(reinterpret_cast<uint8_t*>(e + 1), &phonetic, 4);
  uint8_t* content = e->Content();
  std::memcpy(content, chars, charBytes);
  const uint8_t* r = chars + charBytes;
  uint8_t* out = content + charBytes;
  try {
    for (uint16_t i = 0; i < runs; ++i, r += 4, out += 8) {
      uint32_t pos = r[0] | (r[1] << 8);
      Put32(out, pos);
      Put32(out + 4, RunFontId(static_cast<uint16_t>(r[2] | (r[3] << 8))));
    }
  } catch (...) {
    delete e;
    throw;
  }
  if (phonetic) std::memcpy(out, r, phonetic);
  KeepReadEntry(e, contentSize, blockSize);
  return total;
}

template <class Reader>
void TSST2::ReadOneString(Reader& in, bool direct) {
  if (in.Left() <= 0) in.NextRecord();
  uint16_t n = in.Word();
  uint8_t kind = in.Byte();
  if (!KnownKind(kind)) throw EXLSError("STT: Unhandled string type in Read (" + Hex2(kind) + ")");
  uint16_t runs = (kind & 8) ? in.Word() : 0;
  uint32_t phonetic = (kind & 4) ? in.DWord() : 0;
  FReadFormatted |= (kind & 8) != 0;
  bool fileWide = kind & 1;
  // A string that does not fit in what is left of its record is held 16-bit.
  bool holdWide = fileWide || size_t(in.Left()) < size_t(n) * (fileWide ? 2 : 1);
  bool sawWide = false;
  BeginScratch();
  if (kind & 4) {
    // The phonetic size stands between the fields and the content.
    FScratch.resize(sizeof(TSSTEntry) + 4);
    std::memcpy(FScratch.data() + sizeof(TSSTEntry), &phonetic, 4);
  }
  in.Characters(FScratch, n, fileWide, holdWide, sawWide);
  for (uint16_t r = 0; r < runs; ++r) {
    uint16_t pos = in.Word();
    uint16_t font = in.Word();
    uint32_t id = RunFontId(font);
    size_t at = FScratch.size();
    FScratch.resize(at + 8);
    Put32(FScratch, at, pos);
    Put32(FScratch, at + 4, id);
  }
  in.Append(FScratch, phonetic);
  TSSTEntry& probe = ScratchProbe();
  probe.CharCount = n;
  probe.Kind = static_cast<uint8_t>(kind | (holdWide || sawWide ? 1 : 0));
  probe.RunCount = runs;
  if (probe.BlockSize() != FScratch.size()) throw EXLSError("[int] SST: string size does not match its counts");
  probe.References = 0;
  probe.Index = static_cast<uint32_t>(FIndexList.size());
  probe.ReadIndex = probe.Index;
  if (direct) {
    // Merged with an equal one, if any, once the whole table is read.
    std::unique_ptr<TSSTEntry> e(TSSTEntry::Create(probe));
    FReadHashes.push_back(DuplicateHash(e->Content(), e->ContentSize()));
    FIndexList.push_back(e.get());
    e.release();
    ++FPendingCount;
    return;
  }
  bool inserted;
  auto* e = static_cast<TSSTEntry*>(FindOrInsert(&probe, CopyOfProbe, &probe, inserted));
  if (!inserted) {
    ++e->References;
    e->Duplicated = true;
    FIndexList.push_back(e);
    return;
  }
  AddRunFontUses(e);
  FIndexList.push_back(e);
}

void TSST2::AddRunFontUses(const TSSTEntry* e) {
  if (!FFonts || !(e->Kind & 8)) return;
  for (int r = 0; r < RunCount(e); ++r) {
    uint32_t id = GetRun(e, r).FontId;
    if (id != InvalidFontId) FFonts->AddFontUse(id);
  }
}

void TSST2::MergeReadDuplicates() {
  // Only strings whose hash shares its low bits with another's can be equal
  // to another: two bitmaps of those bits (small enough to stay in the cache)
  // find them, and only they are sorted. The maps have about 16 bits for each
  // string, so that about one string in twenty shares its bits by chance.
  const size_t n = FIndexList.size();
  uint32_t bits = 1u << 12;
  while (bits < (1u << 23) && bits < 16 * n) bits <<= 1;
  const uint32_t mask = bits - 1;
  // Both in one table, taken and given back in one piece.
  std::vector<uint64_t, TableAllocator<uint64_t>> maps(2 * bits / 64, 0);
  uint64_t* const once = maps.data();
  uint64_t* const again = once + bits / 64;
  auto bit = [mask](uint64_t* map, uint32_t h) -> bool {
    uint64_t& w = map[(h & mask) >> 6];
    uint64_t m = uint64_t(1) << (h & 63);
    bool was = w & m;
    w |= m;
    return was;
  };
  // How many strings share their bits with another: the first of each such
  // value counts when the second comes.
  const uint32_t* const hashes = FReadHashes.data();
  size_t sharing = 0;
  for (size_t i = 0; i < n; ++i)
    if (bit(once, hashes[i])) sharing += bit(again, hashes[i]) ? 1 : 2;
  // (hash, position) in one word: sorted, equal hashes come together with the
  // first position of each string first. The room is taken once, not by
  // copies into fresh pages.
  std::vector<uint64_t, TableAllocator<uint64_t>> keys;
  keys.reserve(sharing);
  for (size_t i = 0; i < n; ++i) {
    uint32_t h = hashes[i] & mask;
    if (again[h >> 6] & (uint64_t(1) << (h & 63))) keys.push_back(uint64_t(hashes[i]) << 32 | i);
  }
  std::sort(keys.begin(), keys.end());
  for (size_t a = 0; a < keys.size();) {
    size_t b = a + 1;
    while (b < keys.size() && keys[b] >> 32 == keys[a] >> 32) ++b;
    // Each later position equal to an earlier one of the run becomes that one.
    for (size_t j = a + 1; j < b; ++j) {
      size_t pos = static_cast<uint32_t>(keys[j]);
      TSSTEntry* e = FIndexList[pos];
      for (size_t k = a; k < j; ++k) {
        const uint32_t at = static_cast<uint32_t>(keys[k]);
        TSSTEntry* first = FIndexList[at];
        if (first == e || first->ReadIndex != at || !ItemsEqual(first, e)) continue;
        ++first->References;
        first->Duplicated = true;
        FIndexList.SameAs(pos, at);
        delete e;
        --FPendingCount;
        break;
      }
    }
    a = b;
  }
  // The hashes go back before the cells of the load take the pool's slabs.
  decltype(FReadHashes)().swap(FReadHashes);
  if (!FFonts || !FReadFormatted) return;
  for (size_t i = 0; i < FIndexList.size(); ++i)
    if (FIndexList[i]->ReadIndex == i) AddRunFontUses(FIndexList[i]);
}

// ---- Writing ------------------------------------------------------------------

void TSST2::WriteSST(TXLSStream& stream) {
  if (!FFonts) throw EXLSError("Can not write SST when FFonts = Nil");
  EnsureTrie();
  FExtSST.Buckets.clear();
  FExtSST.BucketSize = BucketSizeFor(Count());
  SSTWriter out(stream, FRecordSizeLimit);
  out.Begin(BIFFRECID_SST);
  int32_t sstHeader = out.HeaderPos();
  out.DWord(static_cast<uint32_t>(FTotal));
  out.DWord(static_cast<uint32_t>(FTotal));
  uint32_t written = 0;
  auto writeOne = [&](TSSTEntry* e) {
    if (!KnownKind(e->Kind))
      throw EXLSError("STT: Unhandled string type in Write (" + Hex2(e->Kind) + ") # " + std::to_string(written));
    // A string header is never split.
    if (out.Free() <= 15) out.Continue();
    if (written % FExtSST.BucketSize == 0) {
      int32_t pos = out.Pos();
      FExtSST.Buckets.push_back({static_cast<uint32_t>(pos), static_cast<uint16_t>(pos - out.HeaderPos())});
    }
    e->Index = written;
    // A plain string that fits whole goes out in one piece: its header and
    // characters made in place in the record.
    const size_t plainBytes = size_t(e->CharCount) << (e->Kind & 1);
    if ((e->Kind & ~1) == 0 && int32_t(plainBytes + 3) <= out.Free()) {
      uint8_t* p = out.Room(static_cast<int32_t>(plainBytes + 3));
      p[0] = static_cast<uint8_t>(e->CharCount);
      p[1] = static_cast<uint8_t>(e->CharCount >> 8);
      p[2] = e->Kind;
      std::memcpy(p + 3, e->Content(), plainBytes);
      ++written;
      return;
    }
    out.Word(e->CharCount);
    uint8_t kind = e->Kind;
    out.Put(&kind, 1);
    if (kind & 8) out.Word(e->RunCount);
    if (kind & 4) out.DWord(e->PhoneticSize());
    // Characters, continued with an option byte; 16-bit ones never split,
    // and neither is a surrogate pair (readers decode each piece alone).
    bool wide = kind & 1;
    int32_t per = wide ? 2 : 1;
    const uint8_t* c = e->Content();
    int32_t remaining = e->CharCount;
    while (remaining > 0) {
      int32_t fit = out.Free() / per;
      int32_t take = std::min(fit, remaining);
      if (wide && take > 0 && take < remaining && IsHighSurrogate(c[2 * take - 2] | (c[2 * take - 1] << 8))) --take;
      if (take > 0) {
        out.Put(c, take * per);
        c += take * per;
        remaining -= take;
      }
      if (remaining > 0) {
        out.Continue();
        uint8_t option = wide ? 1 : 0;
        out.Put(&option, 1);
      }
    }
    for (int r = 0; r < RunCount(e); ++r) {
      if (out.Free() < 4) out.Continue();
      TSSTRun run = GetRun(e, r);
      int index = run.FontId == InvalidFontId ? 0 : FFonts->FontIndexOfId(run.FontId);
      out.Word(static_cast<uint16_t>(run.Position));
      out.Word(static_cast<uint16_t>(std::max(index, 0)));
    }
    const uint8_t* p = e->Content() + e->ContentSize() - e->PhoneticSize();
    uint32_t left = e->PhoneticSize();
    while (left > 0) {
      if (out.Free() <= 0) out.Continue();
      int32_t take = static_cast<int32_t>(std::min<uint32_t>(left, static_cast<uint32_t>(out.Free())));
      out.Put(p, take);
      p += take;
      left -= static_cast<uint32_t>(take);
    }
    ++written;
  };
  // The entries lie scattered in the pool: the batched walk fetches them ahead.
  WalkBatched([&](void* const* items, int count) {
    for (int i = 0; i < count; ++i) writeOne(static_cast<TSSTEntry*>(items[i]));
    return true;
  });
  out.Patch();
  int32_t end = stream.GetPos();
  stream.Seek(sstHeader + 8, 0);
  stream.WriteDWord(written);
  stream.Seek(end, 0);

  stream.WriteHeader(BIFFRECID_EXTSST, static_cast<uint16_t>(2 + 8 * FExtSST.Buckets.size()));
  stream.WriteWord(static_cast<uint16_t>(FExtSST.BucketSize));
  for (const auto& b : FExtSST.Buckets) {
    stream.WriteDWord(b.StreamPos);
    stream.WriteWord(b.Offset);
    stream.WriteWord(0);
  }
  FExtSST.Buckets.clear();
}

}  // namespace xls
