// ELF section tables: one bounded reader over an image in memory or over a
// file read piece by piece, so that a damaged file is refused, never mapped.
#include "win/ElfFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

namespace win {

namespace {

// Turns the section table of a little-endian ELF image into a list of sections, with offsets
// checked against the image size before bytes are used. ParseSections does the work through a read
// callback: ReadElfSections backs it with a memory copy, ReadElfFileSections with pread on a
// descriptor it opens and closes itself. IsCompleteElfFile and ElfDebugLink build on the file
// variant and open the path once more for bytes of their own. Numbers are assembled byte by byte,
// so neither alignment nor host byte order matters.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint64_t U64(const uint8_t* p) { return U32(p) | (uint64_t(U32(p + 4)) << 32); }

// Compares against size - offset instead of adding, so huge values cannot wrap round: offset 90,
// length 20, size 100 fails because 20 > 10. The subtraction is sound only after offset <= size
// has held.
bool Fits(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// Reads `n` bytes at `offset` of a source of `size` bytes; callers check bounds first.
using ReadAt = std::function<bool(uint64_t offset, size_t n, uint8_t* to)>;

// Section name tables larger than this are taken as damage.
constexpr uint64_t kMaxNameTable = 64u << 20;

std::optional<std::vector<ElfSection>> ParseSections(uint64_t size, const ReadAt& read) {
  uint8_t h[0x40];
  if (size < 0x34 || !read(0, 0x34, h) || std::memcmp(h, "\x7f" "ELF", 4) != 0 || h[5] != 1) return std::nullopt;
  const bool wide = h[4] == 2;
  if (!wide && h[4] != 1) return std::nullopt;
  // The first read covers just the shorter 32-bit header; a 64-bit one needs all 0x40 bytes before
  // its later fields are used.
  if (wide && (size < 0x40 || !read(0, 0x40, h))) return std::nullopt;
  const uint64_t shoff = wide ? U64(h + 0x28) : U32(h + 0x20);
  const uint16_t entSize = U16(h + (wide ? 0x3A : 0x2E));
  uint64_t count = U16(h + (wide ? 0x3C : 0x30));
  uint32_t strIndex = U16(h + (wide ? 0x3E : 0x32));
  const size_t want = wide ? 0x40 : 0x28;
  // Entries may be larger than the fields read here, never smaller: entSize is the stride, want
  // the bytes taken from each entry.
  if (entSize < want || shoff == 0) return std::nullopt;
  auto entry = [&](uint64_t i, uint8_t* e) {
    return Fits(shoff, (i + 1) * entSize, size) && read(shoff + i * entSize, want, e);
  };
  // Large tables keep their count and name-table index in the first entry.
  uint8_t e[0x40];
  if (count == 0 || strIndex == 0xFFFF) {
    if (!entry(0, e)) return std::nullopt;
    if (count == 0) count = wide ? U64(e + 0x20) : U32(e + 0x14);
    if (strIndex == 0xFFFF) strIndex = U32(e + (wide ? 0x28 : 0x18));
  }
  // Dividing first bounds count, so count * entSize cannot overflow and the vectors below stay in
  // proportion to the file. With 6400 bytes and 64-byte entries, a count above 100 is refused.
  if (count == 0 || count > size / entSize || strIndex >= count || !Fits(shoff, count * entSize, size))
    return std::nullopt;
  std::vector<ElfSection> sections(static_cast<size_t>(count));
  std::vector<uint32_t> names(sections.size());
  for (uint64_t i = 0; i < count; ++i) {
    if (!entry(i, e)) return std::nullopt;
    ElfSection& s = sections[static_cast<size_t>(i)];
    names[static_cast<size_t>(i)] = U32(e);
    s.type = U32(e + 4);
    s.offset = wide ? U64(e + 0x18) : U32(e + 0x10);
    s.size = wide ? U64(e + 0x20) : U32(e + 0x14);
    // A section reaching past the end does not fail the parse; it is only marked, and callers must
    // test inFile before reading its bytes.
    s.inFile = s.type != SHT_NOBITS && Fits(s.offset, s.size, size);
  }
  const ElfSection& table = sections[strIndex];
  if (!table.inFile || table.size > kMaxNameTable) return std::nullopt;
  std::vector<uint8_t> text(static_cast<size_t>(table.size));
  if (!text.empty() && !read(table.offset, text.size(), text.data())) return std::nullopt;
  for (size_t i = 0; i < sections.size(); ++i) {
    const uint32_t at = names[i];
    // A name offset outside the table, or a name with no terminator before the table's end, leaves
    // the name empty and keeps the section.
    if (at >= text.size()) continue;
    const auto* start = reinterpret_cast<const char*>(text.data() + at);
    const void* end = std::memchr(start, 0, text.size() - at);
    if (end) sections[i].name.assign(start, static_cast<const char*>(end));
  }
  return sections;
}

}  // namespace

std::optional<std::vector<ElfSection>> ReadElfSections(const uint8_t* image, size_t size) {
  return ParseSections(size, [&](uint64_t offset, size_t n, uint8_t* to) {
    if (!Fits(offset, n, size)) return false;
    std::memcpy(to, image + offset, n);
    return true;
  });
}

std::optional<std::vector<ElfSection>> ReadElfFileSections(const std::string& path) {
  // Non-blocking, so that a named pipe in place of a file cannot stall us.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::optional<std::vector<ElfSection>> sections;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    sections = ParseSections(size, [&](uint64_t offset, size_t n, uint8_t* to) {
      if (!Fits(offset, n, size)) return false;
      // pread may deliver less than asked or be interrupted, so the loop goes on until n bytes are
      // in. A result of 0 means the file has shrunk since fstat, and fails the read.
      for (size_t done = 0; done < n;) {
        const ssize_t r = ::pread(fd, to + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += static_cast<size_t>(r);
      }
      return true;
    });
  }
  ::close(fd);
  return sections;
}

bool IsCompleteElfFile(const std::string& path) {
  uint8_t h[5] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  // The parser accepts 32-bit files too, so the class byte is tested here first; a file shorter
  // than five bytes fails as well.
  const bool wide = ::pread(fd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) && h[4] == 2;
  ::close(fd);
  if (!wide) return false;
  const auto sections = ReadElfFileSections(path);
  if (!sections) return false;
  for (const auto& s : *sections)
    if (s.type != SHT_NOBITS && !s.inFile) return false;
  return true;
}

std::string ElfDebugLink(const std::string& path) {
  const auto sections = ReadElfFileSections(path);
  if (!sections) return {};
  for (const auto& s : *sections) {
    // Two bytes are the least that hold one character and its terminator. A section that fails
    // these tests is passed over, and the search goes on.
    if (s.name != ".gnu_debuglink" || !s.inFile || s.size < 2 || s.size > 4096) continue;
    std::string bytes(static_cast<size_t>(s.size), '\0');
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return {};
    const bool read = ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(s.offset)) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    // Only the text before the first zero byte counts, and what follows is ignored. A name
    // containing a slash yields an empty result, so the link cannot lead into another folder.
    const size_t end = bytes.find('\0');
    if (!read || end == std::string::npos || end == 0) return {};
    const std::string name = bytes.substr(0, end);
    return name.find('/') == std::string::npos ? name : std::string();
  }
  return {};
}

}  // namespace win
