// Paths, existence tests, folders, UTF-16 text files, program start and
// system facts.
#include "kest/File.h"

#include <algorithm>
#include <cerrno>

#include "kest/Diagnostics.h"
#include "kest/Exceptions.h"
#include "kest/Registry.h"
#include "win/FileSystem.h"
#include "win/Process.h"
#include "win/ShellFolders.h"
#include "win/SystemInfo.h"
#include "win/Unicode.h"

namespace KestFile {

namespace {

// Offers path, file and system helpers on UTF-16 strings, converting to UTF-8 where the win layer
// makes the system calls. The path functions share one splitter, and several existence tests share
// one attribute lookup. Text files pass through a chain: OpenTextFile opens and marks the file,
// WriteLines encodes and flushes, WriteTextFile closes. A failure in that chain is thrown as
// CFileException; elsewhere it shows in the return value, at times with a trace line. Error
// numbers travel in errno, so they are read before another call can change them.
std::string Native(const std::u16string& path) { return win::ToUtf8(path); }

// Folder, name and extension as the C run time splits a path.
void Split(const std::u16string& path, std::u16string& folder, std::u16string& name, std::u16string& ext) {
  // "/a.b/c.tar.gz" splits into "/a.b/", "c.tar" and ".gz"; the dot is looked for after the last
  // slash, so one in a folder name does not count.
  const size_t slash = path.rfind(u'/');
  folder = slash == std::u16string::npos ? u"" : path.substr(0, slash + 1);
  const std::u16string rest = slash == std::u16string::npos ? path : path.substr(slash + 1);
  const size_t dot = rest.rfind(u'.');
  name = dot == std::u16string::npos ? rest : rest.substr(0, dot);
  ext = dot == std::u16string::npos ? u"" : rest.substr(dot);
}

// An empty path names nothing, and leaves errno as it was.
win::FileAttributes Attributes(const std::u16string& path) {
  return path.empty() ? win::FileAttributes{} : win::GetFileAttributes(Native(path));
}

}  // namespace

std::u16string GetFolder(const std::u16string& path) {
  std::u16string folder, name, ext;
  Split(path, folder, name, ext);
  return folder;
}

std::u16string GetFileName(const std::u16string& path, const std::u16string& dropExtension) {
  std::u16string folder, name, ext;
  Split(path, folder, name, ext);
  // The comparison is exact, letter case included: dropping ".txt" leaves "A.TXT" whole.
  return ext == dropExtension ? name : name + ext;
}

std::u16string GetFileTitle(const std::u16string& path) {
  std::u16string folder, name, ext;
  Split(path, folder, name, ext);
  return name;
}

char16_t GetDriveLetter(const std::u16string&) { return 0; }

std::u16string EnsureTrailingBackslash(const std::u16string& path) {
  // An empty path comes back as "/", the root.
  return !path.empty() && path.back() == u'/' ? path : path + u"/";
}

std::u16string GetFullPath(const std::u16string& path) {
  if (path.empty()) return path;
  std::u16string full = path;
  if (full[0] != u'/') {
    const std::string cwd = win::GetCurrentDirectory();
    if (cwd.empty()) return path;
    full = win::FromUtf8(cwd) + u"/" + full;
  }
  // Noted before the split, which discards empty parts and with them the closing slash. "/." and
  // "/.." name folders, so they get one too.
  const bool trailing = full.back() == u'/' || full.ends_with(u"/.") || full.ends_with(u"/..");
  std::vector<std::u16string> parts;
  size_t start = 0;
  while (start <= full.size()) {
    size_t end = full.find(u'/', start);
    if (end == std::u16string::npos) end = full.size();
    const std::u16string part = full.substr(start, end - start);
    if (part == u"..") {
      // ".." at the root stays there: "/../a/./b/../c/" becomes "/a/c/".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::u16string out;
  for (const auto& p : parts) out += u"/" + p;
  if (out.empty() || trailing) out += u"/";
  return out;
}

std::u16string GetLongPathName(const std::u16string& path) {
  if (Attributes(path).exists) return path;
  Kest::traceFormat(u"*** Failed to obtain long path length (%s).\n", Kest::GetLastErrorText());
  return {};
}

std::u16string getShortPathName(const std::u16string& path) { return path; }

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) { return win::StartsWithNoCase(text, prefix); }

bool FileExists(const std::u16string& path) { return !path.empty() && win::OpensAsFile(Native(path), false); }

bool CanOpenForWriting(const std::u16string& path) {
  // A directory or a device never opens for writing as a file here.
  return Attributes(path).regular && win::OpensAsFile(Native(path), true);
}

bool FolderExists(const std::u16string& path) { return Attributes(path).folder; }

bool FolderWritable(const std::u16string& path) { return !path.empty() && win::FolderWritable(Native(path)); }

bool RecursiveCreateDirectory(const std::u16string& pathIn, unsigned mode) {
  if (pathIn.empty()) return false;
  std::u16string path = pathIn;
  if (path.back() == u'/') path.pop_back();
  if (path.empty() || FolderExists(path)) return true;  // "/" was given
  const std::u16string parent = GetFolder(path);
  // Holds when the path still ends in "/" after one was dropped, as "a//" does; such a path is
  // refused unless the folder is already there.
  if (parent == path) return false;
  // Parents come first, from the outermost missing one down, and a failure on the way ends the
  // whole call. Folders made before it remain.
  if (!FolderExists(parent) && !RecursiveCreateDirectory(parent, mode)) return false;
  // Another process may create the folder between the test above and this call. EEXIST then counts
  // as success, provided that what exists is a folder and not a file.
  return win::CreateDirectory(Native(path), mode) || (errno == EEXIST && FolderExists(path));
}

std::vector<std::u16string> FindFiles(const std::u16string& pattern) {
  std::vector<std::u16string> found;
  const std::u16string folder = GetFolder(pattern);
  for (const std::string& name : win::FindFiles(Native(folder), Native(GetFileName(pattern))))
    found.push_back(folder + win::FromUtf8(name));
  std::sort(found.begin(), found.end(), [](const std::u16string& a, const std::u16string& b) {
    const int c = win::CompareNoCase(a, b);
    // Names that differ just in case compare equal above; the exact comparison then gives them a
    // fixed order, which std::sort alone does not promise.
    return c != 0 ? c < 0 : a < b;
  });
  return found;
}

// The caller owns the returned stream and has to close it. When this throws, no stream is left
// open.
FILE* OpenTextFile(const std::u16string& path, bool append) {
  if (path.empty()) throw Kest::CFileException(ENOENT, path);
  int error = 0;
  bool wasEmpty = false;
  FILE* file = win::OpenPrivateFile(Native(path), append, &error, &wasEmpty);
  if (!file) throw Kest::CFileException(error, path);
  // The run time's Unicode mode marks a file that starts empty.
  if (wasEmpty && std::fwrite("\xFF\xFE", 1, 2, file) != 2) {
    // Saved before fclose, which may overwrite errno.
    const int error = errno;
    std::fclose(file);
    throw Kest::CFileException(error, path);
  }
  return file;
}

// On success the stream stays open for more lines; on failure it is closed before the throw, so a
// caller must not touch it after catching the exception.
void WriteLines(FILE* file, const std::u16string& path, const std::vector<std::u16string>& lines) {
  std::string bytes;
  auto put = [&](char16_t c) {
    // Low byte first whatever the machine's own byte order: U+20AC is written as AC 20.
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  };
  for (const auto& line : lines) {
    for (char16_t c : line) {
      // The line "a\nb" leaves as a, CR, LF, b, CR, LF: inner breaks are widened here, the closing
      // one is added after the loop.
      if (c == u'\n') put(u'\r');
      put(c);
    }
    put(u'\r');
    put(u'\n');
  }
  // Cleared so that an old error number is not reported for this write; if the failure sets none,
  // EIO stands in below.
  errno = 0;
  // The flush brings out errors such as a full disk here, where the path is known, while the data
  // would otherwise wait in the stream's buffer.
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0) {
    const int error = errno ? errno : EIO;
    // KEST_VERIFY runs the close even while assertions are off; KEST_ASSERT would skip it and leak
    // the stream. The error number is already saved, as the close may change errno.
    KEST_VERIFY(::fclose(file) == 0);
    throw Kest::CFileException(error, path);
  }
}

namespace {

void WriteTextFile(const std::u16string& path, const std::vector<std::u16string>& lines, bool append) {
  FILE* file = OpenTextFile(path, append);
  WriteLines(file, path, lines);  // closes the file when it throws
  // fclose gives up the stream even when it fails, so there is no second attempt.
  if (std::fclose(file) != 0) throw Kest::CFileException(errno, path);
}

}  // namespace

void CreateTextFile(const std::u16string& path, const std::vector<std::u16string>& lines) { WriteTextFile(path, lines, false); }
void AppendTextFile(const std::u16string& path, const std::vector<std::u16string>& lines) { WriteTextFile(path, lines, true); }

}  // namespace KestFile

