// ELF section tables read with every offset checked against the file: the
// version-block reader finds its section through them, and the call-stack
// reports check a separate debug file before the stack library maps it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace win {

struct ElfSection {
  std::string name;  // empty when its name lies outside the name table
  uint32_t type = 0;
  uint64_t offset = 0, size = 0;
  bool inFile = false;  // its bytes lie inside the file (a NOBITS section has none)
};

inline constexpr uint32_t SHT_NOBITS = 8;

// The sections of a little-endian ELF image (32- or 64-bit), or none when
// its header, its section table or its section name table lies outside it.
std::optional<std::vector<ElfSection>> ReadElfSections(const uint8_t* image, size_t size);
// The same for a file, reading only its header, section table and names.
std::optional<std::vector<ElfSection>> ReadElfFileSections(const std::string& path);

// A regular 64-bit little-endian ELF file whose section table and every
// section's bytes lie inside the file.
bool IsCompleteElfFile(const std::string& path);

// The file name in the module's ".gnu_debuglink" section, or empty.
std::string ElfDebugLink(const std::string& path);

}  // namespace win
