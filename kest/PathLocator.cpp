// Location identifiers resolved to folders and files.
#include "kest/PathLocator.h"

#include <cstdlib>
#include <mutex>

#include "kest/Diagnostics.h"
#include "kest/File.h"
#include "kest/Library.h"
#include "kest/Registry.h"
#include "win/Module.h"
#include "win/ShellFolders.h"
#include "win/Unicode.h"

namespace Kest {

namespace {

// Turns location identifiers into paths. getPathLocation() checks the identifier, lets Resolve()
// find the raw path, then makes it a full path and gives folders their trailing separator.
// Resolve() calls getPathLocation() again for locations built on others, so those bases arrive
// already normalised. Only the module path is cached, under this mutex; the other locations are
// worked out anew on each call.
std::mutex g_moduleMutex;
bool g_moduleKnown = false;
std::u16string g_modulePath;

std::u16string ModulePath() {
  std::lock_guard<std::mutex> lock(g_moduleMutex);
  if (!g_moduleKnown) {
    g_modulePath = win::GetModuleFileName(G_hCurrentModule);
    // Only a found path is cached. After an empty result the next call asks again, so an early
    // failure does not stick.
    g_moduleKnown = !g_modulePath.empty();
  }
  return g_modulePath;
}

// An unset variable and an empty one give the same result, which the callers treat as not given.
std::u16string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? win::FromUtf8(v) : std::u16string();
}

std::u16string Shell(int csidl) { return GetSpecialFolder(csidl, true); }

// A folder below another, or nothing when that one cannot be had (a user
// without a home has no folders of their own, never ones in the current folder).
std::u16string Below(const std::u16string& folder, const char16_t* name) {
  return folder.empty() ? std::u16string() : folder + name;
}

// TEMP before TMP, then the stand-ins of the system drive's folders, then
// its root; the first one writable as given.
std::u16string TempFolder() {
  std::u16string candidates[5];
  const std::u16string temp = Env("TEMP"), tmp = Env("TMP");
  const std::u16string root = win::GetRootFolder();
  if (!tmp.empty()) {
    candidates[1] = tmp;
    // With only TMP set this slot is empty, and the loop below skips it and tries TMP next.
    candidates[0] = temp;
  } else if (!temp.empty()) {
    candidates[0] = temp;
  } else {
    // Used only when both variables are missing; a set but unwritable TEMP falls through to the
    // system folders instead.
    candidates[0] = root + u"tmp/";
    candidates[1] = root + u"var/tmp/";
  }
  const std::u16string system = getPathLocation(LOCATION_DIR_SYSTEM);
  // Without the check an unknown system folder would leave the relative path "Temp/", which could
  // match something below the current folder.
  candidates[2] = system.empty() ? u"" : system + u"Temp/";
  candidates[3] = system.empty() ? u"" : system + u"Tmp/";
  candidates[4] = root;
  for (const auto& c : candidates)
    if (!c.empty() && KestFile::FolderWritable(c)) return c;
  return {};
}

// Candidates are tried in this order: the remote configurable value, the shared folder from the
// environment, then two places relative to the installation. The first that exists wins.
std::u16string DomainSettingsFolder() {
  std::vector<std::u16string> candidates;
  std::u16string value;
  // This read may first copy a newer administrator value into the user's hive, so resolving the
  // location can write to the registry.
  if (Registry::readRemoteConfigurable(u"Domain Settings", getApplicationKeyName(), value) && !value.empty())
    candidates.push_back(value);
  const std::u16string shared = Env("KEST_DOMAIN_SETTINGS_DIR");
  if (!shared.empty() && G_sApplicationName != u"Postwarden") candidates.push_back(shared);
  const std::u16string installation = getPathLocation(LOCATION_DIR_INSTALLATION);
  candidates.push_back(installation + u"../DomainSettings");
  candidates.push_back(installation + u"../../DomainSettings");
  // Numbered in the order tested, from 0.
  for (size_t i = 0; i < candidates.size(); ++i) {
    const bool found = KestFile::FolderExists(candidates[i]);
    traceFormat(u"Testing for DomainSettings: %d: \"%s\", bFound = %d\n", i, candidates[i], found ? 1 : 0);
    if (found) return candidates[i];
  }
  // When none exists, the last candidate is returned all the same, so a result does not prove that
  // the folder is there. The list is never empty, because the two relative candidates are always
  // added.
  return candidates.back();
}

// Cases that build on another location go through getPathLocation(), not Shell(), to get the
// trailing separator they append to. A new case must not lead back to itself through such a call,
// or the recursion would not end.
std::u16string Resolve(int id) {
  switch (id) {
    case LOCATION_DIR_PROGRAM: {
      const std::u16string module = ModulePath();
      return module.empty() ? u"" : KestFile::GetFolder(module);
    }
    case LOCATION_DIR_INSTALLATION: {
      std::u16string program = getPathLocation(LOCATION_DIR_PROGRAM);
      const std::u16string longName = KestFile::GetLongPathName(program);
      // "Components/" has 11 characters. The length test comes first because substr() would throw
      // if the subtraction wrapped round on a shorter path. The long name serves the comparison
      // only; "../" is added to the path as the program folder gave it.
      if (longName.size() >= 11 && win::EqualsNoCase(std::u16string_view(longName).substr(longName.size() - 11), u"Components/"))
        program += u"../";
      return program;
    }
    // No separator at the end is needed here: getPathLocation() adds it for every folder
    // identifier.
    case LOCATION_DIR_HELPDOCS: return getPathLocation(LOCATION_DIR_INSTALLATION) + u"HelpDocs";
    case LOCATION_DIR_DOMAINSETTINGS: return DomainSettingsFolder();
    case LOCATION_DIR_TEMP: return TempFolder();
    case LOCATION_DIR_USERAPPDATA: return Shell(win::CSIDL_APPDATA);
    case LOCATION_DIR_USERLOCALAPPDATA: return Shell(win::CSIDL_LOCAL_APPDATA);
    case LOCATION_DIR_USERCORVEXDATA: return Below(getPathLocation(LOCATION_DIR_USERAPPDATA), u"Corvex");
    case LOCATION_DIR_USERLOCALCORVEXDATA: return Below(getPathLocation(LOCATION_DIR_USERLOCALAPPDATA), u"Corvex");
    case LOCATION_DIR_USERTESSARINDATA: return Below(getPathLocation(LOCATION_DIR_USERAPPDATA), u"Tessarin");
    case LOCATION_DIR_COMMONFILESCORVEX: return getPathLocation(LOCATION_DIR_COMMONFILES) + u"Corvex";
    case LOCATION_DIR_WINDOWS: return Shell(win::CSIDL_WINDOWS);
    case LOCATION_DIR_SYSTEM: return Shell(win::CSIDL_SYSTEM);
    case LOCATION_DIR_COMMONFILES: return Shell(win::CSIDL_PROGRAM_FILES_COMMON);
    case LOCATION_DIR_PROGRAMFILES: return Shell(win::CSIDL_PROGRAM_FILES);
    case LOCATION_DIR_COMMONAPPDATA: return Shell(win::CSIDL_COMMON_APPDATA);
    case LOCATION_DIR_COMMONCORVEXDATA: return getPathLocation(LOCATION_DIR_COMMONAPPDATA) + u"Corvex";
    case LOCATION_DIR_PERSONAL: return Shell(win::CSIDL_PERSONAL);
    case LOCATION_FILE_HELP: return getPathLocation(LOCATION_DIR_HELPDOCS) + u"Tessarin.hlp";
    // Both identifiers name the working log; the final log has its own.
    case LOCATION_FILE_WORKINGLOG:
    case LOCATION_FILE_LOG: return getWorkingLogPath();
    case LOCATION_FILE_FINALLOG: return getFinalLogPath();
    case LOCATION_FILE_MODULE: return ModulePath();
    case LOCATION_FILE_DOMAINSETTINGS: return getPathLocation(LOCATION_DIR_DOMAINSETTINGS) + u"DomainSettings.txt";
    case LOCATION_FILE_STANDARDSETTINGS: return getPathLocation(LOCATION_DIR_INSTALLATION) + u"support/StandardSettings.txt";
  }
  return {};
}

}  // namespace