namespace Kest {

namespace Util {

bool executeApplication(const std::u16string& commandLine, const std::u16string& startFolder, bool wait, bool,
                        const std::u16string* environment) {
  // An opening quote without its closing one starts nothing. The quoted
  // program path stays one argument, blanks and all.
  if (!commandLine.empty() && commandLine[0] == u'"' && commandLine.find(u'"', 1) == std::u16string::npos) return false;
  const std::vector<std::u16string> argv = win::SplitCommandLine(commandLine);
  // Declared outside the block below because options holds just its address, which must stay valid
  // until CreateProcess has run.
  std::vector<std::u16string> env;
  win::ProcessOptions options;
  if (environment) {
    env = win::SplitEnvironmentBlock(*environment);
    options.environment = &env;
  }
  if (!startFolder.empty()) options.startFolder = &startFolder;
  options.newSession = true;
  options.wait = wait;
  int error = 0;
  if (win::CreateProcess(argv, options, &error)) return true;
  // The inner Format builds the details first and they go in as a %s argument, so a "%" in the
  // command line is not read as a conversion.
  traceFormat(u"last error = \"%s\"\n",
              Format(u"sExecString = \"%s\", sStartDir = \"%s\", Error = \"%s\"", commandLine, startFolder, GetErrorText(error)));
  return false;
}

}  // namespace Util

std::u16string GetSpecialFolder(int csidl, bool trailingBackslash) {
  std::u16string path = win::GetShellFolder(csidl);
  const bool bValid = !path.empty();
  if (!bValid) {
    // The literal is a non-null pointer and leaves the condition unchanged; it is there to appear
    // in the reported expression text.
    KEST_ASSERT(bValid && "Unable to obtain shell special folder");
    return {};
  }
  return trailingBackslash ? KestFile::EnsureTrailingBackslash(path) : path;
}

std::u16string GetComputerName() {
  const std::u16string name = win::ComputerName();
  return name.empty() ? u"Unknown" : name;
}

bool IsWindowsNT() { return true; }

std::u16string GetErrorText(int error) {
  std::u16string text = win::ErrorText(error);
  // System messages may end in a line break: " Denied.\r\n" becomes "Denied.". For blank text both
  // searches fail, and the test of a comes before b is used.
  const size_t a = text.find_first_not_of(u" \t\r\n");
  const size_t b = text.find_last_not_of(u" \t\r\n");
  return a == std::u16string::npos ? std::u16string() : text.substr(a, b - a + 1);
}

// Reads errno as it stands, so it has to be called right after the failure, before other calls.
std::u16string GetLastErrorText() { return GetErrorText(errno); }

std::u16string GetHardwareId() {
  const std::u16string key = u"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
  DWORD mhz = 0;
  std::u16string vendor, identifier;
  // All three values are needed; the first one that cannot be read ends the chain and gives an
  // empty id, not a partial one.
  if (!Registry::readDWORDAt(win::HKEY_LOCAL_MACHINE, key, u"~MHz", mhz) ||
      !Registry::readStringAt(win::HKEY_LOCAL_MACHINE, key, u"VendorIdentifier", vendor) ||
      !Registry::readStringAt(win::HKEY_LOCAL_MACHINE, key, u"Identifier", identifier))
    return {};
  return Format(u"Hardware::id= %d MHz, %s, %s", mhz, vendor, identifier);
}

bool ExploreFolder(void*, const std::u16string& folder) {
  int error = 0;
  win::ProcessOptions options;
  // The folder is an argument of its own, so blanks and quotes in it need no escaping.
  return !folder.empty() && win::CreateProcess({u"xdg-open", folder}, options, &error);
}

}  // namespace Kest
