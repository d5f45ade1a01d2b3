// The console that carries the trace output of a program while its
// diagnostics run.
#pragma once

namespace Kest {

class CGUIConsole {
 public:
  // A process started here always has its standard streams already (a
  // terminal, a file or /dev/null), which counts as having a console: none
  // is allocated and the streams stay as they are.
  CGUIConsole();
  // Frees the console when this object allocated it.
  virtual ~CGUIConsole();
  bool allocated() const { return m_bConsole; }

 private:
  bool m_bConsole = false;
};

}  // namespace Kest
