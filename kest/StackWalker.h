// Call-stack reports for failed assertions: one text line per frame of the
// current thread, collected only when the module's symbol file is present.
#pragma once
#include <string>
#include <vector>

namespace Kest {

class CStackWalker {
 public:
  // Walks the current thread now when "<module folder><title>.debug" exists.
  CStackWalker();
  virtual ~CStackWalker() = default;
  // The first `count` lines (fewer when fewer were collected).
  std::vector<std::u16string> getLines(size_t count) const;

 protected:
  virtual void OnOutput(const std::string& text);

 private:
  std::vector<std::u16string> m_lines;
};

}  // namespace Kest
