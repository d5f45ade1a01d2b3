// Processes: starting programs (a Windows command line split into an argument
// vector and started with posix_spawn, never through a shell) and the running
// process's identifier.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace win {

// Splits as the C run time splits a command line: blanks separate, double
// quotes group, backslashes before a quote escape it; the program name is
// taken verbatim up to its closing quote.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// "A=1\0B=2\0\0" into its entries.
std::vector<std::u16string> SplitEnvironmentBlock(std::u16string_view block);

struct ProcessOptions {
  const std::u16string* startFolder = nullptr;          // the caller's when null
  const std::vector<std::u16string>* environment = nullptr;  // the caller's when null
  bool newSession = false;  // stands for a new console
  bool wait = false;        // wait until it ends
};

// Starts argv[0] (searched in PATH when it holds no "/"). False with
// `error` set to an errno value when it could not be started.
bool CreateProcess(const std::vector<std::u16string>& argv, const ProcessOptions& options, int* error);

// The running process's identifier.
unsigned long GetCurrentProcessId();

}  // namespace win
