// Memory of the running process, read and written only where the system says
// it is there: ReadProcessMemory and WriteProcessMemory on the own process.
// Addresses from outside (a script, a foreign function's result) go through
// here instead of being touched, so a bad one is an answer, not a fault.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace win {

// Copies size bytes at address into out. False when any of them cannot be read.
bool ReadProcessMemory(uintptr_t address, void* out, size_t size);
// Copies size bytes from in to address. False when any of them cannot be
// written (not mapped, or read-only), and then none of them was changed.
bool WriteProcessMemory(uintptr_t address, const void* in, size_t size);
// Reads the text at address up to its terminator, or limit bytes when none
// comes first. False when a byte before either cannot be read.
bool ReadProcessString(uintptr_t address, size_t limit, std::string& out);

}  // namespace win
