// Crash dumps: made at start-up when a program asks for them; the dumper
// lives as long as the library is initialised.
#pragma once

namespace Kest {

class CMiniDumper {
 public:
  CMiniDumper();
  virtual ~CMiniDumper();
};

}  // namespace Kest
