// The crash dumper's lifetime; it installs no crash handler of its own, so
// a crash takes the system's course.
#include "kest/MiniDumper.h"

namespace Kest {

CMiniDumper::CMiniDumper() = default;
CMiniDumper::~CMiniDumper() = default;

}  // namespace Kest
