// libffi signatures from format strings, and the native call itself.
#include "kavNativeCall.h"

#include <cstring>

#include "kavCallSpanMessages.h"
#include "win/Thread.h"

namespace callspan {

namespace {

// A structure passed by value travels as the x86-64 System V convention
// says, whatever its packing: up to 16 bytes in registers, one per eightbyte
// (a floating-point register when only F and Q members touch it, else a
// general one); larger, or with a member off its natural alignment, as a
// copy in memory. libffi lays structures out naturally and has no packing,
// so the types given to it carry the structure's own size and alignment and
// stand for its eightbytes, not its members.
struct Leaf {
  uint64_t offset, size, align;  // align: the member's natural alignment
  bool sse;
};
constexpr uint64_t kRegisterBytes = 16;

class Builder {
 public:
  Builder(kavSignature& s, const std::string& f, uint32_t p) : sig(s), format(f), layout(f, p) {}

  [[noreturn]] void refuse() { kavThrowException(kav::kavOwnFailure, 51, kavArg(format.c_str())); }

  // The type of one item in single-item or structure position.
  ffi_type* scalar(const kavItem& it, bool slot) {
    switch (it.kind) {
      case kavItem::Byte: return slot ? &ffi_type_sint32 : &ffi_type_uint8;
      case kavItem::Word: return slot ? &ffi_type_sint32 : &ffi_type_uint16;
      case kavItem::Dword: return &ffi_type_sint32;
      case kavItem::Float: return &ffi_type_float;
      case kavItem::Double: return &ffi_type_double;
      case kavItem::Handle:
      case kavItem::Address:
      case kavItem::TextPointer:
      case kavItem::Pointer:
      case kavItem::ArrayPointer: return &ffi_type_pointer;
      default: return nullptr;
    }
  }

  // The leaves of an item placed at offset (only asked for within the first
  // 16 bytes, so the walk stays short).
  void leaves(const kavItem& it, uint64_t offset, kavMode mode, std::vector<Leaf>& out) {
    if (offset >= kRegisterBytes) return;
    if (ffi_type* t = scalar(it, mode == kavMode::Argument)) {
      out.push_back(Leaf{offset, t->size, t->size, t->type == FFI_TYPE_FLOAT || t->type == FFI_TYPE_DOUBLE});
      return;
    }
    switch (it.kind) {
      case kavItem::InlineText: out.push_back(Leaf{offset, it.count, 1, false}); return;
      case kavItem::InlineArray: {
        const uint64_t e = layout.single(it.members[0]);
        for (uint64_t k = 0; k < it.count && e && offset + k * e < kRegisterBytes; ++k)
          leaves(it.members[0], offset + k * e, kavMode::Single, out);
        return;
      }
      case kavItem::Structure: members(it.members, offset, kavMode::Structure, out); return;
      default: return;
    }
  }

  void members(const std::vector<kavItem>& items, uint64_t base, kavMode mode, std::vector<Leaf>& out) {
    uint64_t off = 0;
    for (const kavItem& m : items) {
      off = layout.place(m, off, mode);
      if (base + off >= kRegisterBytes) return;
      leaves(m, base + off, mode, out);
      off += layout.size(m, mode);
    }
  }

  // The type of a block of size bytes and alignment align with these leaves.
  ffi_type* byValue(const std::vector<Leaf>& found, uint64_t size, uint64_t align) {
    bool memory = size > kRegisterBytes;
    bool general[2] = {false, false}, touched[2] = {false, false};
    for (const Leaf& l : found) {
      if (l.offset % l.align != 0) memory = true;  // moved off its alignment by packing
      if (memory || l.size == 0) continue;
      for (uint64_t w = l.offset / 8; w <= (l.offset + l.size - 1) / 8 && w < 2; ++w) {
        touched[w] = true;
        if (!l.sse) general[w] = true;
      }
    }
    sig.structs.push_back(ffi_type{});
    ffi_type& t = sig.structs.back();
    t.type = FFI_TYPE_STRUCT;
    t.size = size_t(size);
    t.alignment = static_cast<unsigned short>(align ? align : 1);
    std::vector<ffi_type*> elements;
    if (memory) {
      // A member libffi itself would pass in memory makes it pass the whole
      // block so; the block's own size is what is copied.
      elements.push_back(memoryMark());
    } else {
      for (size_t w = 0; w * 8 < size; ++w)
        elements.push_back(touched[w] && !general[w] ? &ffi_type_double : &ffi_type_uint64);
    }
    elements.push_back(nullptr);
    sig.elements.push_back(std::move(elements));
    t.elements = sig.elements.back().data();
    return &t;
  }

