// libFuzzer target: format strings of any bytes, measured, written from an
// empty list and read back, in every mode and packing size.
#include <cstring>
#include <string>
#include <vector>

#include "Errors.h"
#include "FakeLingo.h"
#include "kavFormatValues.h"

using namespace callspan;

// Bytes the blocks of a write would take, so that the target stays small.
static double blockBytes(const kavLayout& layout, const std::vector<kavItem>& items) {
  // Summed as a double because nested counts multiply, and an integer sum could wrap round and
  // slip under the caller's limit.
  double sum = 0;
  for (const kavItem& it : items) {
    switch (it.kind) {
      case kavItem::TextPointer: sum += double(it.count) + 1; break;
      case kavItem::Pointer: sum += double(layout.single(it.members[0])) + blockBytes(layout, it.members); break;
      case kavItem::ArrayPointer:
        // Each element costs its own size plus the blocks it points to: "[2 s3]" gives 2 * (8 + 4)
        // = 24.
        sum += double(it.count) * (double(layout.single(it.members[0])) + blockBytes(layout, it.members));
        break;
      // Inline elements lie in the enclosing block, which is already counted, so only what they
      // point to is added.
      case kavItem::InlineArray: sum += double(it.count) * blockBytes(layout, it.members); break;
      case kavItem::Structure: sum += blockBytes(layout, it.members); break;
      default: break;
    }
  }
  return sum;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const uint32_t packings[] = {1, 2, 4, 8, 16};
  // The first byte picks both settings: 0x10 is 16, and 16 % 5 = 1 selects packing 2, while its
  // set bit selects single mode.
  const uint32_t p = packings[data[0] % 5];
  const bool single = data[0] & 0x10;
  std::string format(reinterpret_cast<const char*>(data + 1), std::min<size_t>(size - 1, kavMaxText));
  test::Catch([&] {
    auto items = kavParseFormat(format, single, false);
    kavLayout layout(format, p);
    const kavMode mode = single ? kavMode::Single : kavMode::Argument;
    uint64_t total = layout.total(items, mode);
    if (total > 1 << 16 || blockBytes(layout, items) > double(1 << 20)) return;
    // The extra byte keeps the buffer non-empty when the format measures zero.
    std::vector<unsigned char> mem(total + 1, 0xAB);
    test::FakeLingo L;
    kavBlockList blocks;
    int32_t pos = 0;
    uint64_t off = 0;
    kavSetValues(L, layout, items, L.list(), pos, mem.data(), off, mode, blocks);
    // Writing must end exactly where measuring said. A trap is no C++ exception, so Catch cannot
    // swallow it as it does the expected format errors.
    if (off != total) __builtin_trap();
    HostValue out = L.list();
    pos = 0;
    off = 0;
    auto readItems = kavParseFormat(format, single, true);
    kavGetValues(L, layout, readItems, out, pos, mem.data(), off, true, mode);
    if (off != total) __builtin_trap();
  });
  return 0;
}
