// Format-driven writing and reading of memory from and into Lingo lists,
// walking the list in step with the item tree.
#include "kavFormatValues.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "kavCallSpanMessages.h"
#include "win/ProcessMemory.h"

namespace callspan {

// Moves data between a Lingo list and memory by walking a tree of format items in step with both.
// The position counts list entries and the offset counts bytes; both are passed by reference, so
// each item leaves them where its successor starts. Pointers, arrays and structures recurse, the
// last two with a nested list and a position restarted at 0. An empty list makes writing store
// zeros and makes reading create the nested lists it needs. Failures are thrown, and what was
// written before them stays. Own block lists are asked in order, null entries skipped, and the
// first that knows an address answers.
bool kavOwnBlocks::room(uintptr_t address, uint64_t& room) const {
  for (const kavBlockList* l : lists)
    if (l && l->room(address, room)) return true;
  return false;
}

bool kavAddressFromDouble(double d, uintptr_t& out) {
  // Written as !(d >= 0.0) so that NaN is refused along with negatives. The limit is 2^53, and a
  // fraction such as 4096.5 fails the floor comparison.
  if (!(d >= 0.0) || d >= 9007199254740992.0 || d != std::floor(d)) return false;
  out = uintptr_t(uint64_t(d));
  return true;
}

namespace {

constexpr int32_t kListKind = HOST_VALUE_LIST;

// A value obtained from the host, dropped on every path out.
class Held {
 public:
  explicit Held(kavLingo& l) : l_(l) {}
  // The result is ignored here because this may run while another exception is unwinding, when a
  // second throw would end the program.
  ~Held() { if (live_) l_.Drop(v_); }
  HostValue& get() { return v_; }
  // Called only after the host call that fills the value has succeeded, so a failed call leaves
  // nothing to drop.
  void take() { live_ = true; }
  // The success path drops explicitly and reports a failure as message 41.
  void drop() {
    // Cleared before the drop, so that the throw below does not make the destructor drop the same
    // value again.
    live_ = false;
    if (l_.Drop(v_) != HOST_OK) kavThrowException(kav::kavOwnFailure, 41);
  }

