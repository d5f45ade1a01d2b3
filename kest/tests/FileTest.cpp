// File and path helpers, UTF-16 text files and program start.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "KestTest.h"
#include "kest/Exceptions.h"
#include "kest/File.h"

using namespace kesttest;

namespace {

// Runs the file helpers against real files in scratch folders and compares exact strings, bytes
// and messages. The path functions are checked as text work, the folder and mask functions against
// entries made just before, and the text files byte by byte. Program start is judged by the files
// that the started programs leave behind. These tests use no fixture, so each one makes what it
// needs and does without the private registry and message box of the other tests.
TEST(PathParts, SplitAsTheRunTimeSplits) {
  // The folder keeps its final slash, and the title ends before the last dot of the name: "a.b.c"
  // gives "a.b". In ".bashrc" that dot comes first, so the title is empty. A dot in a folder name,
  // as in "p.d", does not count.
  struct Case {
    std::u16string path, folder, name, title;
  } cases[] = {
      {u"/opt/p/Welcome.exe", u"/opt/p/", u"Welcome.exe", u"Welcome"},
      {u"Welcome.exe", u"", u"Welcome.exe", u"Welcome"},
      {u"/opt/p/a.b.c", u"/opt/p/", u"a.b.c", u"a.b"},
      {u"/home/u/.bashrc", u"/home/u/", u".bashrc", u""},
      {u"/opt/p/", u"/opt/p/", u"", u""},
      {u"/opt/p.d/welcome", u"/opt/p.d/", u"welcome", u"welcome"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KestFile::GetFolder(c.path), c.folder) << N(c.path);
    EXPECT_EQ(KestFile::GetFileName(c.path), c.name) << N(c.path);
    EXPECT_EQ(KestFile::GetFileTitle(c.path), c.title) << N(c.path);
    EXPECT_EQ(KestFile::GetDriveLetter(c.path), 0);
  }
  // The second argument is an ending to take off the name.
  EXPECT_EQ(KestFile::GetFileName(u"/a/b.txt", u".txt"), u"b");
  EXPECT_EQ(KestFile::EnsureTrailingBackslash(u"/a"), u"/a/");
  EXPECT_EQ(KestFile::EnsureTrailingBackslash(u"/a/"), u"/a/");
  // Two ".." steps climb from /a/b to the root and the third stays there, then "." drops out. The
  // final slash is kept.
  EXPECT_EQ(KestFile::GetFullPath(u"/a/b/../../../c/./d/"), u"/c/d/");
  EXPECT_EQ(KestFile::GetFullPath(u"/opt/Components/../"), u"/opt/");
  // A relative path is completed with the current folder, which the shell's pwd reports.
  EXPECT_EQ(KestFile::GetFullPath(u"x/y"), U(testsupport::Run("pwd | tr -d '\\n'")) + u"/x/y");
  EXPECT_TRUE(KestFile::StartsWithNoCase(u"Components/", u"COMP"));
}

TEST(Folders, TestsAndCreation) {
  ScratchDir dir;
  const std::u16string root = U(dir.path());
  EXPECT_TRUE(KestFile::RecursiveCreateDirectory(root + u"/a/b/c/"));
  EXPECT_TRUE(KestFile::FolderExists(root + u"/a/b/c"));
  EXPECT_FALSE(KestFile::RecursiveCreateDirectory(u""));
  // A relative path is refused when its first folder does not exist.
  EXPECT_FALSE(KestFile::RecursiveCreateDirectory(u"missing-relative/child"));
  testsupport::WriteText(dir / "file", "x");
  // A plain file in the middle of the path blocks the creation below it.
  EXPECT_FALSE(KestFile::RecursiveCreateDirectory(root + u"/file/sub"));
  EXPECT_TRUE(KestFile::FileExists(root + u"/file"));
  EXPECT_TRUE(KestFile::CanOpenForWriting(root + u"/file"));
  EXPECT_FALSE(KestFile::FileExists(root + u"/a"));
  EXPECT_FALSE(KestFile::CanOpenForWriting(root + u"/a"));
  EXPECT_FALSE(KestFile::FileExists(root + u"/missing"));
  EXPECT_TRUE(KestFile::FolderWritable(root + u"/a"));
  EXPECT_FALSE(KestFile::FolderWritable(root + u"/file"));
  EXPECT_FALSE(KestFile::FolderWritable(root + u"/missing"));
  EXPECT_EQ(KestFile::GetLongPathName(root + u"/file"), root + u"/file");
  // A missing path gives an empty result, while the short name below comes back unchanged although
  // nothing of that name was made.
  EXPECT_EQ(KestFile::GetLongPathName(root + u"/missing"), u"");
  EXPECT_EQ(KestFile::getShortPathName(u"/a b/c"), u"/a b/c");

  for (const char* f : {"b.IVX", "a.ivx", "C.ivx", "x.txt"}) testsupport::WriteText(dir / f, "");
  // The mask ignores case, so "b.IVX" matches, and so does the sorting: plain character order
  // would put "C.ivx" first.
  EXPECT_EQ(KestFile::FindFiles(root + u"/*.ivx"),
            (std::vector<std::u16string>{root + u"/a.ivx", root + u"/b.IVX", root + u"/C.ivx"}));
  EXPECT_TRUE(KestFile::FindFiles(root + u"/missing/*").empty());
  // Brackets in a mask are letters, as Windows masks know only * and ?.
  for (const char* f : {"r[1].ivx", "r1.ivx", "r[2].ivx"}) testsupport::WriteText(dir / f, "");
  // Read as a character set, "[1]" would match "r1.ivx" and miss the file that is really called
  // "r[1].ivx".
  EXPECT_EQ(KestFile::FindFiles(root + u"/r[1].ivx"), (std::vector<std::u16string>{root + u"/r[1].ivx"}));
  EXPECT_EQ(KestFile::FindFiles(root + u"/r[?].*"),
            (std::vector<std::u16string>{root + u"/r[1].ivx", root + u"/r[2].ivx"}));
}

TEST(TextFiles, Utf16WithByteOrderMarkAndCrLf) {
  ScratchDir dir;
  const std::u16string path = U(dir / "t.txt");
  KestFile::CreateTextFile(path, {});
  // An empty list still makes the file, holding the byte order mark alone.
  EXPECT_EQ(ReadFile(dir / "t.txt"), (std::vector<uint8_t>{0xFF, 0xFE}));
  KestFile::CreateTextFile(path, {u"ab"});
  EXPECT_EQ(ReadFile(dir / "t.txt"), (std::vector<uint8_t>{0xFF, 0xFE, 'a', 0, 'b', 0, '\r', 0, '\n', 0}));
  // U+1F600 lies beyond 16 bits and becomes the pair D83D DE00, stored low byte first as 3D D8 00
  // DE. The line feed inside "x\ny" turns into a full line end, and no second mark is written.
  KestFile::AppendTextFile(path, {u"\U0001F600", u"x\ny"});
  EXPECT_EQ(ReadFile(dir / "t.txt"),
            (std::vector<uint8_t>{0xFF, 0xFE, 'a', 0, 'b', 0, '\r', 0, '\n', 0, 0x3D, 0xD8, 0x00, 0xDE, '\r', 0, '\n', 0,
                                  'x', 0, '\r', 0, '\n', 0, 'y', 0, '\r', 0, '\n', 0}));
  // Appending to an empty file marks it first.
  testsupport::WriteText(dir / "empty.txt", "");
  KestFile::AppendTextFile(U(dir / "empty.txt"), {u"z"});
  EXPECT_EQ(ReadFile(dir / "empty.txt"), (std::vector<uint8_t>{0xFF, 0xFE, 'z', 0, '\r', 0, '\n', 0}));
  EXPECT_NE(testsupport::Run("file -b '" + (dir / "t.txt") + "'").find("UTF-16, little-endian"), std::string::npos);

  // Failures throw the file exception with the path; links are not followed.
  EXPECT_THROW(KestFile::CreateTextFile(U(dir / "missing/t.txt"), {u"x"}), Kest::CFileException);
  ASSERT_EQ(symlink((dir / "t.txt").c_str(), (dir / "link.txt").c_str()), 0);
  try {
    KestFile::AppendTextFile(U(dir / "link.txt"), {u"x"});
    // Reached only if the write did not throw.
    ADD_FAILURE() << "wrote through a link";
  } catch (const Kest::CFileException& e) {
    EXPECT_EQ(e.fileName(), U(dir / "link.txt"));
    // ELOOP is what open reports when it is told not to follow a link and finds one.
    EXPECT_EQ(e.error(), ELOOP);
  }
  // A named pipe or a device in a text file's place is refused at once, read
  // or not, and the message says what it is.
  ASSERT_EQ(mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
  // Turns the outcome into a text: the exception's message, or "written" if nothing was thrown.
  // Other exception types pass through and fail the test.
  auto refusal = [](const std::function<void()>& write) {
    try {
      write();
    } catch (const Kest::CFileException& e) {
      return win::ToUtf8(e.message());
    }
    return std::string("written");
  };
  const std::string pipe = dir / "pipe.txt";
  // Nobody reads the pipe yet. An ordinary open for writing would wait here for a reader and hang
  // the test.
  EXPECT_EQ(refusal([&] { KestFile::CreateTextFile(U(pipe), {u"x"}); }), "Not a regular file: " + pipe);
  // Opening without blocking succeeds though there is no writer. Now the pipe has a reader, so an
  // open for writing would go through and only the file type can cause the refusal.
  const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(refusal([&] { KestFile::AppendTextFile(U(pipe), {u"x"}); }), "Not a regular file: " + pipe);
  close(reader);
  EXPECT_EQ(refusal([&] { KestFile::AppendTextFile(u"/dev/null", {u"x"}); }), "Not a regular file: /dev/null");
  EXPECT_EQ(refusal([&] { KestFile::CreateTextFile(U(dir.path()), {u"x"}); }), "Is a directory: " + dir.path());
}

TEST(ExecuteApplication, StartsWithoutAShell) {
  ScratchDir dir;
  mkdir((dir / "my dir").c_str(), 0700);
  // The script creates the file named by its first argument, relative to the folder it is started
  // in.
  testsupport::WriteText(dir / "my dir/tool", "#!/bin/sh\ntouch \"$1\"\n");
  chmod((dir / "my dir/tool").c_str(), 0700);
  const std::u16string start = U(dir.path());
  // A quoted program path with a blank starts, its argument lands in the start folder.
  EXPECT_TRUE(Kest::Util::executeApplication(u"\"" + U(dir / "my dir/tool") + u"\" made", start, true));
  // The file is looked for right away, so the call must not return before the script has ended.
  EXPECT_EQ(access((dir / "made").c_str(), F_OK), 0);
  // The opening quote has no partner, so the command is refused.
  EXPECT_FALSE(Kest::Util::executeApplication(u"\"" + U(dir / "my dir/tool") + u" unclosed", start, true));
  EXPECT_FALSE(Kest::Util::executeApplication(U(dir / "missing") + u" x", start, true));
  // Each entry ends with a null and one more ends the block. The length is given because a plain
  // literal would stop after "A=1"; 10 includes the literal's own closing null.
  const std::u16string env(u"A=1\0B=2\0\0", 10);
  // /proc/self is the cp process itself, so it copies the environment it was started with.
  EXPECT_TRUE(Kest::Util::executeApplication(u"cp /proc/self/environ env.out", start, true, false, &env));
  const auto copied = ReadFile(dir / "env.out");
  // Just the two entries, 8 bytes with their nulls: nothing is inherited from the test process.
  EXPECT_EQ(std::string(copied.begin(), copied.end()), std::string("A=1\0B=2\0", 8));
}

TEST(SystemFacts, NamesAndTexts) {
  EXPECT_EQ(N(Kest::GetComputerName()) + "\n", testsupport::Run("hostname"));
  EXPECT_EQ(Kest::GetErrorText(ENOENT), u"No such file or directory");
  EXPECT_TRUE(Kest::IsWindowsNT());
  setenv("WINFOLDER_PERSONAL", "/x/docs", 1);
  // The variable stands in for the folder, and the flag decides whether a slash is added.
  EXPECT_EQ(Kest::GetSpecialFolder(0x05, true), u"/x/docs/");
  EXPECT_EQ(Kest::GetSpecialFolder(0x05, false), u"/x/docs");
  unsetenv("WINFOLDER_PERSONAL");
  EXPECT_EQ(Kest::GetSpecialFolder(0x7777, true), u"");
  const std::string vendor = testsupport::Run("awk -F': *' '/^vendor_id/{print $2; exit}' /proc/cpuinfo");
  const std::u16string id = Kest::GetHardwareId();
  // The id may be empty, and then there is nothing to compare. Otherwise the processor vendor has
  // to stand between two commas.
  if (!id.empty()) {
    EXPECT_NE(N(id).find(", " + vendor.substr(0, vendor.find('\n')) + ", "), std::string::npos) << N(id);
  }
}

TEST(Exceptions, DescriptionsAndBuffers) {
  const Kest::CGenericException e(u"Cannot open", u"x.log");
  EXPECT_EQ(e.message(), u"Error : Cannot open (x.log).");
  // With no detail the brackets vanish, but the full stop stays.
  EXPECT_EQ(Kest::CGenericException(u"Unable to retrieve net statistics", u"").message(),
            u"Error : Unable to retrieve net statistics.");
  char16_t small[8];
  unsigned help = 9;
  EXPECT_TRUE(e.GetErrorMessage(small, 8, &help));
  EXPECT_EQ(std::u16string(small), u"Error :");
  EXPECT_EQ(help, 0u);
}

}  // namespace
