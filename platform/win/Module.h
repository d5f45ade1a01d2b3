// Module handles: which file a program or a loaded library was loaded from.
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

}  // namespace win
