// Format strings of the DLL-call Xtra: the parsed item tree and its memory
// layout (sizes, alignment, offsets) in argument, single-item and structure mode.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace callspan {

// Native pointer slots: strings by address, pointees, arrays by address,
// handles and the address letter P.
constexpr uint64_t kavPointerSize = sizeof(void*);
// Formats longer than this are refused where they are read.
constexpr size_t kavMaxText = 1023;
// No format item or block may exceed this many bytes (256 MiB).
constexpr uint64_t kavMaxSize = uint64_t(1) << 28;

enum class kavMode { Argument, Single, Structure };

struct kavItem {
  enum Kind {
    Byte, Word, Dword, Float, Double, Handle, Address,  // scalars
    InlineText, TextPointer, Pointer, InlineArray, ArrayPointer, Structure,
  };
  Kind kind;
  char letter;             // as written, for the signed reading forms
  uint64_t count = 0;      // S, s, ( and [
  size_t pos = 0;          // offset of the item in the format text
  bool closed = true;      // a structure ended by its "}"
  std::vector<kavItem> members;  // pointee or element (one), or structure members
  // A structure's size and alignment, kept for the packing they were
  // computed with so that nested structures are measured once.
  mutable uint64_t layoutSize = 0, layoutAlign = 0;
  mutable uint32_t layoutPacking = 0;
  bool isScalar() const { return kind <= Address; }
};

// Parses items from format at pos. One item only when single is set, else
// every item to the end. reading selects the message of an S or s without
// a count (45 when reading, 44 otherwise). Throws the format errors.
std::vector<kavItem> kavParseFormat(const std::string& format, bool single, bool reading);

// Does the format hold "*", "[" or "s" anywhere?
bool kavMakesPointers(const std::vector<kavItem>& items);

class kavLayout {
 public:
  kavLayout(const std::string& format, uint32_t packing) : format_(format), packing_(packing) {}
  // Size of one item in a mode; throws message 45 on overflow.
  uint64_t size(const kavItem& item, kavMode mode) const;
  // Alignment an item asks for inside a structure (at least 1).
  uint64_t align(const kavItem& item) const;
  // Size of the single-item form (the e of arrays and pointees).
  uint64_t single(const kavItem& item) const { return size(item, kavMode::Single); }
  // Total of a top-level sequence in a mode (never rounded).
  uint64_t total(const std::vector<kavItem>& items, kavMode mode) const;
  // Offset of the item placed at offset in mode (aligned in structure mode).
  uint64_t place(const kavItem& item, uint64_t offset, kavMode mode) const;
  uint32_t packing() const { return packing_; }
  const std::string& format() const { return format_; }
  // The format text from an item on, for error arguments.
  std::string from(const kavItem& item) const { return format_.substr(item.pos); }

 private:
  uint64_t structure(const kavItem& item, uint64_t* alignment) const;
  uint64_t checked(uint64_t v, const kavItem& item) const;
  const std::string& format_;
  uint32_t packing_;
};

inline bool kavValidPacking(int64_t p) { return p == 1 || p == 2 || p == 4 || p == 8 || p == 16; }

}  // namespace callspan
