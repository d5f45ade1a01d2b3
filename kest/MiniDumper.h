// Crash dumps: while the dumper lives, a fatal signal (segmentation fault,
// bus error, floating-point error, illegal instruction, abort) writes a
// minidump of the process, every thread included, into the diagnostics
// folder and hands it to the crash-report sender, or tells the user where
// it is.
#pragma once
#include <string>

#include "win/CrashDump.h"

namespace Kest {

class CMiniDumper {
 public:
  // Fills the class-wide members, prepares everything the filter needs and
  // installs it. Only the first dumper of a process installs anything.
  CMiniDumper();
  // Puts the previous handlers back.
  virtual ~CMiniDumper();

  // The installed filter: dump, then the sender, else the question.
  // EXCEPTION_CONTINUE_SEARCH (no dump) lets the system's crash handling go
  // on; EXCEPTION_EXECUTE_HANDLER ends the process.
  static int unhandledExceptionFilter(const win::EXCEPTION_POINTERS& exception);
  // Writes m_sDumpPath (mode 0600, in a folder of mode 0700); success.
  static bool writeDump(const win::EXCEPTION_POINTERS& exception);
  // Starts the sender with the dump path as its one argument; whether it started.
  static bool startDumpPost();
  // Offers to open the diagnostics folder; success.
  static bool showExplorer();

  // Whether this dumper installed the filter.
  bool isInstalled() const;

  static std::u16string m_sExecutable;   // long path of the running module
  static std::u16string m_sModuleTitle;  // its file title
  static std::u16string m_sDumpPath;     // diagnostics folder + version + "_" + title + ".dmp"
  static std::u16string m_sDumpPost;     // the sender's path

 private:
  bool m_bOwner = false;   // installed the filter
  bool m_bFilled = false;  // filled the class-wide members
};

// The question asked when there is no sender.
std::u16string crashQuestionText(const std::u16string& moduleTitle, const std::u16string& dumpPath);

}  // namespace Kest
