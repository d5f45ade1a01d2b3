// The crash dumper: names the dump, finds the sender and prepares the
// question at construction, so that the filter itself only writes, starts
// and waits.
#include "kest/MiniDumper.h"

#include <cstdlib>
#include <memory>

#include "kest/Diagnostics.h"
#include "kest/File.h"
#include "kest/Format.h"
#include "kest/PathLocator.h"
#include "kest/VersionBlock.h"
#include "ui/MessageBox.h"
#include "win/Unicode.h"

namespace Kest {

std::u16string CMiniDumper::m_sExecutable;
std::u16string CMiniDumper::m_sModuleTitle;
std::u16string CMiniDumper::m_sDumpPath;
std::u16string CMiniDumper::m_sDumpPost;

std::u16string crashQuestionText(const std::u16string& moduleTitle, const std::u16string& dumpPath) {
  return Format(u"An error occurred in \"%s\"\nand a diagnostic file has been saved to\n\"%s\"\n\n"
                u"Would you like to open the Corvex diagnostic folder?",
                moduleTitle, dumpPath);
}

namespace {

// What the filter works with, all made before any crash.
struct Prepared {
  win::MiniDumpWriter writer;
  win::PreparedFile dump;
  std::string sender;
  win::PreparedCommand senderCommand;  // the sender, the dump path
  win::PreparedCommand box;            // the question, when the program shows windows
  std::string question;                // the question for standard error otherwise
  win::PreparedCommand opener;         // opens the diagnostics folder
  std::unique_ptr<win::ExceptionFilterInstallation> filter;
};

Prepared* g_prepared = nullptr;

// The program's path when PATH holds it, else empty.
std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  const std::string list(path);
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string folder = list.substr(start, end - start);
    if (!folder.empty() && KestFile::FileExists(win::FromUtf8(folder + "/" + name))) return folder + "/" + name;
    start = end + 1;
  }
  return {};
}

}  // namespace

CMiniDumper::CMiniDumper() {
  KEST_ASSERT(m_sExecutable.empty());
  KEST_ASSERT(m_sDumpPath.empty());
  KEST_ASSERT(m_sDumpPost.empty());
  if (g_prepared) return;
  m_bFilled = true;
  const std::u16string module = getPathLocation(LOCATION_FILE_MODULE);
  m_sExecutable = KestFile::GetLongPathName(module);
  if (m_sExecutable.empty()) m_sExecutable = module;
  m_sModuleTitle = KestFile::GetFileTitle(m_sExecutable);

  std::u16string version = u"UnknownVersion";
  {
    CVersionBlockDynamic block(m_sExecutable);
    const std::vector<uint16_t> v = block.isValid() ? block.getFileVersion() : std::vector<uint16_t>();
    const bool bValid = v.size() == 4;
    KEST_ASSERT(bValid && "Invalid version number");
    if (bValid) version = Format(u"%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
  }
  // Without a temporary folder there is no place for a dump.
  const std::u16string folder = getPathLocation(LOCATION_DIR_TEMP).empty() ? u"" : getDiagnosticsFolder();
  const std::u16string fileName = version + u"_" + m_sModuleTitle + u".dmp";
  m_sDumpPath = folder.empty() ? u"" : folder + fileName;

  const std::u16string local = KestFile::GetLongPathName(getPathLocation(LOCATION_DIR_PROGRAM) + u"DumpPost.exe");
  m_sDumpPost = !local.empty() && KestFile::FileExists(local)
                    ? local
                    : getPathLocation(LOCATION_DIR_COMMONFILESCORVEX) + u"DumpPost.exe";

  auto prepared = std::make_unique<Prepared>();
  if (!prepared->writer.ready() || folder.empty()) return;
  prepared->dump = win::PreparedFile(win::ToUtf8(folder), win::ToUtf8(fileName));
  prepared->sender = win::ToUtf8(m_sDumpPost);
  // The dump path goes to the sender as its own argument: no command line
  // is split, so blanks and quotes in either path change nothing.
  prepared->senderCommand = win::PreparedCommand({prepared->sender, win::ToUtf8(m_sDumpPath)});
  const std::string caption = win::ToUtf8(m_sModuleTitle), text = win::ToUtf8(crashQuestionText(m_sModuleTitle, m_sDumpPath));
  // A program that shows windows asks in a box of its own process: nothing
  // of the toolkit may run inside the crashed one.
  const std::vector<std::string> box = ui::QuestionBoxCommand(text, caption);
  if (!box.empty()) prepared->box = win::PreparedCommand(box);
  prepared->question = caption + ": " + text + "\n";
  const std::string opener = FindInPath("xdg-open");
  if (!opener.empty()) prepared->opener = win::PreparedCommand({opener, win::ToUtf8(folder)});

  g_prepared = prepared.get();
  prepared->filter = std::make_unique<win::ExceptionFilterInstallation>(&CMiniDumper::unhandledExceptionFilter);
  if (!prepared->filter->installed()) {
    g_prepared = nullptr;
    return;
  }
  prepared.release();
  m_bOwner = true;
}

CMiniDumper::~CMiniDumper() {
  if (m_bOwner && g_prepared) {
    // The previous handlers come back before the prepared state goes.
    g_prepared->filter.reset();
    delete g_prepared;
    g_prepared = nullptr;
  }
  if (!m_bFilled) return;
  m_sExecutable.clear();
  m_sModuleTitle.clear();
  m_sDumpPath.clear();
  m_sDumpPost.clear();
}

bool CMiniDumper::isInstalled() const { return m_bOwner; }

// Runs inside the signal handler: no allocation, no formatting, no
// assertion (its message box and stack walk are not safe there).
int CMiniDumper::unhandledExceptionFilter(const win::EXCEPTION_POINTERS& exception) {
  if (!writeDump(exception)) return win::EXCEPTION_CONTINUE_SEARCH;
  if (startDumpPost()) return win::EXCEPTION_EXECUTE_HANDLER;
  showExplorer();
  return win::EXCEPTION_EXECUTE_HANDLER;
}

bool CMiniDumper::writeDump(const win::EXCEPTION_POINTERS& exception) {
  const Prepared* p = g_prepared;
  if (!p || p->dump.empty()) return false;
  const int fd = p->dump.Create();
  if (fd < 0) return false;
  const bool written = p->writer.Write(fd, exception);
  return win::CloseFile(fd) && written;
}

bool CMiniDumper::startDumpPost() {
  const Prepared* p = g_prepared;
  if (!p || !win::IsRegularFile(p->sender.c_str())) return false;
  // A sender that is there but does not start shows nothing to the user:
  // then the question is asked after all.
  return p->senderCommand.Start() > 0;
}

bool CMiniDumper::showExplorer() {
  const Prepared* p = g_prepared;
  if (!p) return false;
  // 0 Yes, 1 No; anything else: nobody could be asked (no desktop, or the
  // box would not start), so the question goes to standard error and the
  // folder stays shut.
  const int answer = p->box.empty() ? -1 : p->box.Run();
  if (answer != 0 && answer != 1) win::WriteStandardError(p->question);
  const bool yes = answer == 0;
  if (!yes) return true;
  return p->dump.CreateFolder() && !p->opener.empty() && p->opener.Run() == 0;
}

}  // namespace Kest
