// Library start-up and shut-down, in the order the services need each other.
#include "kest/Library.h"

#include "kest/Diagnostics.h"
#include "kest/Identification.h"
#include "kest/MiniDumper.h"
#include "kest/PathLocator.h"
#include "kest/VersionBlock.h"

namespace Kest {

bool G_bLibraryInitialised = false;
std::u16string G_sApplicationName;
win::ModuleHandle G_hCurrentModule;
boost::shared_ptr<Installation::CIdentification> G_pApplicationID;
boost::shared_ptr<CMiniDumper> G_pMiniDumper;
bool G_bManageLogs = true;

void initialiseLibrary(const std::u16string& sApplicationName, const win::ModuleHandle& module, bool withCrashDumps,
                       bool manageLogs) {
  try {
    KEST_ASSERT(!G_bLibraryInitialised);
    KEST_ASSERT(!sApplicationName.empty());
    G_sApplicationName = sApplicationName;
    G_hCurrentModule = module;
    G_bLibraryInitialised = true;
    listenToRegistry();
    resetPathLocationCache();
    G_pApplicationID.reset(new Installation::CIdentification(u""));
    if (withCrashDumps) G_pMiniDumper.reset(new CMiniDumper());
    const bool read = CVersionBlock::initialise();
    KEST_ASSERT(read && "Kest::CVersionBlock::initialise()");
    if (CVersionBlock::isPreRelease() || isDebugStartup()) startDiagnostics();
    if (isAssertStartup()) enableAssertions();
    // Stored last: starting the diagnostics above prunes with the choice in
    // force before this call (on the first start-up, pruning on).
    G_bManageLogs = manageLogs;
  } catch (...) {
    // Start-up goes on without the service that failed.
  }
}

void uninitialiseLibrary() {
  try {
    KEST_ASSERT(!G_hCurrentModule.empty());
    KEST_ASSERT(G_bLibraryInitialised);
    KEST_ASSERT(!G_sApplicationName.empty());
    G_pMiniDumper.reset();
    stopDiagnostics();
    // A block that start-up could not read has nothing to tear down.
    if (CVersionBlock::isInitialised()) CVersionBlock::uninitialise();
  } catch (...) {
  }
  G_pApplicationID.reset();
  G_sApplicationName.clear();
  G_hCurrentModule = win::ModuleHandle();
  G_bLibraryInitialised = false;
  resetPathLocationCache();
}

win::ModuleHandle getCurrentModule() {
  KEST_ASSERT(G_bLibraryInitialised);
  return G_hCurrentModule;
}

std::u16string getApplicationName() { return G_sApplicationName; }

std::u16string getApplicationID() {
  KEST_ASSERT(G_bLibraryInitialised);
  KEST_ASSERT(G_pApplicationID);
  // Before start-up or after shut-down there is no identification to ask.
  if (!G_pApplicationID || !G_pApplicationID->isValid()) return {};
  return G_pApplicationID->getProductName();
}

std::u16string getApplicationKeyName() {
  const std::u16string id = getApplicationID();
  return id.empty() ? G_sApplicationName : id;
}

std::u16string getRemoteConfigurableKey(const std::u16string& product) {
  return u"Software\\Corvex\\" + (product.empty() ? getApplicationKeyName() : product) + u"\\Remote Configurable";
}

}  // namespace Kest