 private:
  kavLingo& l_;
  HostValue v_{};
  bool live_ = false;
};

// Copies bytes instead of casting the pointer, because packed structures can place a value at an
// address its type is not aligned for.
template <class T>
void store(unsigned char* at, T v) { std::memcpy(at, &v, sizeof v); }
template <class T>
T load(const unsigned char* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// Fills memory from a list. Text, pointees and arrays by address go into blocks pushed on the
// given block list, and the item's own place receives only the block's address.
class Writer {
 public:
  Writer(kavLingo& l, const kavLayout& y, kavBlockList& b) : L(l), layout(y), blocks(b) {}

  void items(const std::vector<kavItem>& list, const HostValue& values, bool empty, int32_t& pos,
             unsigned char* base, uint64_t& off, kavMode mode) {
    for (const kavItem& it : list) {
      one(it, values, empty, pos, base, off, mode);
      if (mode == kavMode::Single) break;
    }
  }

  // Fails unless v is a list; gives whether it is empty.
  bool listEmpty(const HostValue& v, const kavItem& it, bool nested) {
    int32_t kind = 0;
    HostResult r = L.Kind(v, kind);
    // A failing host call passes its own code on; a value that is merely no list reports the
    // Xtra's own failure code.
    if (r != HOST_OK || kind != kListKind)
      kavThrowException(r != HOST_OK ? r : kav::kavOwnFailure, nested ? 46 : 42, kavArg(layout.from(it).c_str()));
    int32_t n = 0;
    if (L.Count(v, n) != HOST_OK || n < 0) kavThrowException(kav::kavOwnFailure, 46, kavArg(layout.from(it).c_str()));
    return n == 0;
  }

  // Writes one item at its placed offset and moves off past it. When empty is set, values is never
  // looked at and zeros are stored, but pos still advances.
  void one(const kavItem& it, const HostValue& values, bool empty, int32_t& pos, unsigned char* base,
           uint64_t& off, kavMode mode) {
    off = layout.place(it, off, mode);
    unsigned char* at = base + off;
    const uint64_t size = layout.size(it, mode);
    switch (it.kind) {
      case kavItem::Byte:
      case kavItem::Word:
      case kavItem::Dword: {
        int32_t v = 0;
        if (!empty) {
          Held h(L);
          fetch(values, pos, h, it);
          if (L.ToInteger(h.get(), v) != HOST_OK) convertFailed(it);
          h.drop();
        }
        // In argument mode a byte or word fills a whole 32-bit slot, so the value is stored
        // untruncated. Elsewhere only the low bits are kept: 300 written as a byte becomes 44.
        if (mode == kavMode::Argument || it.kind == kavItem::Dword) store<int32_t>(at, v);
        else if (it.kind == kavItem::Word) store<uint16_t>(at, uint16_t(v));
        else store<uint8_t>(at, uint8_t(v));
        ++pos;
        break;
      }
      case kavItem::Float:
      case kavItem::Double: {
        double d = 0;
        if (!empty) {
          Held h(L);
          fetch(values, pos, h, it);
          if (L.ToDouble(h.get(), d) != HOST_OK) convertFailed(it);
          h.drop();
        }
        if (it.kind == kavItem::Float) {
          // Out of a float's range the conversion itself is undefined: saturate.
          const double big = double(std::numeric_limits<float>::max());
          // 1e39 becomes infinity. NaN fails both comparisons and goes through the plain
          // conversion, staying NaN.
          store<float>(at, d > big ? std::numeric_limits<float>::infinity()
                           : d < -big ? -std::numeric_limits<float>::infinity() : float(d));
        }
        else store<double>(at, d);
        ++pos;
        break;
      }
      case kavItem::Handle: {
        uintptr_t handle = 0;
        if (!empty) {
          Held h(L);
          fetch(values, pos, h, it);
          // Returns no result code to check, since this conversion throws its own errors; the
          // holder then drops the fetched value.
          handle = L.HandleFromValue(h.get());
          h.drop();
        }
        store<uintptr_t>(at, handle);
        ++pos;
        break;
      }
      case kavItem::Address: {
        uintptr_t a = 0;
        if (!empty) {
          Held h(L);
          fetch(values, pos, h, it);
          if (!address(h.get(), a)) convertFailed(it);
          h.drop();
        }
        store<uintptr_t>(at, a);
        ++pos;
        break;
      }
      case kavItem::InlineText:
      case kavItem::TextPointer: {
        std::string text;
        if (!empty) {
          Held h(L);
          fetch(values, pos, h, it);
          if (L.ToText(h.get(), text) != HOST_OK) convertFailed(it);
          h.drop();
        }
        size_t n = size_t(it.count);
        // Text longer than the count is cut, shorter text is padded with zeros. With a count of 4,
        // "abcdef" is stored inline as "abcd" with no terminator, and "ab" as "ab" and two zeros.
        size_t len = text.size() < n ? text.size() : n;
        if (it.kind == kavItem::InlineText) {
          std::memcpy(at, text.data(), len);
          std::memset(at + len, 0, n - len);
        } else {
          // One byte more than the count, so that text by address ends in a zero even when it
          // fills the count.
          auto* block = static_cast<unsigned char*>(blocks.push(n + 1));
          std::memcpy(block, text.data(), len);
          std::memset(block + len, 0, n + 1 - len);
          store<uintptr_t>(at, uintptr_t(block));
        }
        ++pos;
        break;
      }
      case kavItem::Pointer: {
        const kavItem& x = it.members[0];
        uint64_t h = layout.single(x);
        if (h == 0) kavThrowException(kav::kavOwnFailure, 58, kavArg(layout.from(it).c_str()));
        auto* block = static_cast<unsigned char*>(blocks.push(size_t(h)));
        uint64_t sub = 0;
        // The pointee takes its value from the same list at the same position and advances pos
        // itself. That is why this case has no ++pos: a pointer to a number uses one entry, not
        // two.
        one(x, values, empty, pos, block, sub, kavMode::Single);
        store<uintptr_t>(at, uintptr_t(block));
        break;
      }
      case kavItem::InlineArray:
      case kavItem::ArrayPointer: {
        const kavItem& x = it.members[0];
        uint64_t e = layout.single(x);
        Held inner(L);
        // With an empty outer list nothing is fetched: inner keeps its initial value, and this
        // flag stops the elements from reading it.
        bool innerEmpty = true;
        if (!empty) {
          fetch(values, pos, inner, it);
          innerEmpty = listEmpty(inner.get(), it, false);
          if (!innerEmpty) {
            int32_t n = 0;
            L.Count(inner.get(), n);
            // A list that is not empty must match the count exactly: for a count of 3, two entries
            // fail with message 46, while an empty list gives three zero elements.
            if (uint64_t(n) != it.count) kavThrowException(kav::kavOwnFailure, 46, kavArg(layout.from(it).c_str()));
          }
        }
        unsigned char* dest = at;
        if (it.kind == kavItem::ArrayPointer) dest = static_cast<unsigned char*>(blocks.push(size_t(it.count * e)));
        int32_t innerPos = 0;
        for (uint64_t k = 0; k < it.count; ++k) {
          // Each element starts at its index times the element size, so with 8-byte elements the
          // third starts at 16. What one() adds to sub is discarded.
          uint64_t sub = k * e;
          one(x, inner.get(), innerEmpty, innerPos, dest, sub, kavMode::Single);
        }
        // Dropped only if it was fetched, because drop() calls the host without looking at live_.
        if (!empty) inner.drop();
        if (it.kind == kavItem::ArrayPointer) store<uintptr_t>(at, uintptr_t(dest));
        ++pos;
        break;
      }
      case kavItem::Structure: {
        Held inner(L);
        bool innerEmpty = true;
        if (!empty) {
          fetch(values, pos, inner, it);
          innerEmpty = listEmpty(inner.get(), it, false);
        }
        int32_t innerPos = 0;
        // Member offsets count from the structure's own start, so alignment inside it does not
        // depend on where the structure lies.
        uint64_t sub = 0;
        items(it.members, inner.get(), innerEmpty, innerPos, at, sub, kavMode::Structure);
        if (!empty) inner.drop();
        ++pos;
        break;
      }
    }
    off += size;
  }

 private:
  void fetch(const HostValue& values, int32_t pos, Held& h, const kavItem& it) {
    // Positions count from 0 and host indexes from 1. The INT32_MAX test keeps pos + 1 from
    // overflowing.
    if (pos == INT32_MAX || L.GetItem(values, pos + 1, h.get()) != HOST_OK)
      kavThrowException(kav::kavOwnFailure, 46, kavArg(layout.from(it).c_str()));
    h.take();
  }
  [[noreturn]] void convertFailed(const kavItem& it) {
    kavThrowException(kav::kavOwnFailure, 40, kavArg(layout.from(it).c_str()));
  }
  bool address(const HostValue& v, uintptr_t& a) {
    int32_t kind = 0;
    if (L.Kind(v, kind) != HOST_OK) return false;
    // Integers are taken directly if not negative; other kinds must convert to a whole number that
    // kavAddressFromDouble accepts.
    if (kind == HOST_VALUE_INTEGER) {
      int32_t i = 0;
      if (L.ToInteger(v, i) != HOST_OK || i < 0) return false;
      a = uintptr_t(i);
      return true;
    }
    double d = 0;
    return L.ToDouble(v, d) == HOST_OK && kavAddressFromDouble(d, a);
  }

  kavLingo& L;
  const kavLayout& layout;
  kavBlockList& blocks;
};

// Fills list entries from memory. Blocks behind pointers are copied out first and the copy is
// walked; addresses inside the copy are unchanged, so nested pointers can still be followed.
class Reader {
 public:
  Reader(kavLingo& l, const kavLayout& y, const kavOwnBlocks& o) : L(l), layout(y), own(o) {}

  bool emptyFrom(const HostValue& list, int32_t pos, const kavItem* it) {
    int32_t kind = 0;
    HostResult r = L.Kind(list, kind);
    if (r != HOST_OK || kind != kListKind)
      kavThrowException(r != HOST_OK ? r : kav::kavOwnFailure, 42,
                        kavArg(it ? layout.from(*it).c_str() : layout.format().c_str()));
    int32_t n = 0;
    if (L.Count(list, n) != HOST_OK) n = 0;
    // Empty means nothing at pos or after it: a list of two entries is empty from position 2. A
    // count that fails is treated as 0.
    return n <= pos;
  }

  void items(const std::vector<kavItem>& list, HostValue& values, bool empty, int32_t& pos,
             const unsigned char* base, uint64_t& off, bool read, kavMode mode) {
    for (const kavItem& it : list) {
      one(it, values, empty, pos, base, off, read, mode);
      if (mode == kavMode::Single) break;
    }
  }

  void one(const kavItem& it, HostValue& values, bool empty, int32_t& pos, const unsigned char* base,
           uint64_t& off, bool read, kavMode mode) {
    off = layout.place(it, off, mode);
    const unsigned char* at = base + off;
    const uint64_t size = layout.size(it, mode);
    switch (it.kind) {
      case kavItem::Byte:
      case kavItem::Word:
      case kavItem::Dword:
      case kavItem::Float:
      case kavItem::Double:
      case kavItem::Handle:
      case kavItem::Address:
        // When scalars are skipped pos still advances, so later strings and arrays land on their
        // own entries.
        if (read) {
          Held v(L);
          make(it, at, v);
          set(values, pos, v, it);
        }
        ++pos;
        break;
      case kavItem::InlineText: {
        size_t n = size_t(it.count);
        // The field may be full and have no terminator, so the search stops at n bytes and the
        // text is copied into a string that supplies one.
        const void* end = std::memchr(at, 0, n);
        std::string text(reinterpret_cast<const char*>(at), end ? size_t(static_cast<const unsigned char*>(end) - at) : n);
        Held v(L);
        if (L.FromText(text.c_str(), v.get()) != HOST_OK) makeFailed(it);
        v.take();
        set(values, pos, v, it);
        ++pos;
        break;
      }
      case kavItem::TextPointer: {
        // The text up to its terminator, whatever the count; in a block of
        // our own (n characters and a terminator) never past its end.
        const uintptr_t p = pointer(at, it);
        uint64_t room = kavMaxSize;
        // The freed-memory check is made only for addresses outside the own blocks. For those the
        // limit stays kavMaxSize; for own blocks room() replaces it.
        if (!own.room(p, room) && kavIsFreed(p, 1)) unreadable(p);
        std::string text;
        if (!win::ReadProcessString(p, size_t(room), text)) unreadable(p);
        Held v(L);
        if (L.FromText(text.c_str(), v.get()) != HOST_OK) makeFailed(it);
        v.take();
        set(values, pos, v, it);
        ++pos;
        break;
      }
      case kavItem::Pointer: {
        std::vector<unsigned char> pointee = follow(at, it, layout.single(it.members[0]));
        uint64_t sub = 0;
        // Reads with read set to true, so a scalar behind a pointer is fetched even when plain
        // scalars are skipped. The pointee advances pos, as in writing.
        one(it.members[0], values, empty, pos, pointee.data(), sub, true, kavMode::Single);
        break;
      }
      case kavItem::InlineArray:
      case kavItem::ArrayPointer: {
        const kavItem& x = it.members[0];
        uint64_t e = layout.single(x);
        std::vector<unsigned char> elements;
        if (it.kind == kavItem::ArrayPointer) elements = follow(at, it, it.count * e);
        const unsigned char* src = it.kind == kavItem::InlineArray ? at : elements.data();
        Held inner(L);
        bool innerEmpty = innerList(values, empty, pos, inner, it);
        int32_t innerPos = 0;
        for (uint64_t k = 0; k < it.count; ++k) {
          uint64_t sub = k * e;
          one(x, inner.get(), innerEmpty, innerPos, src, sub, true, kavMode::Single);
        }
        inner.drop();
        ++pos;
        break;
      }
      case kavItem::Structure: {
        Held inner(L);
        bool innerEmpty = innerList(values, empty, pos, inner, it);
        int32_t innerPos = 0;
        uint64_t sub = 0;
        // Passes read on unchanged, unlike arrays and pointers: scalars in an inline structure are
        // skipped when the outer ones are.
        items(it.members, inner.get(), innerEmpty, innerPos, at, sub, read, kavMode::Structure);
        inner.drop();
        ++pos;
        break;
      }
    }
    off += size;
  }

 private:
  // The list a structure or array reads into: a new one set at the position
  // when the list counts as empty, else the one already there.
  bool innerList(HostValue& values, bool empty, int32_t pos, Held& inner, const kavItem& it) {
    if (pos == INT32_MAX) kavThrowException(kav::kavOwnFailure, 46, kavArg(layout.from(it).c_str()));
    if (empty) {
      if (L.NewList(inner.get()) != HOST_OK) kavThrowException(kav::kavOwnFailure, 63);
      // Held before it is set into the parent, so a failing SetItem still drops the new list. Its
      // entries are written afterwards through inner.
      inner.take();
      if (L.SetItem(values, pos + 1, inner.get()) != HOST_OK) kavThrowException(kav::kavOwnFailure, 64);
      return true;
    }
    if (L.GetItem(values, pos + 1, inner.get()) != HOST_OK)
      kavThrowException(kav::kavOwnFailure, 46, kavArg(layout.from(it).c_str()));
    inner.take();
    // An existing entry must be a list. If it has no entries, the lists nested below it are
    // created anew.
    return emptyFrom(inner.get(), 0, &it);
  }

  uintptr_t pointer(const unsigned char* at, const kavItem& it) {
    const uintptr_t p = load<uintptr_t>(at);
    if (!p) kavThrowException(kav::kavOwnFailure, 46, kavArg(layout.from(it).c_str()));
    return p;
  }

  // A copy of the size bytes behind the pointer item at at (a block of at
  // most kavMaxSize, as the writer makes them).
  std::vector<unsigned char> follow(const unsigned char* at, const kavItem& it, uint64_t size) {
    const uintptr_t p = pointer(at, it);
    if (size > kavMaxSize) kavThrowException(kav::kavOwnFailure, 45, kavArg(layout.from(it).c_str()));
    // At least one byte is allocated, so that a size of 0 still gives a usable data pointer.
    std::vector<unsigned char> copy(size_t(size ? size : 1));
    uint64_t room = 0;
    if (!own.room(p, room) && kavIsFreed(p, size)) unreadable(p);
    // Copying through this call turns an unreadable address into message 61 instead of an access
    // fault.
    if (!win::ReadProcessMemory(p, copy.data(), size_t(size))) unreadable(p);
    return copy;
  }

  [[noreturn]] void unreadable(uintptr_t p) {
    kavThrowException(kav::kavOwnFailure, kMsgUnreadable, kavArg(kavAddressText(p).c_str()));
  }

  [[noreturn]] void makeFailed(const kavItem& it) {
    kavThrowException(kav::kavOwnFailure, 47, kavArg(layout.from(it).c_str()));
  }

  void make(const kavItem& it, const unsigned char* at, Held& v) {
    HostResult r = HOST_OK;
    // Lower case letters read signed, except r: the byte 0xFF gives -1 for a signed letter and 255
    // otherwise.
    const bool isSigned = it.letter >= 'a' && it.letter <= 'z' && it.letter != 'r';
    switch (it.kind) {
      case kavItem::Byte:
        r = L.FromInteger(isSigned ? int32_t(load<int8_t>(at)) : int32_t(load<uint8_t>(at)), v.get());
        break;
      case kavItem::Word:
        r = L.FromInteger(isSigned ? int32_t(load<int16_t>(at)) : int32_t(load<uint16_t>(at)), v.get());
        break;
      case kavItem::Dword:
        // Unsigned values reach 4294967295, beyond a 32-bit integer, so letters other than d
        // become floats, which hold them exactly.
        if (it.letter == 'd') r = L.FromInteger(load<int32_t>(at), v.get());
        else r = L.FromDouble(double(load<uint32_t>(at)), v.get());
        break;
      case kavItem::Float: r = L.FromDouble(double(load<float>(at)), v.get()); break;
      case kavItem::Double: r = L.FromDouble(load<double>(at), v.get()); break;
      case kavItem::Address: r = L.FromDouble(kavAddressToDouble(load<uintptr_t>(at)), v.get()); break;
      case kavItem::Handle:
        L.ValueFromHandle(load<uintptr_t>(at), v.get());
        break;
      default: break;
    }
    if (r != HOST_OK) makeFailed(it);
    v.take();
  }

  void set(HostValue& values, int32_t pos, Held& v, const kavItem& it) {
    if (pos == INT32_MAX || L.SetItem(values, pos + 1, v.get()) != HOST_OK)
      kavThrowException(kav::kavOwnFailure, 48, kavArg(layout.from(it).c_str()));
    v.drop();
  }

  kavLingo& L;
  const kavLayout& layout;
  const kavOwnBlocks& own;
};

}  // namespace

void kavSetValues(kavLingo& lingo, const kavLayout& layout, const std::vector<kavItem>& items,
                  const HostValue& list, int32_t& pos, unsigned char* base, uint64_t& offset, kavMode mode,
                  kavBlockList& blocks) {
  Writer w(lingo, layout, blocks);
  kavItem whole{};  // error arguments of the list check name the whole format
  // Checked before anything is written. Emptiness concerns the whole list, not what follows pos,
  // so a position past the end of a filled list fails in fetch().
  bool empty = w.listEmpty(list, whole, false);
  w.items(items, list, empty, pos, base, offset, mode);
}

void kavGetValues(kavLingo& lingo, const kavLayout& layout, const std::vector<kavItem>& items, HostValue& list,
                  int32_t& pos, const unsigned char* base, uint64_t& offset, bool read, kavMode mode,
                  const kavOwnBlocks& own) {
  Reader r(lingo, layout, own);
  // Decided once for this list. If it is not empty, structures and arrays expect a list already at
  // their position and fail with message 46 when there is no entry.
  bool empty = r.emptyFrom(list, pos, nullptr);
  r.items(items, list, empty, pos, base, offset, read, mode);
}

}  // namespace callspan
