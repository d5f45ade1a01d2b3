// Files and folders on the POSIX file functions.
#include "win/FileSystem.h"

#include "win/SystemInfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace win {

// Wraps POSIX calls so that failure comes back as a plain value: false, an empty string or list,
// or a null pointer. Where the kind of file matters, the opening functions check the descriptor
// they have just opened, not the path again, so the answer concerns the very file in hand.
// OpenPrivateFile hands its caller an open stream to close; the other functions release what they
// open before returning.
FileAttributes GetFileAttributes(const std::string& path) {
  FileAttributes a;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return a;
  a.exists = true;
  a.folder = S_ISDIR(st.st_mode);
  a.regular = S_ISREG(st.st_mode);
  return a;
}

bool OpensAsFile(const std::string& path, bool forWriting) {
  const int fd = open(path.c_str(), (forWriting ? O_WRONLY : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return regular;
}

bool FolderWritable(const std::string& path) {
  // The folder test is needed because access would also accept an ordinary file that is writable
  // and executable.
  return GetFileAttributes(path).folder && access(path.c_str(), W_OK | X_OK) == 0;
}

bool CreateDirectory(const std::string& path, unsigned mode) {
  return mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool DeleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

std::string GetCurrentDirectory() {
  std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  return cwd ? std::string(cwd.get()) : std::string();
}

std::string GetFinalPathName(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
  return real ? std::string(real.get()) : std::string();
}

std::vector<std::string> FindFiles(const std::string& folder, const std::string& mask) {
  std::vector<std::string> found;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return found;
  // A Windows mask knows only * and ?: brackets and backslashes are letters.
  std::string pattern;
  for (char c : mask) {
    if (c == '[' || c == ']' || c == '\\') pattern += '\\';
    pattern += c;
  }
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) found.push_back(name);
  }
  closedir(dir);
  return found;
}

FILE* OpenPrivateFile(const std::string& path, bool append, int* error, bool* wasEmpty) {
  // Without waiting: a named pipe in the file's place is refused, not
  // waited on until something reads it. Truncation waits for the check.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | (append ? O_APPEND : 0);
  const int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) {
    // ENXIO: a pipe without a reader (or a device without its driver).
    *error = errno == ENXIO ? kErrorNotRegularFile : errno;
    return nullptr;
  }
  struct stat st {};
  // The order matters: the file is known to be regular before non-blocking mode is dropped, and
  // truncation comes last, so nothing is emptied that is then refused.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
      (!append && ftruncate(fd, 0) != 0)) {
    *error = S_ISREG(st.st_mode) ? errno : S_ISDIR(st.st_mode) ? EISDIR : kErrorNotRegularFile;
    close(fd);
    return nullptr;
  }
  // st_size still holds the length from before the truncation; zeroing it makes wasEmpty true
  // whenever the file was opened for truncation.
  if (!append) st.st_size = 0;
  FILE* file = fdopen(fd, append ? "a" : "w");
  if (!file) {
    *error = errno;
    close(fd);
    return nullptr;
  }
  *wasEmpty = st.st_size == 0;
  return file;
}

bool MakeFolderPrivate(const std::string& path) {
  struct stat st {};
  // lstat looks at a link itself, so a link to a folder is refused.
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  // Mode 0755 leaves 055 under the mask and is changed to 0700; mode 0700 leaves 0 and needs no
  // chmod.
  return (st.st_mode & 077) == 0 || chmod(path.c_str(), 0700) == 0;
}

}  // namespace win
