// libffi signatures from format strings, and the native call itself.
#include "kavNativeCall.h"

#include <cstring>

#include "kavCallSpanMessages.h"
#include "win/Thread.h"

namespace callspan {

namespace {

// A structure with more leaves than this is not passed by value.
constexpr size_t kMaxLeaves = 4096;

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

  // Appends the leaves of item at offset (structure layout) to a structure
  // being built, with their expected offsets.
  void leaves(const kavItem& it, uint64_t offset, std::vector<ffi_type*>& types, std::vector<uint64_t>& offsets) {
    if (types.size() > kMaxLeaves) refuse();
    if (ffi_type* t = scalar(it, false)) {
      types.push_back(t);
      offsets.push_back(offset);
      return;
    }
    switch (it.kind) {
      case kavItem::InlineText:
        if (it.count > kMaxLeaves) refuse();
        for (uint64_t k = 0; k < it.count; ++k) {
          types.push_back(&ffi_type_uint8);
          offsets.push_back(offset + k);
        }
        return;
      case kavItem::InlineArray: {
        if (it.count > kMaxLeaves) refuse();
        uint64_t e = layout.single(it.members[0]);
        for (uint64_t k = 0; k < it.count; ++k) leaves(it.members[0], offset + k * e, types, offsets);
        return;
      }
      case kavItem::Structure:
        types.push_back(structure(it.members, kavMode::Structure, layout.single(it)));
        offsets.push_back(offset);
        return;
      default: refuse();
    }
  }

  // A structure type over members laid out in mode, checked against the
  // natural layout libffi gives it.
  ffi_type* structure(const std::vector<kavItem>& members, kavMode mode, uint64_t size) {
    std::vector<ffi_type*> types;
    std::vector<uint64_t> expected;
    uint64_t off = 0;
    for (const kavItem& m : members) {
      off = layout.place(m, off, mode);
      if (mode == kavMode::Argument && scalar(m, true)) {
        types.push_back(scalar(m, true));
        expected.push_back(off);
      } else {
        leaves(m, off, types, expected);
      }
      off += layout.size(m, mode);
    }
    if (types.empty()) refuse();  // libffi has no empty structures
    types.push_back(nullptr);
    sig.elements.push_back(std::move(types));
    sig.structs.push_back(ffi_type{});
    ffi_type& t = sig.structs.back();
    t.type = FFI_TYPE_STRUCT;
    t.elements = sig.elements.back().data();
    std::vector<size_t> natural(sig.elements.back().size() - 1);
    if (ffi_get_struct_offsets(FFI_DEFAULT_ABI, &t, natural.data()) != FFI_OK) refuse();
    for (size_t k = 0; k < natural.size(); ++k)
      if (natural[k] != expected[k]) refuse();
    if (t.size != size && !(mode == kavMode::Argument && t.size >= size)) refuse();
    return &t;
  }

  void arguments(const std::vector<kavItem>& items) {
    uint64_t off = 0;
    for (const kavItem& it : items) {
      argument(it, off, true);
      off += layout.size(it, kavMode::Argument);
    }
  }

  void argument(const kavItem& it, uint64_t off, bool top) {
    if (sig.args.size() > kMaxLeaves) refuse();
    if (ffi_type* t = scalar(it, top)) {
      sig.args.push_back(t);
      sig.argOffsets.push_back(off);
      return;
    }
    switch (it.kind) {
      case kavItem::InlineArray: {
        // An inline array passes its elements as separate arguments.
        uint64_t e = layout.single(it.members[0]);
        if (it.count > kMaxLeaves) refuse();
        for (uint64_t k = 0; k < it.count; ++k) argument(it.members[0], off + k * e, false);
        return;
      }
      case kavItem::Structure:
        sig.args.push_back(structure(it.members, kavMode::Structure, layout.single(it)));
        sig.argOffsets.push_back(off);
        return;
      default: refuse();  // inline text has no native equivalent
    }
  }

  ffi_type* result(const std::vector<kavItem>& items) {
    if (items.empty()) return &ffi_type_void;
    if (items.size() == 1) {
      const kavItem& it = items[0];
      if (ffi_type* t = scalar(it, true)) return t;
      if (it.kind == kavItem::Structure) return structure(it.members, kavMode::Structure, layout.single(it));
    }
    // Several items, an inline text or array: one structure of them, as the
    // result block lays them out.
    return structure(items, kavMode::Argument, layout.total(items, kavMode::Argument));
  }

  kavSignature& sig;
  const std::string& format;
  kavLayout layout;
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
