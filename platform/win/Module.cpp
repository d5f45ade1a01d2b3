// Module paths from /proc/self/exe and dladdr; libraries on dlopen.
#include "win/Module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "win/Unicode.h"

namespace win {

ModuleHandle ModuleHandle::Program() {
  std::vector<char> buf(256);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return ModuleHandle();
    if (static_cast<size_t>(n) < buf.size()) return ModuleHandle(std::string(buf.data(), static_cast<size_t>(n)));
    if (buf.size() > (1u << 20)) return ModuleHandle();
    buf.resize(buf.size() * 2);
  }
}

ModuleHandle ModuleHandle::Containing(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return ModuleHandle();
  // The main program is reported by the name it was started with.
  char* real = realpath(info.dli_fname, nullptr);
  if (!real) return ModuleHandle(info.dli_fname);
  ModuleHandle m{std::string(real)};
  free(real);
  return m;
}

std::u16string GetModuleFileName(const ModuleHandle& module) { return FromUtf8(module.path()); }

LibraryHandle LoadLibrary(const std::string& file) {
  // dlopen takes an empty name for the program itself; Windows loads nothing
  // for an empty or blank name.
  const char* name = file.c_str();
  if (name[strspn(name, " \t\n\v\f\r")] == '\0') return nullptr;
  return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* GetProcAddress(LibraryHandle library, const char* name) {
  if (!library || !name) return nullptr;
  dlerror();
  return dlsym(library, name);
}

void FreeLibrary(LibraryHandle library) {
  if (library) dlclose(library);
}

bool PinModule(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return false;
  // The reference taken here is never dropped, and RTLD_NODELETE keeps the
  // library even past a process-wide unload of its other references.
  return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

}  // namespace win
