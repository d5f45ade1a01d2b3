// Crash handling stand-ins: the unhandled-exception filter (fatal signals on
// an alternate stack), the minidump writer, and the files and programs a
// filter may create and start. Everything a filter calls is
// async-signal-safe: it works only on what was prepared beforehand.
#pragma once
#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace win {

// What a fatal signal hands the filter: the signal, its information and the
// crashing thread's machine context (a ucontext_t).
struct EXCEPTION_POINTERS {
  int signal = 0;
  const siginfo_t* info = nullptr;
  const void* context = nullptr;
};

// Filter verdicts: let the system's crash handling go on (the signal's
// default action), or end the process (exit status 128 + the signal).
enum : int { EXCEPTION_CONTINUE_SEARCH = 0, EXCEPTION_EXECUTE_HANDLER = 1 };

using UnhandledExceptionFilter = int (*)(const EXCEPTION_POINTERS&);

// While it lives, segmentation faults, bus errors, floating-point errors,
// illegal instructions and aborts run `filter` on an alternate stack (of the
// thread that made the installation). A second crash while the filter runs
// gets the default action. The destructor puts the previous handlers back.
class ExceptionFilterInstallation {
 public:
  explicit ExceptionFilterInstallation(UnhandledExceptionFilter filter);
  ~ExceptionFilterInstallation();
  ExceptionFilterInstallation(const ExceptionFilterInstallation&) = delete;
  ExceptionFilterInstallation& operator=(const ExceptionFilterInstallation&) = delete;
  bool installed() const { return installed_; }

 private:
  bool installed_ = false;
  struct sigaction previous_[5]{};
  stack_t previousStack_{};
  bool stackInstalled_ = false;
  pid_t owner_ = 0;
  void* altStack_ = nullptr;
  size_t altStackSize_ = 0;
};

// Writes a normal minidump of the process: system information, the
// exception, every thread with its context and stack memory (the other
// threads are stopped by a signal of their own while the dump is written),
// the memory list, the module list (with each module's GNU build id) and
// the memory map.
class MiniDumpWriter {
 public:
  MiniDumpWriter();  // allocates every buffer the writing needs
  ~MiniDumpWriter();
  MiniDumpWriter(const MiniDumpWriter&) = delete;
  MiniDumpWriter& operator=(const MiniDumpWriter&) = delete;
  bool ready() const { return region_ != nullptr; }
  // Async-signal-safe; false when the dump could not be written whole.
  bool Write(int fd, const EXCEPTION_POINTERS& exception) const;

 private:
  std::vector<uint8_t> systemInfo_;
  uint8_t* region_ = nullptr;
  size_t regionSize_ = 0;
  void* stop_ = nullptr;  // how the other threads are stopped, when this writer may
};

// A private file in a private folder, its path fixed beforehand.
class PreparedFile {
 public:
  PreparedFile() = default;
  PreparedFile(const std::string& folder, const std::string& name);
  bool empty() const { return name_.empty(); }
  // Async-signal-safe. Creates the folder and its parents (mode 0700); the
  // folder must be a real folder of this user (made 0700 when it is wider);
  // the file is created or emptied with mode 0600, never through a link.
  // The open descriptor, or -1.
  int Create() const;
  // Async-signal-safe: creates the folder and its parents as above.
  bool CreateFolder() const;

 private:
  std::string folder_, name_;
  std::vector<std::string> chain_;  // the folder and its parents, outermost first
};

// A program and its argument vector, fixed beforehand; started with the
// caller's environment and folder, with no signal blocked or caught.
class PreparedCommand {
 public:
  PreparedCommand() = default;
  explicit PreparedCommand(std::vector<std::string> argv);
  PreparedCommand(const PreparedCommand& o) : PreparedCommand(o.args_) {}
  PreparedCommand& operator=(const PreparedCommand& o);
  ~PreparedCommand();
  bool empty() const { return args_.empty(); }
  const std::vector<std::string>& args() const { return args_; }
  // Async-signal-safe. Start: the child's id, or -1. Run: starts and waits;
  // the exit status, or -1 when it did not start or did not end normally.
  pid_t Start() const;
  int Run() const;

 private:
  void Prepare();
  void Release();
  std::vector<std::string> args_;
  std::vector<char*> argv_;
  void* attributes_ = nullptr;
};

// Async-signal-safe: closes the descriptor; false when the close failed.
bool CloseFile(int fd);
// Async-signal-safe: whether `path` names a regular file.
bool IsRegularFile(const char* path);
// Async-signal-safe: writes the text to standard error.
void WriteStandardError(const std::string& text);

}  // namespace win
