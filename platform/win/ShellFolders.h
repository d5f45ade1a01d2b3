// Shell special folders (CSIDL) on XDG folders and fixed roots, each
// movable by an environment variable (WINFOLDER_<NAME>) for tests.
#pragma once
#include <string>

namespace win {

enum : int {
  CSIDL_PERSONAL = 0x05,
  CSIDL_APPDATA = 0x1A,
  CSIDL_LOCAL_APPDATA = 0x1C,
  CSIDL_COMMON_APPDATA = 0x23,
  CSIDL_WINDOWS = 0x24,
  CSIDL_SYSTEM = 0x25,
  CSIDL_PROGRAM_FILES = 0x26,
  CSIDL_PROGRAM_FILES_COMMON = 0x2B,
};

// The user's home: $HOME, else the home folder the password database gives
// this user; empty when neither names one ("/" does not count).
std::string HomeFolder();

// The folder without a trailing "/", or empty for an unknown identifier, and
// for a folder of the user that has no home to lie in (see HomeFolder).
//   PERSONAL             WINFOLDER_PERSONAL, else XDG_DOCUMENTS_DIR of user-dirs.dirs, else $HOME
//   APPDATA              WINFOLDER_APPDATA, else $XDG_CONFIG_HOME, else ~/.config
//   LOCAL_APPDATA        WINFOLDER_LOCAL_APPDATA, else $XDG_DATA_HOME, else ~/.local/share
//   COMMON_APPDATA       WINFOLDER_COMMON_APPDATA, else /var/lib
//   WINDOWS              WINFOLDER_WINDOWS, else /etc
//   SYSTEM               WINFOLDER_SYSTEM, else /usr/lib
//   PROGRAM_FILES        WINFOLDER_PROGRAM_FILES, else /opt
//   PROGRAM_FILES_COMMON WINFOLDER_PROGRAM_FILES_COMMON, else /usr/share
std::u16string GetShellFolder(int csidl);

// What stands for the root of the system drive: WINFOLDER_ROOT, else "/";
// always with a trailing "/".
std::u16string GetRootFolder();

}  // namespace win
