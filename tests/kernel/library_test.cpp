// Libraries: loading by bare name and by path, exports, load counts and the
// module file name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "temp_folder.h"
#include "windows.h"

namespace {

using ValueFn = int (*)();

// Resolves the link to the running program, so the result does not depend on the current folder.
// The tests below compare whole path strings with it, which needs this canonical form.
std::string ProgramFolder() { return std::filesystem::canonical("/proc/self/exe").parent_path().string(); }

TEST(Library, BareNameFindsTheLibraryNextToTheProgramIgnoringCase) {
  for (const char* name : {"VELMORTESTMOD", "velmortestmod", "VelmorTestMod.so", "VELMORTESTMOD.DLL"}) {
    // Each spelling, with or without an extension, has to reach the one file VelmorTestMod.so;
    // even "VELMORTESTMOD.DLL" ends there.
    HMODULE module = LoadLibraryA(name);
    ASSERT_NE(module, nullptr) << name;
    auto value = reinterpret_cast<ValueFn>(GetProcAddress(module, "TestModuleValue"));
    ASSERT_NE(value, nullptr) << name;
    EXPECT_EQ(value(), 42);
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(module, path, sizeof path);
    // The returned length leaves out the closing zero.
    EXPECT_EQ(length, std::strlen(path));
    EXPECT_EQ(std::string(path), ProgramFolder() + "/VelmorTestMod.so") << name;
    // Looking up a loaded module adds no load, so the single FreeLibrary below balances the
    // LoadLibraryA above.
    EXPECT_EQ(GetModuleHandleA("velmortestmod"), module);
    EXPECT_TRUE(FreeLibrary(module));
  }
}

TEST(Library, MissingLibrariesAndExportsAreReported) {
  // Clears the thread's last error so that the first check cannot pass on a value left by an
  // earlier call.
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("NOSUCHMODULE"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(LoadLibraryA("C:\\nowhere\\NOSUCHMODULE"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(GetModuleHandleA("NOSUCHMODULE"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  HMODULE module = LoadLibraryA("VelmorTestMod");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(GetProcAddress(module, "StateEntry"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  // The pointer value 1 is a number in disguise and must not be read as a string.
  EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(1)), nullptr);  // ordinal
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(module));
  // The first free dropped the only load, so the same handle value is now refused. This relies on
  // no other test leaving the library loaded.
  EXPECT_FALSE(FreeLibrary(module));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetProcAddress(module, "TestModuleValue"), nullptr);  // freed: refused, not dereferenced
}

TEST(Library, LoadsAreCountedUntilTheLastFree) {
  HMODULE a = LoadLibraryA("VelmorTestMod");
  HMODULE b = LoadLibraryA("VELMORTESTMOD");
  ASSERT_EQ(a, b);
  // The export is a variable, so the returned address is used as data and not called.
  auto* loads = reinterpret_cast<int*>(GetProcAddress(a, "g_testModuleLoads"));
  ASSERT_NE(loads, nullptr);
  *loads = 5;
  EXPECT_TRUE(FreeLibrary(a));
  // Reading 5 back shows that the first free neither unloaded the library nor reset its data; a
  // fresh load would have lost the value written above.
  EXPECT_EQ(*reinterpret_cast<int*>(GetProcAddress(b, "g_testModuleLoads")), 5);  // still loaded
  EXPECT_TRUE(FreeLibrary(b));
  EXPECT_EQ(GetModuleHandleA("VelmorTestMod"), nullptr);
}

TEST(Library, CurrentFolderIsSearchedAfterTheProgramFolder) {
  velmor::test::TempFolder folder;
  // The copy gets a name that the program folder does not hold, so only the search of the current
  // folder can find it.
  std::filesystem::copy_file(ProgramFolder() + "/VelmorTestMod.so", folder.path() + "/cwdonly.so");
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  HMODULE module = LoadLibraryA("CWDONLY");
  // Goes back before the load is checked: a failed ASSERT leaves the test at once and would
  // otherwise strand later tests in the temporary folder.
  ASSERT_EQ(chdir(previous), 0);
  ASSERT_NE(module, nullptr);
  char path[MAX_PATH];
  GetModuleFileNameA(module, path, sizeof path);
  EXPECT_EQ(std::string(path), folder.path() + "/cwdonly.so");
  FreeLibrary(module);
}

TEST(Library, PathWithFolderIsTranslated) {
  // The last part is in lower case and has no extension, so the file lookup must handle both even
  // when a folder is given.
  std::string name = ProgramFolder() + "/velmortestmod";
  for (char& c : name)
    if (c == '/') c = '\\';
  HMODULE module = LoadLibraryA(name.c_str());
  ASSERT_NE(module, nullptr);
  FreeLibrary(module);
}

TEST(ModuleFileName, ProgramPathAndTruncation) {
  std::string program = std::filesystem::canonical("/proc/self/exe").string();
  char buffer[4096];
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, sizeof buffer), program.size());
  EXPECT_EQ(std::string(buffer), program);
  EXPECT_EQ(GetModuleFileNameA(GetModuleHandleA(nullptr), buffer, sizeof buffer), program.size());

  struct Case {
    DWORD size;
    DWORD result;
    DWORD error;
  };
  const DWORD n = static_cast<DWORD>(program.size());
  // The size counts the closing zero. With size 5 the call returns 5, while the buffer holds 4
  // characters and the zero; with n + 1 it returns n and sets no error.
  const Case cases[] = {
      {n + 1, n, 0},                              // fits with its zero
      {n, n, ERROR_INSUFFICIENT_BUFFER},          // one short: truncated
      {5, 5, ERROR_INSUFFICIENT_BUFFER},
      {1, 1, ERROR_INSUFFICIENT_BUFFER},
  };
  for (const Case& c : cases) {
    // The filler makes an overrun visible: the byte at index c.size must still be 'x' after the
    // call.
    std::memset(buffer, 'x', sizeof buffer);
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, c.size), c.result) << c.size;
    EXPECT_EQ(GetLastError(), c.error) << c.size;
    EXPECT_EQ(std::string(buffer), program.substr(0, c.size - 1)) << c.size;
    EXPECT_EQ(buffer[c.size], 'x') << "wrote past nSize " << c.size;
  }
  // A handle that belongs to no module yields length 0.
  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(0x1234), buffer, sizeof buffer), 0u);
}

}  // namespace
