// Call stacks of the current thread as text lines, resolved in-process from
// the module's DWARF data (its separate debug file when the module links one).
#include "kest/StackWalker.h"

#include <boost/stacktrace.hpp>
#include <cstdio>

#include "kest/File.h"
#include "kest/PathLocator.h"
#include "win/ElfFile.h"
#include "win/FileSystem.h"
#include "win/Module.h"
#include "win/Unicode.h"

namespace Kest {

namespace {

// "file (line): function" with line information, else
// "address (module): function"; unresolved frames name no function.
std::string FrameLine(const boost::stacktrace::frame& frame, bool resolve) {
  std::string function = resolve ? frame.name() : std::string();
  if (function.empty()) function = "?";
  const std::size_t line = resolve ? frame.source_line() : 0;
  if (line > 0) return frame.source_file() + " (" + std::to_string(line) + "): " + function;
  std::string module = win::ModuleHandle::Containing(frame.address()).path();
  if (module.empty()) module = "?";
  char address[32];
  std::snprintf(address, sizeof address, "%p", frame.address());
  return std::string(address) + " (" + module + "): " + function;
}

}  // namespace

CStackWalker::CStackWalker() {
  const std::u16string module = getPathLocation(LOCATION_FILE_MODULE);
  if (module.empty()) return;
  const std::u16string symbols = KestFile::GetFolder(module) + KestFile::GetFileTitle(module) + u".debug";
  if (!KestFile::FileExists(symbols)) return;
  // The stack library maps the debug files beside the module without
  // checking them: a damaged one would end the program with a bus error.
  // Then frames keep their addresses and go without names.
  bool resolve = win::IsCompleteElfFile(win::ToUtf8(symbols));
  const std::string link = win::ElfDebugLink(win::ToUtf8(module));
  if (!link.empty()) {
    const std::string folder = win::ToUtf8(KestFile::GetFolder(module));
    // The stack library opens them as it finds them, and would wait for ever
    // on a named pipe: anything there that is not a plain file means no names.
    for (const std::string& candidate : {folder + link, folder + ".debug/" + link}) {
      const win::FileAttributes a = win::GetFileAttributes(candidate);
      if (a.exists) resolve = resolve && a.regular && win::IsCompleteElfFile(candidate);
    }
  }
  // Skips this constructor's own frame: the report starts at its caller.
  const boost::stacktrace::stacktrace frames(1, static_cast<std::size_t>(-1));
  for (const auto& frame : frames) OnOutput(FrameLine(frame, resolve) + "\n");
}

std::vector<std::u16string> CStackWalker::getLines(size_t count) const {
  return std::vector<std::u16string>(m_lines.begin(), m_lines.begin() + static_cast<long>(std::min(count, m_lines.size())));
}

void CStackWalker::OnOutput(const std::string& text) {
  std::u16string line = win::FromUtf8(text);
  while (!line.empty() && (line.back() == u' ' || line.back() == u'\t' || line.back() == u'\r' || line.back() == u'\n'))
    line.pop_back();
  m_lines.push_back(std::move(line));
}

}  // namespace Kest
