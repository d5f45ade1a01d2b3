// The registry as the Windows calls see it: keys and typed values under
// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, kept in regedit-export files.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace win {

using LONG = long;
using DWORD = uint32_t;
using REGSAM = uint32_t;

struct RegistryKeyHandle;
using HKEY = RegistryKeyHandle*;

// The two predefined roots; never closed.
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002});

enum : DWORD { REG_NONE = 0, REG_SZ = 1, REG_EXPAND_SZ = 2, REG_BINARY = 3, REG_DWORD = 4, REG_MULTI_SZ = 7, REG_QWORD = 11 };
enum : REGSAM { KEY_READ = 0x20019, KEY_WRITE = 0x20006, KEY_ALL_ACCESS = 0xF003F };
enum : DWORD { REG_CREATED_NEW_KEY = 1, REG_OPENED_EXISTING_KEY = 2 };
enum : LONG {
  ERROR_SUCCESS = 0, ERROR_FILE_NOT_FOUND = 2, ERROR_ACCESS_DENIED = 5, ERROR_INVALID_HANDLE = 6,
  ERROR_WRITE_FAULT = 29, ERROR_INVALID_PARAMETER = 87, ERROR_BAD_PATHNAME = 161, ERROR_FILE_TOO_LARGE = 223,
  ERROR_MORE_DATA = 234, ERROR_BADDB = 1009,
};

// Sub-key paths use "\" between names; one trailing "\" is ignored, an empty
// path names the key itself. Names compare without regard to letter case.
// Key and value names with control characters (CR, LF, tab, ...) cannot
// stand on one line of the hive file: they are refused (ERROR_BAD_PATHNAME,
// ERROR_INVALID_PARAMETER). Texts with them are stored in hex form.
LONG RegOpenKeyEx(HKEY key, std::u16string_view subKey, REGSAM access, HKEY* result);
LONG RegCreateKeyEx(HKEY key, std::u16string_view subKey, REGSAM access, HKEY* result, DWORD* disposition = nullptr);
LONG RegCloseKey(HKEY key);

// As on Windows: with data null only the type and size are returned; with a
// buffer too small the size needed is returned with ERROR_MORE_DATA.
// An empty name is the key's default value.
LONG RegQueryValueEx(HKEY key, std::u16string_view name, DWORD* type, uint8_t* data, DWORD* size);
LONG RegSetValueEx(HKEY key, std::u16string_view name, DWORD type, const uint8_t* data, DWORD size);
LONG RegDeleteValue(HKEY key, std::u16string_view name);
// Deletes a key and everything below it.
LONG RegDeleteTree(HKEY key, std::u16string_view subKey);

// The folder holding HKEY_CURRENT_USER.reg and HKEY_LOCAL_MACHINE.reg:
// $WINREG_DIR, else $XDG_CONFIG_HOME/winreg, else ~/.config/winreg (the
// home of HomeFolder in ShellFolders.h). Empty when there is no home: then
// no hive is read and every write fails with ERROR_ACCESS_DENIED.
std::string RegistryFolder();

// Where the layer says why it shows no values: a hive file it refuses (too
// large, not text it reads, not a regular file) or no folder for the hives.
// Each is said once per state of the file (once per process for the folder).
// The sink is called with the layer's lock held and must not use the
// registry. None by default.
using RegistryNoticeSink = void (*)(std::u16string_view text);
void SetRegistryNoticeSink(RegistryNoticeSink sink);

// One value as stored.
struct RegistryValue {
  std::u16string name;
  DWORD type = REG_NONE;
  std::vector<uint8_t> data;
};

// Parsing and writing of the regedit-export text, for tools and tests.
struct RegistryExportKey {
  std::u16string path;  // below the hive, "\"-separated; empty for the hive itself
  std::vector<RegistryValue> values;
};
// Keys of `hiveName` ("HKEY_CURRENT_USER") in file order; sections of other
// hives and deletion entries are skipped, malformed lines ignored.
std::vector<RegistryExportKey> ParseRegistryExport(const std::vector<uint8_t>& file, std::u16string_view hiveName);
// UTF-16LE with a byte-order mark and CRLF line ends.
std::vector<uint8_t> WriteRegistryExport(const std::vector<RegistryExportKey>& keys, std::u16string_view hiveName);
// The file `original` changed to hold exactly `keys`: comments, blank lines,
// other hives and every line this layer does not read stay where they were,
// as do the lines of unchanged values; changed values take their line's
// place, new values end their key's section and new keys end the file.
std::vector<uint8_t> RewriteRegistryExport(const std::vector<uint8_t>& original, const std::vector<RegistryExportKey>& keys,
                                           std::u16string_view hiveName);

}  // namespace win
