// File and path helpers on Linux paths ("/" separated, no drive), UTF-16
// text files, and the system helpers of the library.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace KestFile {

// Path parts by the rules of the C run time's path splitting: the folder
// ends with its "/", the extension starts at the name's last "." (so
// ".bashrc" is all extension and has an empty title).
std::u16string GetFolder(const std::u16string& path);
// Name and extension; the extension is left off when it equals `dropExtension`.
std::u16string GetFileName(const std::u16string& path, const std::u16string& dropExtension = u"");
std::u16string GetFileTitle(const std::u16string& path);
// Always 0: Linux paths carry no drive.
char16_t GetDriveLetter(const std::u16string& path);
std::u16string EnsureTrailingBackslash(const std::u16string& path);
// Absolute form with "." and ".." resolved lexically; the input when the
// current folder cannot be had.
std::u16string GetFullPath(const std::u16string& path);
// The path when it exists, else empty.
std::u16string GetLongPathName(const std::u16string& path);
// Linux has no short names: the input.
std::u16string getShortPathName(const std::u16string& path);
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix);

bool FileExists(const std::u16string& path);          // an existing regular file that opens for reading
bool CanOpenForWriting(const std::u16string& path);   // an existing regular file that opens for writing
bool FolderExists(const std::u16string& path);
bool FolderWritable(const std::u16string& path);
// Creates the folder and its missing parents (new folders get `mode`).
bool RecursiveCreateDirectory(const std::u16string& path, unsigned mode = 0777);
// Full paths of the entries matching the wildcards (* ?) of the name part,
// letter case ignored, sorted without regard to case; "." and ".." left out.
std::vector<std::u16string> FindFiles(const std::u16string& pattern);

// UTF-16LE text files: a byte-order mark when the file is new or empty, and
// "\n" written as CR LF. Files are created private (0600) and never through
// a symbolic link. Failures throw Kest::CFileException.
FILE* OpenTextFile(const std::u16string& path, bool append);
void WriteLines(FILE* file, const std::u16string& path, const std::vector<std::u16string>& lines);
void CreateTextFile(const std::u16string& path, const std::vector<std::u16string>& lines);
void AppendTextFile(const std::u16string& path, const std::vector<std::u16string>& lines);

}  // namespace KestFile

namespace Kest {

namespace Util {
// Starts a program from a Windows-style command line (split into an
// argument vector, never run through a shell). `startFolder` empty: the
// caller's; `environment` null: the caller's, else a "A=1\0B=2\0\0" block.
// "Hidden" has no meaning here and is ignored.
bool executeApplication(const std::u16string& commandLine, const std::u16string& startFolder = u"", bool wait = false,
                        bool hidden = false, const std::u16string* environment = nullptr);
}  // namespace Util

std::u16string GetSpecialFolder(int csidl, bool trailingBackslash);
std::u16string GetComputerName();
bool IsWindowsNT();
std::u16string GetErrorText(int error);
std::u16string GetLastErrorText();
std::u16string GetHardwareId();
// Opens the folder in the desktop's file manager.
bool ExploreFolder(void* owner, const std::u16string& folder);

}  // namespace Kest
