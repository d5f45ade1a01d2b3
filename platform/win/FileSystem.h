// Files and folders as the Windows file functions give them: attributes,
// opening tests, folder creation and search, deletion, the current folder,
// final paths, and private files and folders for logs in shared places.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace win {

// What GetFileAttributes tells of a path, links followed. `exists` is false
// (and errno says why) when nothing can be found there.
struct FileAttributes {
  bool exists = false;
  bool folder = false;
  bool regular = false;  // a plain file, not a device, pipe or socket
};
FileAttributes GetFileAttributes(const std::string& path);

// The path opens as a regular file, for reading or for writing, without
// waiting on a pipe or device and without becoming a controlling terminal.
bool OpensAsFile(const std::string& path, bool forWriting);

// The folder may be written to and searched by this process.
bool FolderWritable(const std::string& path);

// CreateDirectory: one folder, with `mode` as its access; false with errno
// set when it was not created (EEXIST when something is there already).
bool CreateDirectory(const std::string& path, unsigned mode);

// DeleteFile: removes a file (never a folder); false with errno set.
bool DeleteFile(const std::string& path);

// GetCurrentDirectory without a trailing "/"; empty when it cannot be had.
std::string GetCurrentDirectory();

// GetFinalPathName: the absolute path of what exists at `path`, with links,
// "." and ".." resolved; empty when nothing is there.
std::string GetFinalPathName(const std::string& path);

// FindFirstFile / FindNextFile: the names in `folder` ("" for the current
// one) that match the wildcards of `mask` (* ? and [...]) with letter case
// ignored, "." and ".." left out, in the folder's own order.
std::vector<std::string> FindFiles(const std::string& folder, const std::string& mask);

// Opens a file for writing (appending or truncating), created private (0600)
// when new, never through a symbolic link, and only when it is a regular
// file. Null with `error` set to an errno value (EISDIR for a folder,
// kErrorNotRegularFile of SystemInfo.h for a pipe, device or socket) when it
// cannot be had; `wasEmpty` tells whether it held nothing when opened.
FILE* OpenPrivateFile(const std::string& path, bool append, int* error, bool* wasEmpty);

// The folder is a real folder (not a link) owned by this user, and open to
// nobody else (others' access is taken away when it has any). False when it
// is not, or cannot be made so.
bool MakeFolderPrivate(const std::string& path);

}  // namespace win
