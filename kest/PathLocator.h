// The path locator: every folder and file the library works with, by
// location identifier. Folder identifiers come back with a trailing "/".
#pragma once
#include <string>

namespace Kest {

enum : int {
  LOCATION_DIRS = 0,
  LOCATION_DIR_PROGRAM = 1,
  LOCATION_DIR_INSTALLATION = 2,
  LOCATION_DIR_HELPDOCS = 3,
  LOCATION_DIR_DOMAINSETTINGS = 4,
  LOCATION_DIR_TEMP = 5,
  LOCATION_DIR_USERAPPDATA = 6,
  LOCATION_DIR_USERLOCALAPPDATA = 7,
  LOCATION_DIR_USERCORVEXDATA = 8,
  LOCATION_DIR_USERLOCALCORVEXDATA = 9,
  LOCATION_DIR_USERTESSARINDATA = 10,
  LOCATION_DIR_COMMONFILESCORVEX = 11,
  LOCATION_DIR_WINDOWS = 12,
  LOCATION_DIR_SYSTEM = 13,
  LOCATION_DIR_COMMONFILES = 14,
  LOCATION_DIR_PROGRAMFILES = 15,
  LOCATION_DIR_COMMONAPPDATA = 16,
  LOCATION_DIR_COMMONCORVEXDATA = 17,
  LOCATION_DIR_PERSONAL = 18,
  LOCATION_FILES = 19,
  LOCATION_FILE_HELP = 20,
  LOCATION_FILE_WORKINGLOG = 21,
  LOCATION_FILE_FINALLOG = 22,
  LOCATION_FILE_LOG = 23,
  LOCATION_FILE_MODULE = 24,
  LOCATION_FILE_DOMAINSETTINGS = 25,
  LOCATION_FILE_STANDARDSETTINGS = 26,
};

// Empty when the location cannot be found (and for 0, 19 and unknown ids).
std::u16string getPathLocation(int iWhere);

// The shared DomainSettings folder of the network installation comes from
// KEST_DOMAIN_SETTINGS_DIR; without it that candidate is skipped.
// Forgets the cached module path (a new start-up may bring another module).
void resetPathLocationCache();

}  // namespace Kest
