// The diagnostics console: the process's own standard streams.
#include "kest/Console.h"

namespace Kest {

CGUIConsole::CGUIConsole() : m_bConsole(false) {}

CGUIConsole::~CGUIConsole() = default;

}  // namespace Kest
