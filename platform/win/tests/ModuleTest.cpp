// Libraries loaded, searched, freed and pinned, checked against the loader's
// own view of what is mapped.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "win/Module.h"

using namespace win;

namespace {

bool Loaded(const char* path) {
  void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

TEST(Library, LoadFindFreeAndPin) {
  ASSERT_FALSE(Loaded(WIN_TEST_MODULE));
  // A bare name is searched on the loader's path, never in the current folder
  // (and once loaded, a library is found by its bare name: so this comes first).
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(WIN_TEST_MODULE).parent_path());
  EXPECT_EQ(LoadLibrary("libwintestmodule.so"), nullptr);
  std::filesystem::current_path(here);

  LibraryHandle lib = LoadLibrary(WIN_TEST_MODULE);
  ASSERT_NE(lib, nullptr);
  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(lib, "win_test_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetProcAddress(lib, "win_test_missing"), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "win_test_answer"), nullptr);
  // Its symbols stay out of the program's namespace.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "win_test_answer"), nullptr);
  EXPECT_TRUE(ModuleHandle::Containing(reinterpret_cast<void*>(answer)).path().ends_with("/libwintestmodule.so"));
  FreeLibrary(lib);
  EXPECT_FALSE(Loaded(WIN_TEST_MODULE));  // the last reference unloads it

  // A pinned library outlives its last free, and so does code running in it.
  lib = LoadLibrary(WIN_TEST_MODULE);
  ASSERT_NE(lib, nullptr);
  EXPECT_TRUE(PinModule(GetProcAddress(lib, "win_test_answer")));
  FreeLibrary(lib);
  EXPECT_TRUE(Loaded(WIN_TEST_MODULE));
  EXPECT_FALSE(PinModule(nullptr));
  FreeLibrary(nullptr);
}

TEST(Library, WhatCannotBeLoaded) {
  EXPECT_EQ(LoadLibrary("/nonexistent/libnothing.so"), nullptr);
  EXPECT_EQ(LoadLibrary(__FILE__), nullptr);  // not a library
  for (const char* blank : {"", "  ", "\t"}) EXPECT_EQ(LoadLibrary(blank), nullptr) << '"' << blank << '"';
}

}  // namespace
