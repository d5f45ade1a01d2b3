// The system's cryptographic random source, as RtlGenRandom gives it on
// Windows: bytes for salts, keys and verifiers.
#pragma once
#include <cstddef>

namespace win {

// Fills all `length` bytes; false when the source cannot deliver them.
bool RtlGenRandom(void* buffer, size_t length);

}  // namespace win
