// A program with one failed check, run by the tests with and without a debugger.
#include <cstdio>

#include "kest/Diagnostics.h"
#include "ui/MessageBox.h"

int main() {
  ui::SetMessageBoxSink([](const std::string&, const std::string&, unsigned) { return ui::IDOK; });
  Kest::enableAssertions();
  KEST_ASSERT(1 + 1 == 3);
  std::puts("went on");
  return 0;
}
