// Modules: which file a program or a loaded library was loaded from, and
// libraries loaded, searched for symbols and freed at run time.
#pragma once
#include <string>

namespace win {

// Stands for HMODULE: a module is known by its file. An empty path is "none".
class ModuleHandle {
 public:
  ModuleHandle() = default;
  explicit ModuleHandle(std::string path) : path_(std::move(path)) {}

  // The running program (/proc/self/exe).
  static ModuleHandle Program();
  // The program or shared library that holds `address` (dladdr).
  static ModuleHandle Containing(const void* address);

  const std::string& path() const { return path_; }
  bool empty() const { return path_.empty(); }
  bool operator==(const ModuleHandle& o) const { return path_ == o.path_; }

 private:
  std::string path_;
};

// The module's file path in UTF-16 ("" for none), without length limit.
std::u16string GetModuleFileName(const ModuleHandle& module);

// Stands for the HMODULE that LoadLibrary returns: one reference to a loaded
// library, null for none.
using LibraryHandle = void*;

// Loads a library by path, or by bare name from the loader's search path
// (never from the current folder). All its symbols are bound at once, and
// they stay out of the program's namespace, so two libraries may export the
// same names. Null when it cannot be loaded, and for an empty or blank name.
LibraryHandle LoadLibrary(const std::string& file);
// The address of an exported symbol, or null.
void* GetProcAddress(LibraryHandle library, const char* name);
// Drops one reference; the library is unloaded with its last one.
void FreeLibrary(LibraryHandle library);
// Keeps the already loaded library that holds `address` loaded until the
// process ends, whatever is freed later (GetModuleHandleEx with the pin
// flag). False when no library holds the address.
bool PinModule(const void* address);

}  // namespace win
