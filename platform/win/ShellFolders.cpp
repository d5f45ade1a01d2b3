// Shell folders from environment overrides, XDG settings and fixed roots.
#include "win/ShellFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "win/Unicode.h"

namespace win {

namespace {

// Unset and set to nothing both come back as "", so callers need only empty() to pass to their
// next choice. The null check matters because a std::string cannot be built from a null pointer.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string Home() { return HomeFolder(); }

// Stops at one character, so "/" stays "/" while "/opt//" becomes "/opt".
std::string StripSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// XDG_DOCUMENTS_DIR="$HOME/Documents" in user-dirs.dirs, as xdg-user-dir reads it.
std::string DocumentsFolder() {
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty()) config = Home() + "/.config";
  // Only a plain file: a named pipe there would block the program.
  struct stat st {};
  const std::string dirs = config + "/user-dirs.dirs";
  std::ifstream in;
  if (stat(dirs.c_str(), &st) == 0 && S_ISREG(st.st_mode)) in.open(dirs);
  std::string line;
  // A stream that was never opened fails the first getline, so a missing file ends in the Home()
  // fallback.
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    // The match must begin at column 0, so a line starting with "#" or a blank is passed over.
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // With a home of /home/u, "$HOME/Documents" becomes "/home/u/Documents"; 5 is the length of
    // "$HOME".
    if (v.rfind("$HOME", 0) == 0) v = Home() + v.substr(5);
    // A relative or empty value does not end the search; a later line may still give an absolute
    // path.
    if (!v.empty() && v[0] == '/') return v;
  }
  return Home();
}

}  // namespace

std::string HomeFolder() {
  const std::string h = Env("HOME");
  if (!h.empty()) return h;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // A user without an entry gives a return of 0 with found left null, so both are tested. pw_dir
  // points into buffer, hence the copy into a string below.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
    return {};
  const std::string dir = found->pw_dir;
  // "/" is what the database gives users without a home of their own.
  if (dir.empty() || dir[0] != '/' || StripSlash(dir) == "/") return {};
  return StripSlash(dir);
}

std::u16string GetShellFolder(int csidl) {
  struct Entry {
    int id;
    const char* variable;
  };
  static const Entry kTable[] = {
      {CSIDL_PERSONAL, "WINFOLDER_PERSONAL"},
      {CSIDL_APPDATA, "WINFOLDER_APPDATA"},
      {CSIDL_LOCAL_APPDATA, "WINFOLDER_LOCAL_APPDATA"},
      {CSIDL_COMMON_APPDATA, "WINFOLDER_COMMON_APPDATA"},
      {CSIDL_WINDOWS, "WINFOLDER_WINDOWS"},
      {CSIDL_SYSTEM, "WINFOLDER_SYSTEM"},
      {CSIDL_PROGRAM_FILES, "WINFOLDER_PROGRAM_FILES"},
      {CSIDL_PROGRAM_FILES_COMMON, "WINFOLDER_PROGRAM_FILES_COMMON"},
  };
  for (const Entry& e : kTable) {
    if (e.id != csidl) continue;
    std::string path = Env(e.variable);
    // The user's folders need a home; without one they cannot be had.
    const bool ofTheUser = csidl == CSIDL_PERSONAL || csidl == CSIDL_APPDATA || csidl == CSIDL_LOCAL_APPDATA;
    // Without this return, APPDATA with no home would become "/.config" at the root.
    // XDG_CONFIG_HOME or XDG_DATA_HOME can stand in for the home, but PERSONAL needs one
    // regardless, since DocumentsFolder falls back to it.
    if (path.empty() && ofTheUser && Home().empty() &&
        (csidl == CSIDL_PERSONAL || Env(csidl == CSIDL_APPDATA ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME").empty()))
      return {};
    if (path.empty()) {
      switch (csidl) {
        case CSIDL_PERSONAL: path = DocumentsFolder(); break;
        case CSIDL_APPDATA: path = Env("XDG_CONFIG_HOME"); if (path.empty()) path = Home() + "/.config"; break;
        case CSIDL_LOCAL_APPDATA: path = Env("XDG_DATA_HOME"); if (path.empty()) path = Home() + "/.local/share"; break;
        case CSIDL_COMMON_APPDATA: path = "/var/lib"; break;
        case CSIDL_WINDOWS: path = "/etc"; break;
        case CSIDL_SYSTEM: path = "/usr/lib"; break;
        case CSIDL_PROGRAM_FILES: path = "/opt"; break;
        case CSIDL_PROGRAM_FILES_COMMON: path = "/usr/share"; break;
      }
    }
    return FromUtf8(StripSlash(path));
  }
  return {};
}

std::u16string GetRootFolder() {
  std::string root = Env("WINFOLDER_ROOT");
  if (root.empty()) root = "/";
  // root cannot be empty here, so back() is valid; "/mnt/c" becomes "/mnt/c/".
  if (root.back() != '/') root += '/';
  return FromUtf8(root);
}

}  // namespace win
