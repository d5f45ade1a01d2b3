// Format-string grammar and layout: one recursive parser for every operation,
// sizes and alignment by mode and packing size, with checked arithmetic.
#include "kavFormat.h"

#include "kavCallSpanMessages.h"

namespace callspan {

namespace {

// Bounds the recursion, and with it the stack a format string can use. Top-level items have depth
// 0, so 64 asterisks before a B still parse, while 65 fail with message 50.
constexpr int kMaxDepth = 64;

// Closing ) and ] are mere separators and are never matched: "(3B)" and "(3B" parse alike. An
// array takes exactly one item, so in "(3B W)" the W is a sibling after the array. The } is absent
// because it ends a structure.
bool isSeparator(char c) {
  return c == ' ' || c == ',' || c == '-' || c == '.' || c == ':' || c == ';' || c == ')' || c == ']' ||
         c == '\t';
}

class Parser {
 public:
  Parser(const std::string& f, bool reading) : f_(f), reading_(reading) {}

  // With single set, parsing stops after the first item and the rest of the text is not checked.
  // An empty or separator-only format gives an empty vector.
  std::vector<kavItem> items(bool single) {
    std::vector<kavItem> out;
    while (true) {
      skip();
      if (at() == 0) break;
      if (at() == '}') fail(50, i_);
      out.push_back(item(0));
      if (single) break;
    }
    return out;
  }

 private:
  char at() const { return i_ < f_.size() ? f_[i_] : 0; }
  void skip() { while (isSeparator(at())) ++i_; }
  [[noreturn]] void fail(int32_t msg, size_t pos) const {
    kavThrowException(kav::kavOwnFailure, msg, kavArg(f_.c_str() + (pos < f_.size() ? pos : f_.size())));
  }

  // A count after S, s, ( or [: separators may come first; 0 means none.
  uint64_t count(int32_t missing, size_t itemPos) {
    skip();
    uint64_t n = 0;
    int digits = 0;
    while (at() >= '0' && at() <= '9') {
      // Nineteen digits always fit in 64 bits, so n cannot wrap before the size check below.
      // Leading zeros count as digits too.
      if (++digits > 19) fail(45, itemPos);
      n = n * 10 + uint64_t(at() - '0');
      ++i_;
    }
    if (n == 0) fail(missing, itemPos);
    if (n > kavMaxSize) fail(45, itemPos);
    return n;
  }

  kavItem item(int depth) {
    if (depth > kMaxDepth) fail(50, i_);
    skip();
    size_t pos = i_;
    char c = at();
    kavItem it{kavItem::Byte, c, 0, pos, true, {}};
    if (c == 0) fail(50, pos);  // "*", "(" or "[" without its item
    ++i_;
    switch (c) {
      case 'B': case 'b': it.kind = kavItem::Byte; return it;
      case 'W': case 'w': it.kind = kavItem::Word; return it;
      case 'D': case 'd': case 'R': case 'r': it.kind = kavItem::Dword; return it;
      case 'F': case 'f': it.kind = kavItem::Float; return it;
      case 'Q': case 'q': it.kind = kavItem::Double; return it;
      case 'I': case 'i': it.kind = kavItem::Handle; return it;
      case 'P': case 'p': it.kind = kavItem::Address; return it;
      case 'S':
        it.kind = kavItem::InlineText;
        it.count = count(reading_ ? 45 : 44, pos);
        return it;
      case 's':
        it.kind = kavItem::TextPointer;
        it.count = count(reading_ ? 45 : 44, pos);
        return it;
      case '*':
        it.kind = kavItem::Pointer;
        it.members.push_back(item(depth + 1));
        return it;
      case '(':
      case '[':
        it.kind = c == '(' ? kavItem::InlineArray : kavItem::ArrayPointer;
        it.count = count(45, pos);
        it.members.push_back(item(depth + 1));
        return it;
      case '{':
        it.kind = kavItem::Structure;
        // Running out of text ends a structure without an error but leaves closed false, which
        // later suppresses its tail padding.
        it.closed = false;
        while (true) {
          skip();
          if (at() == 0) break;
          if (at() == '}') { ++i_; it.closed = true; break; }
          it.members.push_back(item(depth + 1));
        }
        return it;
      default:
        fail(50, pos);
    }
  }

