// Version blocks: PE resource-directory and ELF section readers, the
// VS_VERSIONINFO walker, and the builder our build uses for its modules.
#include "win/VersionResource.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "win/ElfFile.h"
#include "win/Unicode.h"

namespace win {

namespace {

// Reads of little-endian fields; callers check the bounds first.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// Compares by subtraction, since `offset + length` could wrap around for values read from a file.
// A zero length at the very end fits.
bool Fits(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// Rounds up to a multiple of 4: 38 gives 40, and 40 stays 40.
size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }

// A block starts with its own length; anything shorter than its header or
// longer than what holds it is damaged.
std::optional<std::vector<uint8_t>> CheckedBlock(const uint8_t* p, size_t size) {
  if (size < 6) return std::nullopt;
  const size_t length = U16(p);
  if (length < 6 || length > size) return std::nullopt;
  // A copy, so the block outlives the mapping that GetFileVersionInfo removes on return. Bytes
  // after the recorded length are dropped.
  return std::vector<uint8_t>(p, p + length);
}

}  // namespace

// Goes from the DOS header to the PE headers, takes the resource directory's address from the
// optional header, turns it into a file offset through the section table, and then descends three
// levels of the resource tree to the version data.
std::optional<std::vector<uint8_t>> FindVersionBlockInPE(const uint8_t* f, size_t size) {
  if (size < 0x40 || f[0] != 'M' || f[1] != 'Z') return std::nullopt;
  const uint32_t pe = U32(f + 0x3C);
  // The 24 bytes are the signature (4) and the COFF header (20), so the fixed-offset reads below
  // stay inside the file.
  if (!Fits(pe, 24, size) || std::memcmp(f + pe, "PE\0\0", 4) != 0) return std::nullopt;
  const uint16_t sectionCount = U16(f + pe + 6);
  const uint16_t optionalSize = U16(f + pe + 20);
  const uint64_t opt = uint64_t(pe) + 24;
  if (!Fits(opt, optionalSize, size) || optionalSize < 2 || sectionCount > 96) return std::nullopt;
  const uint16_t magic = U16(f + opt);
  uint64_t countAt, dirsAt;
  // PE32 and PE32+ differ in the width of some optional header fields, which puts the data
  // directories 16 bytes later in the second.
  if (magic == 0x10B) { countAt = 92; dirsAt = 96; }
  else if (magic == 0x20B) { countAt = 108; dirsAt = 112; }
  else return std::nullopt;
  // The resource directory is the third 8-byte entry, so a PE32 header needs at least 96 + 24 =
  // 120 bytes.
  if (optionalSize < dirsAt + 3 * 8) return std::nullopt;
  if (U32(f + opt + countAt) < 3) return std::nullopt;
  const uint32_t rsrcRva = U32(f + opt + dirsAt + 2 * 8);
  const uint32_t rsrcSize = U32(f + opt + dirsAt + 2 * 8 + 4);
  if (!rsrcRva || !rsrcSize) return std::nullopt;

  const uint64_t sections = opt + optionalSize;
  if (!Fits(sections, uint64_t(sectionCount) * 40, size)) return std::nullopt;
  // The file offset of `rva` and how many bytes of its section follow it in the file.
  auto locate = [&](uint32_t rva, uint64_t& offset, uint64_t& available) {
    for (uint16_t i = 0; i < sectionCount; ++i) {
      const uint8_t* s = f + sections + i * 40u;
      const uint32_t va = U32(s + 12), raw = U32(s + 16), ptr = U32(s + 20);
      // Only bytes stored in the file count, hence the raw size. With va 0x1000, raw 0x200 and ptr
      // 0x400, rva 0x1010 gives offset 0x410 with 0x1F0 bytes available.
      if (rva < va || rva - va >= raw) continue;
      offset = uint64_t(ptr) + (rva - va);
      if (offset >= size) return false;
      available = raw - (rva - va);
      // A file cut short may end before its section does.
      if (available > size - offset) available = size - offset;
      return true;
    }
    return false;
  };
  auto map = [&](uint32_t rva, uint32_t length, uint64_t& offset) {
    uint64_t available;
    return locate(rva, offset, available) && length <= available;
  };
  uint64_t base, available;
  if (!locate(rsrcRva, base, available)) return std::nullopt;
  // The directory may claim more than its section holds; keep what is there.
  const uint32_t dirSize = static_cast<uint32_t>(rsrcSize < available ? rsrcSize : available);
  const uint8_t* dir = f + base;

  // One level of the tree: the entry with `id`, or the first entry when id < 0.
  auto entry = [&](uint32_t at, int id, uint32_t& target) {
    // Once this holds, `at + 16` below cannot wrap.
    if (!Fits(at, 16, dirSize)) return false;
    const uint32_t count = uint32_t(U16(dir + at + 12)) + U16(dir + at + 14);
    if (!Fits(at + 16, uint64_t(count) * 8, dirSize)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = dir + at + 16 + i * 8;
      const uint32_t name = U32(e);
      // A set high bit marks an entry named by a string, which a search by number must pass over.
      // A negative id takes whatever entry comes first.
      if (id < 0 || (!(name & 0x80000000u) && name == uint32_t(id))) {
        target = U32(e + 4);
        return true;
      }
    }
    return false;
  };
  uint32_t t;
  // In a target, the high bit means another directory and the low 31 bits its offset from the
  // start of the tree. The first two levels must lead to directories and the third to a data
  // entry.
  if (!entry(0, 16, t) || !(t & 0x80000000u)) return std::nullopt;            // RT_VERSION
  if (!entry(t & 0x7FFFFFFFu, -1, t) || !(t & 0x80000000u)) return std::nullopt;  // first name
  if (!entry(t & 0x7FFFFFFFu, -1, t) || (t & 0x80000000u)) return std::nullopt;   // first language
  if (!Fits(t, 16, dirSize)) return std::nullopt;
  const uint32_t dataRva = U32(dir + t), dataSize = U32(dir + t + 4);
  uint64_t data;
  // Unlike the offsets inside the tree, a data entry holds an image address, so it goes through
  // the section table again.
  if (!dataSize || !map(dataRva, dataSize, data)) return std::nullopt;
  return CheckedBlock(f + data, dataSize);
}

std::optional<std::vector<uint8_t>> FindVersionBlockInELF(const uint8_t* f, size_t size) {
  const auto sections = ReadElfSections(f, size);
  if (!sections) return std::nullopt;
  for (const auto& s : *sections)
    if (s.inFile && s.name == kVersionBlockSection) return CheckedBlock(f + s.offset, static_cast<size_t>(s.size));
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> GetFileVersionInfo(const std::string& path) {
  // Non-blocking, so that a named pipe in place of a file cannot stall us.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st {};
  // A pipe or device that opened is turned away here, and the size check means the first byte can
  // be read below.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 4) return std::nullopt;
  const size_t size = static_cast<size_t>(st.st_size);
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) {
    // No address space left to look at the file: out of memory, not a file
    // without a version block.
    if (errno == ENOMEM) throw std::bad_alloc();
    return std::nullopt;
  }
  struct Unmapper {
    void* map;
    size_t size;
    ~Unmapper() { munmap(map, size); }
  } unmapper{map, size};
  const auto* f = static_cast<const uint8_t*>(map);
  // The first byte alone picks the reader: a file starting with 'M' that fails the PE checks is
  // not tried as ELF.
  return f[0] == 'M' ? FindVersionBlockInPE(f, size) : FindVersionBlockInELF(f, size);
}

namespace {

// One node of the tree: its key, value and children, all inside [begin, end).
struct VersionNode {
  size_t begin = 0, end = 0;
  std::u16string key;
  size_t value = 0, valueSize = 0;
  bool text = false;
  size_t children = 0;
};

bool ReadNode(const std::vector<uint8_t>& b, size_t at, size_t limit, VersionNode& n) {
  if (at > limit || limit - at < 6) return false;
  const size_t length = U16(&b[at]);
  // The minimum of 6 covers the three header fields and makes each step from sibling to sibling
  // move forward.
  if (length < 6 || length > limit - at) return false;
  n.begin = at;
  n.end = at + length;
  const size_t valueLength = U16(&b[at + 2]);
  n.text = U16(&b[at + 4]) == 1;
  n.key.clear();
  size_t p = at + 6;
  for (;;) {
    if (p + 2 > n.end) return false;  // key without NUL
    const char16_t c = U16(&b[p]);
    p += 2;
    if (!c) break;
    n.key += c;
  }
  n.value = Align4(p);
  // Alignment can step past the end of a node that stops right after its key; the value is then
  // empty.
  if (n.value > n.end) n.value = n.end;
  // Text lengths count characters; some compilers count bytes, so the node
  // bounds the value either way.
  const size_t bytes = n.text ? 2 * valueLength : valueLength;
  // A text value "1.0" is recorded as 4 characters and gives 8 bytes. Where the count was already
  // in bytes, doubling overshoots and the node's end cuts it back.
  n.valueSize = bytes < n.end - n.value ? bytes : n.end - n.value;
  // This may lie past the node's end, which callers take as having no children.
  n.children = Align4(n.value + n.valueSize);
  return true;
}

}  // namespace

// Walks down from the root node, one name of the path at a time, searching the children of the
// node reached so far. A path that is empty or only backslashes names the root, whose value is the
// fixed part.
bool VerQueryValue(const std::vector<uint8_t>& block, std::u16string_view subBlock, VersionValue* value) {
  VersionNode node;
  if (!ReadNode(block, 0, block.size(), node)) return false;
  size_t start = 0;
  while (start < subBlock.size()) {
    if (subBlock[start] == u'\\') {
      ++start;
      continue;
    }
    size_t stop = subBlock.find(u'\\', start);
    if (stop == std::u16string_view::npos) stop = subBlock.size();
    const std::u16string_view name = subBlock.substr(start, stop - start);
    start = stop;
    bool found = false;
    VersionNode child;
    for (size_t at = node.children; at < node.end; ) {
      // A damaged child has no usable length to step over, so its later siblings cannot be reached
      // and the name counts as not found.
      if (!ReadNode(block, at, node.end, child)) break;
      if (EqualsNoCase(child.key, name)) {
        found = true;
        break;
      }
      at = Align4(child.end);
    }
    if (!found) return false;
    node = child;
  }
  // The result points into `block`, which must stay alive and unchanged while it is used. A null
  // `value` just asks whether the sub-block exists.
  if (value) *value = {block.data() + node.value, node.valueSize, node.text};
  return true;
}

std::u16string VersionText(const VersionValue& v) {
  std::u16string s;
  // Reads whole UTF-16 units; an odd last byte is ignored.
  for (size_t i = 0; i + 1 < v.size; i += 2) {
    const char16_t c = U16(v.data + i);
    if (!c) break;
    s += c;
  }
  return s;
}

namespace {

void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, uint16_t(v));
  Put16(b, uint16_t(v >> 16));
}
void Pad4(std::vector<uint8_t>& b) {
  while (b.size() % 4) b.push_back(0);
}

