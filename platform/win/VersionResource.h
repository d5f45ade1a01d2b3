// Version resources: finding a file's version block (in the resource
// directory of a PE file, or in the version-block section of our ELF
// modules) and querying values in it, every offset checked against the block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win {

// The section our build writes each module's block into.
inline constexpr char kVersionBlockSection[] = ".version_block";

// The 52-byte fixed part of a version block, as stored (little-endian).
struct VS_FIXEDFILEINFO {
  uint32_t dwSignature;  // 0xFEEF04BD
  uint32_t dwStrucVersion;
  uint32_t dwFileVersionMS, dwFileVersionLS;
  uint32_t dwProductVersionMS, dwProductVersionLS;
  uint32_t dwFileFlagsMask, dwFileFlags;
  uint32_t dwFileOS, dwFileType, dwFileSubtype;
  uint32_t dwFileDateMS, dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);
inline constexpr uint32_t VS_FF_PRERELEASE = 0x2;

// The version block of a file (a copy), or none when the file has none or
// its layout is damaged. Throws std::bad_alloc when there is no memory (or
// address space) to read it.
std::optional<std::vector<uint8_t>> GetFileVersionInfo(const std::string& path);
std::optional<std::vector<uint8_t>> FindVersionBlockInPE(const uint8_t* file, size_t size);
std::optional<std::vector<uint8_t>> FindVersionBlockInELF(const uint8_t* file, size_t size);

// A value found by VerQueryValue: the bytes of the value as bounded by its
// node. For text values `size` counts bytes and may lack the final NUL.
struct VersionValue {
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool text = false;
};

// Sub-blocks as Windows names them: "\" (the fixed part),
// "\VarFileInfo\Translation", "\StringFileInfo\040904B0\ProductName".
// Names match without regard to letter case, as Windows matches them.
bool VerQueryValue(const std::vector<uint8_t>& block, std::u16string_view subBlock, VersionValue* value);

// A text value up to its NUL, never past its node.
std::u16string VersionText(const VersionValue& value);

// What a block is built from; the build writes one per deliverable.
struct VersionBlockSpec {
  uint16_t fileVersion[4] = {0, 0, 0, 0};
  uint16_t productVersion[4] = {0, 0, 0, 0};
  uint32_t fileFlagsMask = 0x3F;
  uint32_t fileFlags = 0;
  uint32_t fileOS = 0x4;    // VOS__WINDOWS32
  uint32_t fileType = 0x1;  // VFT_APP
  uint32_t fileSubtype = 0;
  uint16_t language = 0x0409;
  uint16_t codePage = 0x04B0;
  // The string table's name as written; empty gives the language and code
  // page as eight lower-case hexadecimal digits.
  std::u16string stringTableName;
  std::vector<std::pair<std::u16string, std::u16string>> strings;
};

// The block laid out as the resource compiler lays it out: nodes aligned to
// 4 bytes, lengths without trailing padding, text lengths in characters.
std::vector<uint8_t> BuildVersionBlock(const VersionBlockSpec& spec);

}  // namespace win