  // Held by reference, so a parser must not outlive the format string. Items keep only a position
  // in it.
  const std::string& f_;
  bool reading_;
  size_t i_ = 0;
};

// Division rather than masking, so the alignment need not be a power of two: 5 rounded to 4 gives
// 8.
uint64_t roundUp(uint64_t v, uint64_t a) { return a <= 1 ? v : (v + a - 1) / a * a; }

}  // namespace

std::vector<kavItem> kavParseFormat(const std::string& format, bool single, bool reading) {
  return Parser(format, reading).items(single);
}

bool kavMakesPointers(const std::vector<kavItem>& items) {
  for (const kavItem& it : items) {
    if (it.kind == kavItem::TextPointer || it.kind == kavItem::Pointer || it.kind == kavItem::ArrayPointer)
      return true;
    if (kavMakesPointers(it.members)) return true;
  }
  return false;
}

// The item's position is an index into format_, so the layout must hold the same text the items
// were parsed from.
uint64_t kavLayout::checked(uint64_t v, const kavItem& item) const {
  if (v > kavMaxSize) kavThrowException(kav::kavOwnFailure, 45, kavArg(format_.c_str() + item.pos));
  return v;
}

// The result is cached in the item for one packing size. Each member is asked for its alignment
// and then its size, and both lead back here for a nested structure; without the cache the work
// would double at every level.
uint64_t kavLayout::structure(const kavItem& item, uint64_t* alignment) const {
  if (item.layoutPacking == packing_) {
    if (alignment) *alignment = item.layoutAlign;
    return item.layoutSize;
  }
  uint64_t offset = 0, largest = 1;
  for (const kavItem& m : item.members) {
    uint64_t a = align(m);
    if (a > largest) largest = a;
    offset = checked(roundUp(offset, a), item);
    offset = checked(offset + size(m, kavMode::Structure), item);
  }
  uint64_t a = largest < packing_ ? largest : packing_;
  if (alignment) *alignment = a;
  // Only a closed structure is padded to its alignment. At packing 8, "{DB}" ends at 5 and becomes
  // 8, while "{DB" stays 5; at packing 2 the closed form becomes 6.
  item.layoutSize = item.closed ? checked(roundUp(offset, a), item) : offset;
  item.layoutAlign = a;
  item.layoutPacking = packing_;
  return item.layoutSize;
}

uint64_t kavLayout::size(const kavItem& item, kavMode mode) const {
  switch (item.kind) {
    // Bytes and words widen to 4 only as direct arguments; structure members are always measured
    // in Structure mode.
    case kavItem::Byte: return mode == kavMode::Argument ? 4 : 1;
    case kavItem::Word: return mode == kavMode::Argument ? 4 : 2;
    case kavItem::Dword:
    case kavItem::Float: return 4;
    case kavItem::Double: return 8;
    case kavItem::Handle:
    case kavItem::Address:
    case kavItem::TextPointer:
    case kavItem::Pointer:
    case kavItem::ArrayPointer: return kavPointerSize;
    case kavItem::InlineText: return item.count;
    case kavItem::InlineArray: {
      uint64_t e = single(item.members[0]);
      // Dividing first detects an oversized product before it can wrap. The zero test matters
      // because an empty structure "{}" has size 0; passing kavMaxSize + 1 forces the throw.
      if (e != 0 && item.count > kavMaxSize / e) checked(kavMaxSize + 1, item);
      return item.count * e;
    }
    case kavItem::Structure: return structure(item, nullptr);
  }
  return 0;
}

uint64_t kavLayout::align(const kavItem& item) const {
  uint64_t want = 1;
  switch (item.kind) {
    case kavItem::Byte:
    case kavItem::InlineText: return 1;
    case kavItem::Word: want = 2; break;
    case kavItem::Dword:
    case kavItem::Float: want = 4; break;
    case kavItem::Double: want = 8; break;
    case kavItem::Handle:
    case kavItem::Address:
    case kavItem::TextPointer:
    case kavItem::Pointer:
    case kavItem::ArrayPointer: want = kavPointerSize; break;
    case kavItem::InlineArray: want = single(item.members[0]); break;
    case kavItem::Structure: {
      uint64_t a = 1;
      structure(item, &a);
      return a;
    }
  }
  // Packing only lowers an alignment: a double at packing 4 aligns to 4. The result never drops
  // below 1.
  if (want > packing_) want = packing_;
  return want ? want : 1;
}

// Adds no padding after the last item, so "DB" in Structure mode totals 5 where "{DB}" takes 8.
uint64_t kavLayout::total(const std::vector<kavItem>& items, kavMode mode) const {
  uint64_t offset = 0;
  for (const kavItem& it : items) offset = checked(place(it, offset, mode) + size(it, mode), it);
  return offset;
}

uint64_t kavLayout::place(const kavItem& item, uint64_t offset, kavMode mode) const {
  // Arguments follow one another without alignment gaps: "BQ" places the double at 4 and totals
  // 12, against 8 and 16 in Structure mode at packing 8.
  return mode == kavMode::Structure ? checked(roundUp(offset, align(item)), item) : offset;
}

}  // namespace callspan
