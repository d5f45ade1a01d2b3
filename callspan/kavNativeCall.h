// Native calls by format: the libffi signature built from the argument and
// result formats, and the thunk that performs one call on it. On x86-64 there
// is one calling convention, so the callee-cleans and caller-cleans
// conventions of 32-bit callees coincide here; the format gives every type.
// Variadic callees (printf) cannot be called: no format says where their
// fixed arguments end.
#pragma once
#include <ffi.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "kavFormat.h"

namespace callspan {

struct kavSignature {
  ffi_cif cif{};
  ffi_type* result = &ffi_type_void;
  std::vector<ffi_type*> args;
  std::vector<uint64_t> argOffsets;  // where each argument lies in the argument block
  std::deque<ffi_type> structs;      // owned structure types (stable addresses)
  std::deque<std::vector<ffi_type*>> elements;
  std::vector<void*> values;         // libffi's argument pointers, into storage
  std::vector<uint64_t> storage;     // aligned copies of the arguments
  std::vector<uint64_t> returned;    // the return buffer
};

// Builds the signature for a call; message 51 (with the argument format)
// when the argument block is no multiple of 4 bytes. Each top-level item is
// one argument: an inline text S n a structure of n characters by value, a
// structure by value at its packing as the C compiler passes it.
void kavPrepareSignature(kavSignature& sig, const std::string& argFormat, const std::string& resultFormat,
                         uint32_t packing, uint64_t argSize);

// Calls procedure with the arguments found in argBlock and stores resultSize
// bytes of its result in resultBlock. With cancellable set, the thread may be
// cancelled (asynchronously) while the callee runs, and only then.
void kavCallThunk(void* procedure, kavSignature& sig, const unsigned char* argBlock, unsigned char* resultBlock,
                  uint64_t resultSize, bool cancellable);

}  // namespace callspan
