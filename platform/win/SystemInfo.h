// Facts about the machine and the process: boot time, host name, system
// error texts, and the attached debugger.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace win {

// Seconds since the epoch when the machine booted (btime of /proc/stat,
// which does not jitter as now - uptime does). WIN_PROC_STAT names another
// file to read, for tests.
std::optional<int64_t> BootTime();

// The host name, or empty when it cannot be had.
std::u16string ComputerName();

// The error number of a path that names a pipe, a device or a socket where a
// file is expected; the C library has none of its own (EISDIR is a folder's).
constexpr int kErrorNotRegularFile = 0x10000;

// The C library's text for an errno value ("No such file or directory"),
// "Not a regular file" for kErrorNotRegularFile.
std::u16string ErrorText(int error);

// A tracer (a debugger) is attached: TracerPid of /proc/self/status is not 0.
bool IsDebuggerPresent();
// Sends a text to an attached debugger (standard error while traced).
void OutputDebugString(std::u16string_view text);
// Stops in an attached debugger; does nothing without one, since SIGTRAP
// would otherwise end the process.
void DebugBreak();

}  // namespace win
