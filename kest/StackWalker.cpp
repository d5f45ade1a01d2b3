// Call stacks of the current thread as text lines.
#include "kest/StackWalker.h"

#include <boost/stacktrace.hpp>

#include "kest/File.h"
#include "kest/PathLocator.h"
#include "win/Unicode.h"

namespace Kest {

CStackWalker::CStackWalker() {
  const std::u16string module = getPathLocation(LOCATION_FILE_MODULE);
  if (module.empty()) return;
  const std::u16string symbols = KestFile::GetFolder(module) + KestFile::GetFileTitle(module) + u".debug";
  if (!KestFile::FileExists(symbols)) return;
  const boost::stacktrace::stacktrace frames;
  for (const auto& frame : frames) OnOutput(boost::stacktrace::to_string(frame) + "\n");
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