std::u16string getPathLocation(int iWhere) {
  // Accepts 1 to 18 as folders and 20 to 26 as files; 0 and 19 only mark where the groups begin. A
  // new identifier after the last one needs this upper bound moved.
  if (iWhere <= LOCATION_DIRS || iWhere == LOCATION_FILES || iWhere > LOCATION_FILE_STANDARDSETTINGS) {
    KEST_ASSERT((iWhere != LOCATION_DIRS) && (iWhere != LOCATION_FILES));
    KEST_ASSERT(false);
    return {};
  }
  std::u16string path = Resolve(iWhere);
  // An unresolved location must stay empty, since callers test for that; adding a separator would
  // turn it into a path.
  if (path.empty()) return path;
  path = KestFile::GetFullPath(path);
  // The numbering decides the form: identifiers below 19 are folders, so folder identifiers must
  // stay below LOCATION_FILES.
  if (iWhere < LOCATION_FILES) path = KestFile::EnsureTrailingBackslash(path);
  return path;
}

// Has to run after G_hCurrentModule changes, as start-up and shut-down do; otherwise the path of
// the former module would go on being returned.
void resetPathLocationCache() {
  std::lock_guard<std::mutex> lock(g_moduleMutex);
  g_moduleKnown = false;
  g_modulePath.clear();
}

}  // namespace Kest
