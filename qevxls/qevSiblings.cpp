// loadFromHttp and loadFromZip: the sibling library beside the Xtra's own
// file is loaded by name, its version text checked, and the workbook read
// from the stream its load function hands back.
#include "qevxls/scriptXLS.h"

#include "qevxls/dataXLS.h"
#include "qevxls/qevVersion.h"
#include "siblings/QevSibling.h"

#include "platform/ui/MessageBox.h"
#include "platform/vcl/Streams.h"
#include "platform/win/CodePage.h"
#include "platform/win/FileSystem.h"
#include "platform/win/Module.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

namespace qev {

namespace {

// Loads a workbook through one of two optional libraries kept in the directory of the module that
// holds this code. LoadFromSibling looks for the file, opens it, checks its version text, and only
// then calls its load function and passes the returned bytes through a memory stream to the
// workbook. During an HTTP load, progress comes back through the static OnHttpProgress, which
// finds its object in the shared sHttpInstance. Exceptions end in the last-error text, while a
// missing or refused library is reported in an Info box.
constexpr unsigned MB_SYSTEMMODAL = 0x1000;

// Outside authoring mode the text is dropped, and the script sees only the false result.
void Info(const std::string& text) {
  if (dx::IsAuthoringMode()) ui::MessageBox(text, "Info", ui::MB_OK | MB_SYSTEMMODAL);
}

// The cut keeps the slash: a module at /a/b.so gives "/a/" plus the file. A path without a slash
// gives the bare file name.
std::string LibraryPath(const char* file) {
  std::string dir = OwnModulePath();
  const size_t slash = dir.find_last_of('/');
  dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
  return dir + file;
}

// Releases the library when the scope ends, also when an exception leaves it, so nothing the
// library owns may be used after that.
struct Library {
  win::LibraryHandle handle = nullptr;
  ~Library() { win::FreeLibrary(handle); }
  template <class F>
  F Find(const char* name) const {
    // The cast is unchecked: F must match the exported function's real signature. A name that is
    // not exported gives null, which callers test before calling.
    return reinterpret_cast<F>(win::GetProcAddress(handle, name));
  }
};

// Takes ownership of text and releases it with std::free, so the comparison has to come first.
// Null is refused, and the match is exact: "1.1" passes, "1.10" does not.
bool VersionAccepted(QevBSTR text) {
  const bool ok = text && std::u16string_view(text) == u"1.1";
  std::free(text);
  return ok;
}

}  // namespace

// The library gets a plain function pointer with no object attached, hence the static method and
// the shared instance pointer.
void Txls::OnHttpProgress(int32_t value) {
  Txls* self = sHttpInstance;
  if (!self) return;
  auto args = self->NewArgList();
  args->AddInteger(value);
  self->CallHandler(self->NewSymbolManager()->SymbolOf("onDataHttp"), args);
}

void Txls::LoadFromSibling(bool http, dx::IDXArgList& args, dx::IDXValue& result) {
  result.SetBoolean(false);
  const std::string a1 = args.Item(1)->AsString();
  const std::string a2 = args.Item(2)->AsString();
  const std::string a3 = args.Item(3)->AsString();
  const char* name = http ? "qevHttp" : "qevZip";
  FLastError.clear();
  // Stays false when the library does not open, lacks its version function or reports another
  // version; all three lead to the same message at the end.
  bool versionOk = false;
  bool present = true;
  try {
    const std::string path = LibraryPath(http ? "qevHttp.so" : "qevZip.so");
    if (!win::GetFileAttributes(path).exists) {
      present = false;
      Info(std::string("This function cannot be used as the library ") + name + ".so is not present.");
    } else {
      // Set before the load, so that progress calls arriving during it find this object; a later
      // HTTP load by another instance takes the pointer over.
      if (http) sHttpInstance = this;
      auto memory = std::make_unique<vcl::TMemoryStream>();
      Library lib;
      lib.handle = win::LoadLibrary(path);
      if (lib.handle) {
        QevBSTR version = nullptr;
        if (http) {
          if (auto get = lib.Find<QevGetVersionHttp>("getVersionHttp")) {
            get(&version);
            versionOk = VersionAccepted(version);
          }
        } else if (auto get = lib.Find<QevGetVersionZip>("getVersionZip")) {
          get(&version);
          versionOk = VersionAccepted(version);
        }
        if (versionOk) {
          const QevStream* stream = nullptr;
          // Tells a library without the load function, which leaves the result false and raises
          // nothing, from one whose load function returned null, which raises an error.
          bool called = false;
          if (http) {
            if (auto init = lib.Find<QevInitHttp>("initHttp")) init(&Txls::OnHttpProgress);
            if (auto load = lib.Find<QevLoadHttp>("loadHttp")) {
              called = true;
              stream = load(win::MultiByteToWide(a1).c_str());
            }
          } else if (auto load = lib.Find<QevLoadZip>("loadZip")) {
            called = true;
            stream = load(win::MultiByteToWide(a1).c_str(), win::MultiByteToWide(a2).c_str(),
                          win::MultiByteToWide(a3).c_str());
          }
          if (called) {
            if (!stream || (!stream->Data && stream->Size != 0))
              throw vcl::Exception(std::string("The library ") + name + ".so returned no data");
            // A larger size would turn negative in the signed conversion below.
            if (stream->Size > uint64_t(INT64_MAX)) throw vcl::EReadError("Stream read error");
            memory->Write(stream->Data, int64_t(stream->Size));
            // Writing leaves the position at the end; the workbook has to read from the first
            // byte.
            memory->SetPosition(0);
            FDataModule->xls.LoadFromStream(memory.get());
            result.SetBoolean(true);
          }
        }
      }
    }
  } catch (const std::exception& e) {
    Fail(e);
  }
  if (present && !versionOk) Info(std::string("You have used a bad version of the library ") + name + ".so.");
}

}  // namespace qev
