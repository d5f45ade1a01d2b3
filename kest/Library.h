// Start-up and shut-down of the support library, and its library-wide
// objects: application name, module, installation identification, crash
// dumper and the log-management choice.
#pragma once
#include <string>

#include <boost/shared_ptr.hpp>

#include "win/Module.h"

namespace Kest {

namespace Installation {
class CIdentification;
}
class CMiniDumper;

extern bool G_bLibraryInitialised;
extern std::u16string G_sApplicationName;
extern win::ModuleHandle G_hCurrentModule;
extern boost::shared_ptr<Installation::CIdentification> G_pApplicationID;
extern boost::shared_ptr<CMiniDumper> G_pMiniDumper;
extern bool G_bManageLogs;

// Once at start, before any other library service; never throws.
void initialiseLibrary(const std::u16string& applicationName, const win::ModuleHandle& module, bool withCrashDumps,
                       bool manageLogs);
// Once at exit, after the last library call; never throws.
void uninitialiseLibrary();

win::ModuleHandle getCurrentModule();
std::u16string getApplicationName();
// The product name of the running installation; empty when it is not known.
std::u16string getApplicationID();
// The product name, else the application name.
std::u16string getApplicationKeyName();
// "Software\Corvex\" + (product, else the application key name) + "\Remote Configurable".
std::u16string getRemoteConfigurableKey(const std::u16string& product);

}  // namespace Kest
