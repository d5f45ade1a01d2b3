// Diagnostics log and assertions: trace lines to standard output, an
// attached debugger and a UTF-16 log per module and process in
// "Corvex Diagnostics" under the temporary folder; checks that report a
// failure in a message box and the log, and let the program go on.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "kest/Format.h"

namespace Kest {

extern bool G_bDiagnosticsOutput;  // trace lines go to standard output and the debugger
extern bool G_bDiagnosticsFile;    // trace lines go to the working log
extern bool G_bAssertions;         // failed checks are reported

void startDiagnostics();
// From now on, what the registry layer says about hives it does not read
// (too large, binary, no folder) goes to the trace, each once; said before
// the diagnostics start, it waits for them.
void listenToRegistry();
void stopDiagnostics();
void trace(std::u16string_view text);
template <class... A>
void traceFormat(std::u16string_view format, const A&... args) {
  if (G_bDiagnosticsOutput || G_bDiagnosticsFile) trace(Format(format, args...));
}
void assertionFailed(const char* file, int line, const char* expression);
bool isDebugStartup();
bool isAssertStartup();
void enableAssertions();
// Appends one entry, creating the log with its header block first; up to
// 10 attempts 500 ms apart, then the entry is dropped.
void writeLogEntry(const std::u16string& logPath, std::u16string_view text);

// Log names of the running module (cached per module title).
std::u16string getDiagnosticsFolder();
std::u16string getWorkingLogPath();
std::u16string getFinalLogPath();

// Stops in an attached debugger.
void breakIntoDebugger();

// For tests: replaces the pause between failed log writes (milliseconds).
void setLogRetryPause(std::function<void(int)> pause);
// For tests: all switches off and the log names forgotten, as in a new process.
void resetDiagnosticsState();

}  // namespace Kest

// The check of the library: does nothing (and evaluates nothing) while
// assertions are off.
#define KEST_ASSERT(expression)                                      \
  do {                                                               \
    if (::Kest::G_bAssertions && !(expression)) {                    \
      ::Kest::assertionFailed(__FILE__, __LINE__, #expression);      \
      ::Kest::breakIntoDebugger();                                   \
    }                                                                \
  } while (0)

// As KEST_ASSERT, for an expression that must run in any case.
#define KEST_VERIFY(expression)                                      \
  do {                                                               \
    if (!(expression) && ::Kest::G_bAssertions) {                    \
      ::Kest::assertionFailed(__FILE__, __LINE__, #expression);      \
      ::Kest::breakIntoDebugger();                                   \
    }                                                                \
  } while (0)
