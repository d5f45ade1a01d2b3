// Files and folders: what each kind of entry reports and opens as, final
// paths through links, and the private files and folders logs are kept in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "testsupport/TestSupport.h"
#include "win/FileSystem.h"
#include "win/SystemInfo.h"

using namespace win;

namespace {

TEST(FileSystem, EachKindOfEntry) {
  testsupport::ScratchDir dir;
  testsupport::WriteText(dir / "file", "x");
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(symlink((dir / "folder").c_str(), (dir / "link").c_str()), 0);
  ASSERT_EQ(symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
  const struct {
    const char* name;
    bool exists, folder, regular, opens;
  } cases[] = {
      {"file", true, false, true, true},      {"folder", true, true, false, false},
      {"fifo", true, false, false, false},  // answered at once, not when a writer comes
      {"link", true, true, false, false},     {"dangling", false, false, false, false},
      {"missing", false, false, false, false},
  };
  for (const auto& c : cases) {
    const FileAttributes a = GetFileAttributes(dir / c.name);
    EXPECT_EQ(a.exists, c.exists) << c.name;
    EXPECT_EQ(a.folder, c.folder) << c.name;
    EXPECT_EQ(a.regular, c.regular) << c.name;
    EXPECT_EQ(OpensAsFile(dir / c.name, false), c.opens) << c.name;
  }
  EXPECT_EQ(GetFinalPathName(dir / "link/../file"), GetFinalPathName(dir.path()) + "/file");
  EXPECT_EQ(GetFinalPathName(dir / "dangling"), "");
  std::vector<std::string> found = FindFiles(dir.path(), "F*");  // letter case ignored
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"fifo", "file", "folder"}));
  EXPECT_FALSE(DeleteFile(dir / "folder"));  // files only
  EXPECT_TRUE(DeleteFile(dir / "file"));
  EXPECT_FALSE(GetFileAttributes(dir / "file").exists);
}

TEST(FileSystem, PrivateFilesAndFolders) {
  testsupport::ScratchDir dir;
  int error = 0;
  bool empty = false;
  FILE* f = OpenPrivateFile(dir / "log", false, &error, &empty);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(empty);
  std::fputs("text", f);
  std::fclose(f);
  struct stat st {};
  ASSERT_EQ(stat((dir / "log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  f = OpenPrivateFile(dir / "log", true, &error, &empty);
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(empty);
  std::fclose(f);

  // Never through a link, and never anything but a regular file.
  ASSERT_EQ(symlink((dir / "log").c_str(), (dir / "alias").c_str()), 0);
  EXPECT_EQ(OpenPrivateFile(dir / "alias", true, &error, &empty), nullptr);
  EXPECT_EQ(error, ELOOP);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  EXPECT_EQ(OpenPrivateFile(dir / "sub", true, &error, &empty), nullptr);
  EXPECT_EQ(error, EISDIR);
  // A pipe (read or not) or a device is no folder: it is named for what it is.
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  for (bool append : {false, true}) {
    error = 0;
    EXPECT_EQ(OpenPrivateFile(dir / "pipe", append, &error, &empty), nullptr);
    EXPECT_EQ(error, kErrorNotRegularFile);
  }
  const int reader = open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(OpenPrivateFile(dir / "pipe", true, &error, &empty), nullptr);
  EXPECT_EQ(error, kErrorNotRegularFile);
  close(reader);
  EXPECT_EQ(OpenPrivateFile("/dev/null", true, &error, &empty), nullptr);
  EXPECT_EQ(error, kErrorNotRegularFile);
  EXPECT_EQ(ErrorText(kErrorNotRegularFile), u"Not a regular file");
  EXPECT_EQ(ErrorText(EISDIR), u"Is a directory");

  // A folder open to others is closed to them; a link to a folder is refused.
  EXPECT_TRUE(MakeFolderPrivate(dir / "sub"));
  ASSERT_EQ(stat((dir / "sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(symlink((dir / "sub").c_str(), (dir / "sublink").c_str()), 0);
  EXPECT_FALSE(MakeFolderPrivate(dir / "sublink"));
  EXPECT_FALSE(MakeFolderPrivate(dir / "log"));
}

}  // namespace