  ffi_type* memoryMark() {
    static ffi_type* const byte[2] = {&ffi_type_uint8, nullptr};
    sig.structs.push_back(ffi_type{});
    ffi_type& m = sig.structs.back();
    m.type = FFI_TYPE_STRUCT;
    m.size = 4 * 8 + 1;  // more than four eightbytes: always in memory
    m.alignment = 1;
    m.elements = const_cast<ffi_type**>(byte);
    return &m;
  }

  ffi_type* structure(const kavItem& it) {
    std::vector<Leaf> found;
    members(it.members, 0, kavMode::Structure, found);
    return byValue(found, layout.single(it), layout.align(it));
  }

  void arguments(const std::vector<kavItem>& items) {
    uint64_t off = 0;
    for (const kavItem& it : items) {
      argument(it, off, true);
      off += layout.size(it, kavMode::Argument);
    }
  }

  void argument(const kavItem& it, uint64_t off, bool top) {
    if (sig.args.size() > kMaxArguments) refuse();
    ffi_type* t = scalar(it, top);
    switch (it.kind) {
      case kavItem::InlineArray: {
        // An inline array passes its elements as separate arguments.
        const uint64_t e = layout.single(it.members[0]);
        if (it.count > kMaxArguments) refuse();
        if (e)
          for (uint64_t k = 0; k < it.count; ++k) argument(it.members[0], off + k * e, false);
        return;
      }
      case kavItem::InlineText: {
        // Characters by value: a structure of n bytes.
        std::vector<Leaf> found;
        leaves(it, 0, kavMode::Structure, found);
        t = byValue(found, it.count, 1);
        break;
      }
      case kavItem::Structure:
        // An empty structure takes no room and passes nothing.
        if (layout.single(it) == 0) return;
        t = structure(it);
        break;
      default: break;
    }
    if (!t) refuse();
    sig.args.push_back(t);
    sig.argOffsets.push_back(off);
  }

  ffi_type* result(const std::vector<kavItem>& items) {
    if (items.empty()) return &ffi_type_void;
    if (items.size() == 1) {
      const kavItem& it = items[0];
      if (ffi_type* t = scalar(it, true)) return t;
      if (it.kind == kavItem::Structure && layout.single(it) != 0) return structure(it);
    }
    // Several items, an inline text or array: one block of them, as the
    // result block lays them out.
    const uint64_t size = layout.total(items, kavMode::Argument);
    if (size == 0) return &ffi_type_void;
    std::vector<Leaf> found;
    members(items, 0, kavMode::Argument, found);
    return byValue(found, size, 8);
  }

  kavSignature& sig;
  const std::string& format;
  kavLayout layout;
  // Inline arrays pass one argument per element: no call takes more.
  static constexpr size_t kMaxArguments = 4096;
};

}  // namespace

void kavPrepareSignature(kavSignature& sig, const std::string& argFormat, const std::string& resultFormat,
                         uint32_t packing, uint64_t argSize) {
  if (argSize % 4 != 0) kavThrowException(kav::kavOwnFailure, 51, kavArg(argFormat.c_str()));
  Builder args(sig, argFormat, packing);
  args.arguments(kavParseFormat(argFormat, false, false));
  Builder res(sig, resultFormat, packing);
  sig.result = res.result(kavParseFormat(resultFormat, false, false));
  if (ffi_prep_cif(&sig.cif, FFI_DEFAULT_ABI, unsigned(sig.args.size()), sig.result, sig.args.data()) != FFI_OK)
    kavThrowException(kav::kavOwnFailure, 51, kavArg(argFormat.c_str()));
  // Aligned room for every argument, and a return buffer of at least a
  // register's width: libffi widens small integer results to ffi_arg.
  std::vector<size_t> at;
  size_t words = 0;
  for (ffi_type* t : sig.args) {
    at.push_back(words);
    words += (t->size + 7) / 8;
  }
  sig.storage.assign(words ? words : 1, 0);
  sig.values.clear();
  for (size_t k = 0; k < sig.args.size(); ++k) sig.values.push_back(&sig.storage[at[k]]);
  size_t ret = sig.result->size > sizeof(ffi_arg) ? sig.result->size : sizeof(ffi_arg);
  sig.returned.assign((ret + 7) / 8 + 1, 0);
}

void kavCallThunk(void* procedure, kavSignature& sig, const unsigned char* argBlock, unsigned char* resultBlock,
                  uint64_t resultSize, bool cancellable) {
  for (size_t k = 0; k < sig.args.size(); ++k) std::memcpy(sig.values[k], argBlock + sig.argOffsets[k], sig.args[k]->size);
  if (cancellable) win::BeginTerminable();
  ffi_call(&sig.cif, FFI_FN(procedure), sig.returned.data(), sig.values.data());
  if (cancellable) win::EndTerminable();
  if (resultSize && resultBlock) {
    size_t have = sig.returned.size() * 8;
    std::memcpy(resultBlock, sig.returned.data(), resultSize < have ? size_t(resultSize) : have);
  }
}

}  // namespace callspan