// Appends a node; `body` writes the value and children and returns the
// value length to record.
template <class Body>
void Node(std::vector<uint8_t>& b, std::u16string_view key, bool text, Body body) {
  // Padding goes in before a node is measured, so it counts towards the parent's length and not
  // the previous sibling's.
  Pad4(b);
  const size_t at = b.size();
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, text ? 1 : 0);
  for (char16_t c : key) Put16(b, c);
  Put16(b, 0);
  Pad4(b);
  // The lengths are known only after the body has run, so zeros are written first and patched
  // here. `at` is an index because a growing vector may move its bytes.
  const uint16_t valueLength = body();
  const size_t length = b.size() - at;
  b[at] = uint8_t(length);
  b[at + 1] = uint8_t(length >> 8);
  b[at + 2] = uint8_t(valueLength);
  b[at + 3] = uint8_t(valueLength >> 8);
}

}  // namespace

std::vector<uint8_t> BuildVersionBlock(const VersionBlockSpec& s) {
  std::vector<uint8_t> b;
  // Version {1, 2, 3, 4} becomes 0x00010002 here and 0x00030004 in `ls`.
  auto ms = [](const uint16_t v[4]) { return (uint32_t(v[0]) << 16) | v[1]; };
  auto ls = [](const uint16_t v[4]) { return (uint32_t(v[2]) << 16) | v[3]; };
  Node(b, u"VS_VERSION_INFO", false, [&] {
    // Thirteen 32-bit fields in the order of VS_FIXEDFILEINFO, making the 52 bytes returned as the
    // value length at the end.
    for (uint32_t v : {0xFEEF04BDu, 0x00010000u, ms(s.fileVersion), ls(s.fileVersion), ms(s.productVersion),
                       ls(s.productVersion), s.fileFlagsMask, s.fileFlags, s.fileOS, s.fileType, s.fileSubtype, 0u, 0u})
      Put32(b, v);
    if (!s.strings.empty()) {
      Node(b, u"StringFileInfo", true, [&] {
        std::u16string table = s.stringTableName;
        if (table.empty()) {
          char digits[9];
          // Language 0x0409 and code page 0x04B0 give "040904b0". VerQueryValue ignores letter
          // case, so "040904B0" finds it too.
          std::snprintf(digits, sizeof digits, "%04x%04x", s.language, s.codePage);
          table.assign(digits, digits + 8);
        }
        Node(b, table, true, [&] {
          for (const auto& entry : s.strings) {
            const std::u16string& text = entry.second;
            Node(b, entry.first, true, [&] {
              for (char16_t c : text) Put16(b, c);
              Put16(b, 0);
              // Counts characters with the NUL, the unit ReadNode doubles for text nodes.
              return uint16_t(text.size() + 1);
            });
          }
          // A node that only holds others records no value, so ReadNode looks for its children
          // right after the padded key.
          return uint16_t{0};
        });
        return uint16_t{0};
      });
    }
    Node(b, u"VarFileInfo", true, [&] {
      Node(b, u"Translation", false, [&] {
        Put16(b, s.language);
        Put16(b, s.codePage);
        // Translation is a binary node, so its length is in bytes: two 16-bit numbers.
        return uint16_t{4};
      });
      return uint16_t{0};
    });
    return uint16_t{52};
  });
  return b;
}

}  // namespace win
