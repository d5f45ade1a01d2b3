// VBA project store: the kept "_VBA_PROJECT_CUR" storage, the dir-stream walk
// and the decompression of the project's streams.
#include "engine/core/VBAStorage.h"

#include <algorithm>
#include <span>

#include "engine/core/XLSUtils.h"
#include "platform/win/CodePage.h"

namespace xls {

namespace {

// Records with other identifiers are kept in the lists but change nothing in the walk.
constexpr uint16_t kProjectVersion = 0x0009, kModuleCount = 0x000F, kDirEnd = 0x0010, kModuleName = 0x0019,
                   kProcedural = 0x0021, kDocument = 0x0022, kModuleEnd = 0x002B, kSourceOffset = 0x0031;

// Cap, 64 MiB, on the whole output of one Decompress call. It is needed because a two-byte copy
// token can stand for thousands of bytes, so a small stream can expand enormously.
constexpr size_t kMaxDecompressed = size_t{64} << 20;

// Forward cursor over the decompressed dir bytes. It holds a reference, so the vector must outlive
// the reader.
class TDirReader {
public:
  explicit TDirReader(const std::vector<uint8_t>& d) : FData(d) {}
  bool AtEnd() const { return FPos >= FData.size(); }
  // With fewer than two bytes left this gives 0, which matches no known identifier; the following
  // Next then raises the error.
  uint16_t PeekId() const { return FPos + 2 <= FData.size() ? static_cast<uint16_t>(FData[FPos] | FData[FPos + 1] << 8) : 0; }
  TVBADirRecord Next() {
    // FPos never passes the end, because each advance is checked first, so this subtraction cannot
    // wrap.
    if (FData.size() - FPos < 6) throw EXLSError("VBA dir stream is damaged");
    TVBADirRecord r;
    const uint8_t* p = FData.data() + FPos;
    r.Id = static_cast<uint16_t>(p[0] | p[1] << 8);
    r.Size = static_cast<uint32_t>(p[2] | p[3] << 8 | p[4] << 16 | static_cast<uint32_t>(p[5]) << 24);
    FPos += 6;
    // The project version says 4 bytes and holds 6.
    size_t n = r.Id == kProjectVersion ? 6 : r.Size;
    if (n > FData.size() - FPos) throw EXLSError("VBA dir stream is damaged");
    r.Data.assign(FData.begin() + static_cast<long>(FPos), FData.begin() + static_cast<long>(FPos + n));
    FPos += n;
    return r;
  }

private:
  const std::vector<uint8_t>& FData;
  size_t FPos = 0;
};

uint32_t DataU32(const TVBADirRecord& r) {
  if (r.Data.size() < 4) throw EXLSError("VBA dir stream is damaged");
  return r.Data[0] | r.Data[1] << 8 | r.Data[2] << 16 | static_cast<uint32_t>(r.Data[3]) << 24;
}

bool StartsWithAttribute(const std::u16string& line) {
  static const char16_t word[] = u"attribute";
  if (line.size() < 9) return false;
  for (size_t i = 0; i < 9; ++i) {
    char16_t c = line[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != word[i]) return false;
  }
  return true;
}

// The module's text up to its last LF, split into attribute and source lines.
void SplitSource(const std::vector<uint8_t>& text, TVBAModuleSource& module) {
  // Bytes after the last LF are dropped: "A\r\nB" keeps three bytes and gives the one line "A".
  // Text without any LF gives no lines.
  size_t last = text.size();
  while (last > 0 && text[last - 1] != '\n') --last;
  std::u16string wide = win::MultiByteToWide(reinterpret_cast<const char*>(text.data()), last);
  bool header = true;
  size_t start = 0;
  while (start < wide.size()) {
    size_t lf = wide.find(u'\n', start);
    if (lf == std::u16string::npos) lf = wide.size();
    std::u16string line = wide.substr(start, lf - start);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    start = lf + 1;
    // Only the unbroken run of attribute lines at the top counts as header. The first other line,
    // even an empty one, ends it, and later attribute lines stay in the source.
    if (header && StartsWithAttribute(line)) {
      module.Attributes.AddAfterSpace(line);
      continue;
    }
    header = false;
    module.Source.push_back(line);
  }
}

}  // namespace

// Returns empty when the offset is at or past the end. The signature byte is skipped without being
// checked.
std::vector<uint8_t> TXLSVBA::Decompress(const uint8_t* data, size_t size, size_t offset) {
  std::vector<uint8_t> out;
  if (offset >= size) return out;
  size_t pos = offset + 1;  // signature byte
  while (pos + 2 <= size) {
    // The chunk header: size - 3 in the low 12 bits, the compressed flag in the top bit.
    const unsigned header = data[pos] | data[pos + 1] << 8;
    // The length counts the two header bytes too: low bits of 0x00A give a chunk of 13 bytes, 11
    // of them data. A chunk cut short by the end of the input is clamped to it.
    const size_t chunkEnd = std::min(size, pos + (header & 0x0FFF) + 3);
    pos += 2;
    const size_t outStart = out.size();
    if (!(header & 0x8000)) {
      // Stored as it stands: up to 4096 bytes of the source.
      const size_t n = std::min<size_t>(chunkEnd - pos, 4096);
      if (out.size() + n > kMaxDecompressed) throw EXLSError("VBA stream is damaged");
      out.insert(out.end(), data + pos, data + pos + n);
      pos = chunkEnd;
      continue;
    }
    // Tested before every flag byte and every item, which keeps each single-byte read below inside
    // the chunk.
    auto chunkOpen = [&] { return pos < chunkEnd && out.size() - outStart < 4096; };
    while (chunkOpen()) {
      uint8_t flags = data[pos++];
      for (int bit = 0; bit < 8 && chunkOpen(); ++bit) {
        // Flag bits are taken lowest first: 0 means one literal byte, 1 a two-byte copy token.
        if (!(flags & (1 << bit))) {
          if (out.size() >= kMaxDecompressed) throw EXLSError("VBA stream is damaged");
          out.push_back(data[pos++]);
          continue;
        }
        if (chunkEnd - pos < 2) return out;
        unsigned token = data[pos] | data[pos + 1] << 8;
        pos += 2;
        // The split of the token into offset and length depends on how much of this chunk is
        // already out. With 20 bytes out, bitCount is 5 and lengthMask 0x07FF, so token 0x2003
        // means 5 bytes back, length 6.
        size_t difference = out.size() - outStart;
        unsigned bitCount = 4;
        while ((size_t{1} << bitCount) < difference) ++bitCount;
        if (bitCount > 12) bitCount = 12;
        unsigned lengthMask = 0xFFFFu >> bitCount;
        size_t copyOffset = (token >> (16 - bitCount)) + 1;
        size_t length = (token & lengthMask) + 3;
        // Copies may not reach into an earlier chunk. This also rejects a chunk that opens with a
        // copy token, where difference is 0.
        if (copyOffset > difference) throw EXLSError("VBA stream is damaged");
        // A copy never runs past its chunk's 4096 bytes, and no project
        // stream is anywhere near the cap: damaged input cannot blow up.
        length = std::min(length, 4096 - difference);
        if (out.size() + length > kMaxDecompressed) throw EXLSError("VBA stream is damaged");
        size_t from = out.size() - copyOffset;
        // Source and target may overlap, so the copy goes byte by byte: 5 back with length 6
        // repeats the first copied byte at the end. Indexing stays valid when the vector
        // reallocates.
        for (size_t i = 0; i < length; ++i) out.push_back(out[from + i]);
      }
    }
    pos = chunkEnd;
  }
  return out;
}

// Any exception leaves the store empty rather than half filled, then travels on to the caller.
bool TXLSVBA::ReadProject(const cfb::Storage& project) {
  Clear();
  try {
    return WalkProject(project);
  } catch (...) {
    Clear();
    throw;
  }
}

// Expects the project's records, then as many modules as the count record said, then the end
// record. The storage is kept only after the whole walk succeeds.
bool TXLSVBA::WalkProject(const cfb::Storage& project) {
  cfb::Storage* vba = project.OpenStorage(u"VBA");
  cfb::Stream* dirStream = vba ? vba->OpenStream(u"dir") : nullptr;
  if (!dirStream) return false;
  std::span<const uint8_t> raw = dirStream->View();
  std::vector<uint8_t> dir = Decompress(raw.data(), raw.size(), 0);
  TDirReader r(dir);
  unsigned moduleCount = 0;
  bool ended = false;
  while (!r.AtEnd()) {
    // Peeked, not consumed, so that the name becomes the first record of the first module.
    if (r.PeekId() == kModuleName) break;
    TVBADirRecord rec = r.Next();
    if (rec.Id == kModuleCount) {
      if (rec.Data.size() < 2) throw EXLSError("VBA dir stream is damaged");
      moduleCount = rec.Data[0] | rec.Data[1] << 8;
    }
    bool end = rec.Id == kDirEnd;
    DirRecords.push_back(std::move(rec));
    if (end) {
      ended = true;
      break;
    }
  }
  if (!ended) {
    for (unsigned m = 0; m < moduleCount; ++m) {
      auto module = std::make_unique<TVBAModuleSource>();
      // A module without its end record cannot loop forever: Next raises once the data runs out.
      for (;;) {
        TVBADirRecord rec = r.Next();
        uint16_t id = rec.Id;
        if (id == kModuleName) {
          module->Name = win::MultiByteToWide(reinterpret_cast<const char*>(rec.Data.data()), rec.Data.size());
        } else if (id == kProcedural) {
          module->Kind = 0;
        } else if (id == kDocument) {
          module->Kind = 1;
        } else if (id == kSourceOffset) {
          uint32_t offset = DataU32(rec);
          // The stream is looked up by the module's name, so the name record has to come before
          // the offset record.
          cfb::Stream* source = vba->OpenStream(module->Name);
          if (!source)
            throw EXLSError("VBA module stream " + win::WideToMultiByte(module->Name) + " is missing");
          std::span<const uint8_t> packed = source->View();
          SplitSource(Decompress(packed.data(), packed.size(), offset), *module);
        }
        // Moved only after its data has been used, since the move empties it.
        module->DirRecords.push_back(std::move(rec));
        if (id == kModuleEnd) break;
      }
      Modules.push_back(std::move(module));
    }
    if (r.AtEnd() || r.Next().Id != kDirEnd) throw EXLSError("EOF missing in VBA dir stream");
  }
  FRead = true;
  KeepStorage(project);
  return true;
}

// Makes a copy of its own, so a later save does not need the loaded storage. The class id is held
// beside it for WriteProject to set.
void TXLSVBA::KeepStorage(const cfb::Storage& project) {
  FKept = std::make_unique<cfb::CompoundFile>();
  project.CopyTo(FKept->Root());
  FKeptClsid = project.clsid;
}

// Only EXLSError leads to keeping the storage unparsed; VBARead then stays false while HasProject
// is true. Other exceptions pass through.
void TXLSVBA::ReadStorage(const cfb::Storage& storage) {
  try {
    ReadProject(storage);
  } catch (const EXLSError&) {
    Clear();
    KeepStorage(storage);
  }
}

// With nothing kept, the target storage is left untouched.
void TXLSVBA::WriteProject(cfb::Storage& storage) const {
  if (!FKept) return;
  FKept->Root().CopyTo(storage);
  storage.clsid = FKeptClsid;
}

void TXLSVBA::Clear() {
  Modules.clear();
  DirRecords.clear();
  FKept.reset();
  FKeptClsid = {};
  FRead = false;
}

}  // namespace xls
