// Call-stack reports for failed assertions: one text line per frame of the
// current thread, collected only when the module's symbol file is present.
#pragma once
#include <string>
#include <vector>

namespace Kest {

class CStackWalker {
 public:
  // Walks the current thread now when "<module folder><title>.debug" exists
  // (the file that "objcopy --only-keep-debug" makes and the module's
  // debug link names).
  CStackWalker();
  virtual ~CStackWalker() = default;
  // The first `count` lines (fewer when fewer were collected).
  std::vector<std::u16string> getLines(size_t count) const;

 protected:
  // One frame's text: trailing white space removed, appended to the lines.
  virtual void OnOutput(const std::string& text);

 private:
  std::vector<std::u16string> m_lines;
};

}  // namespace Kest
