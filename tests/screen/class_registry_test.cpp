// The window class registry: full names, one entry per name and owner, the
// system classes, the table's limits and the window lists.
#include "class_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "windows.h"

namespace {

// Checks the table of window classes, in which an entry is found by its owner module and short
// name and is registered with the system under a full name made from both. Most tests go through
// Register on a registry of their own and then ask the system whether it knows the class. The name
// building and the window lists are static functions, so they are tested directly, the lists on a
// zeroed ClassEntry with made-up handles.
LRESULT CALLBACK NullProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The path of the running program, which starts the full name of a class registered without an
// owner module.
std::string ProgramPath() {
  char path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
  return std::string(path, n);
}

// Registers with fixed settings, so that only the short name and the owner vary between calls. A
// null owner stands for the program itself.
ClassEntry* Register(ClassRegistry& registry, const char* shortName, HMODULE owner = nullptr) {
  return registry.RegisterWindowClass(0x23, &NullProc, 0, sizeof(LONG_PTR), GetModuleHandleA(nullptr), nullptr,
                                      nullptr, nullptr, nullptr, shortName, nullptr, owner);
}

// Asks the system and not the registry, which shows whether a recorded entry was really
// registered. The call needs cbSize filled in beforehand.
bool RegisteredWithSystem(const char* fullName) {
  WNDCLASSEXA wc;
  std::memset(&wc, 0, sizeof(wc));
  wc.cbSize = sizeof(wc);
  return GetClassInfoExA(GetModuleHandleA(nullptr), fullName, &wc) != FALSE;
}

// Obj and Wnd turn small numbers into pointers that serve only as marks to compare and must never
// be followed. Obj(0) is the null object.
WindowObject* Obj(uintptr_t n) { return reinterpret_cast<WindowObject*>(n); }
HWND Wnd(uintptr_t n) { return reinterpret_cast<HWND>(n); }

TEST(ClassRegistryTest, FullNameIsTheOwnerPathFollowedByTheShortName) {
  auto registry = std::make_unique<ClassRegistry>();
  ClassEntry* entry = Register(*registry, "RegistryTestMain");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(std::string(entry->fullName), ProgramPath() + "RegistryTestMain");
  EXPECT_EQ(entry->style, 0x23u);
  EXPECT_EQ(entry->windowProc, &NullProc);
  EXPECT_EQ(entry->windowCount, 0u);
  EXPECT_EQ(registry->GetCount(), 1u);
  EXPECT_EQ(registry->GetEntry(0), entry);
  // An index at or past the count gives null.
  EXPECT_EQ(registry->GetEntry(1), nullptr);
  WNDCLASSEXA wc;
  std::memset(&wc, 0, sizeof(wc));
  wc.cbSize = sizeof(wc);
  ASSERT_TRUE(GetClassInfoExA(GetModuleHandleA(nullptr), entry->fullName, &wc));
  EXPECT_EQ(wc.style, 0x23u);
  EXPECT_EQ(wc.lpfnWndProc, &NullProc);
  EXPECT_EQ(wc.cbWndExtra, static_cast<int>(sizeof(LONG_PTR)));
}

// A repeated request returns the entry made the first time and adds nothing to the table.
TEST(ClassRegistryTest, SameNameAndOwnerGivesTheSameEntry) {
  auto registry = std::make_unique<ClassRegistry>();
  ClassEntry* first = Register(*registry, "RegistryTestTwice");
  ClassEntry* second = Register(*registry, "RegistryTestTwice");
  EXPECT_EQ(first, second);
  EXPECT_EQ(registry->GetCount(), 1u);
  // Another short name is another entry; the comparison is case-sensitive.
  EXPECT_NE(Register(*registry, "registrytesttwice"), first);
  EXPECT_EQ(registry->GetCount(), 2u);
}

// The short name is the same both times, so only the owner's path keeps the two full names, and
// with them the two system classes, apart.
TEST(ClassRegistryTest, AnotherOwnerModuleGetsItsOwnEntryAndClass) {
  HMODULE other = LoadLibraryA("screen_owner_module");
  ASSERT_NE(other, nullptr);
  char otherPath[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameA(other, otherPath, sizeof(otherPath)), 0u);
  auto registry = std::make_unique<ClassRegistry>();
  ClassEntry* mine = Register(*registry, "RegistryTestShared");
  ClassEntry* theirs = Register(*registry, "RegistryTestShared", other);
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(theirs, nullptr);
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(registry->GetCount(), 2u);
  EXPECT_EQ(theirs->ownerModule, other);
  EXPECT_EQ(std::string(theirs->fullName), std::string(otherPath) + "RegistryTestShared");
  EXPECT_STRNE(mine->fullName, theirs->fullName);
  EXPECT_TRUE(RegisteredWithSystem(theirs->fullName));
  EXPECT_EQ(Register(*registry, "RegistryTestShared", other), theirs);
  // Given back last, because the checks before it still use the module's handle.
  FreeLibrary(other);
}

// The five names belong to classes the system already provides. An entry is still made, but its
// full name stays unknown to the system. A fresh registry for each name keeps the count at 1.
TEST(ClassRegistryTest, SystemClassNamesAreRecordedButNotRegistered) {
  for (const char* name : {"BUTTON", "COMBOBOX", "LISTBOX", "SCROLLBAR", "EDIT"}) {
    auto registry = std::make_unique<ClassRegistry>();
    ClassEntry* entry = Register(*registry, name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(registry->GetCount(), 1u) << name;
    EXPECT_EQ(std::string(entry->fullName), ProgramPath() + name);
    EXPECT_FALSE(RegisteredWithSystem(entry->fullName)) << name;
  }
}

// A name that does not fit whole beside the owner's path keeps the short name
// whole after a mark of the path and its tail (a deep install folder still
// gets its windows); a short name that cannot go whole is refused.
TEST(ClassRegistryTest, ANameTooLongBesideThePathKeepsTheShortNameWhole) {
  auto registry = std::make_unique<ClassRegistry>();
  // The space left for a short name after the path and the terminating zero. A name of exactly
  // this length goes in unchanged, and one character more forces the marked form.
  const size_t room = ClassEntry::kFullNameSize - 1 - ProgramPath().size();
  const std::string fits(room, 'a');
  ClassEntry* whole = Register(*registry, fits.c_str());
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(std::string(whole->fullName), ProgramPath() + fits);

  const std::string longer(room + 1, 'b');
  ClassEntry* marked = Register(*registry, longer.c_str());
  ASSERT_NE(marked, nullptr);
  const std::string name = marked->fullName;
  // A marked name uses the buffer to the full, because the path's tail takes whatever room is
  // left.
  ASSERT_EQ(name.size(), ClassEntry::kFullNameSize - 1);
  EXPECT_EQ(name[0], '~');
  EXPECT_EQ(name.substr(name.size() - longer.size()), longer);
  const std::string path = ProgramPath();
  // The mark takes the first 9 characters, beginning with the tilde. What lies between it and the
  // short name must be the end of the owner's path.
  const std::string tail = name.substr(9, name.size() - 9 - longer.size());
  EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
  EXPECT_TRUE(RegisteredWithSystem(marked->fullName));
  EXPECT_EQ(Register(*registry, longer.c_str()), marked) << "found again under the same name";

  // 9 + 118 = 127 characters is the most that fits, so 119 is refused. Neither this nor the null
  // name adds an entry, as the count of 2 shows.
  EXPECT_EQ(Register(*registry, std::string(119, 'c').c_str()), nullptr);
  EXPECT_EQ(Register(*registry, nullptr), nullptr);
  EXPECT_EQ(registry->GetCount(), 2u);
}

TEST(ClassRegistryTest, FullNamesOfLongPathsStayApart) {
  // Both paths are 209 characters long and differ only in their second character, well outside the
  // part that a shortened name keeps.
  const std::string deepA = "/a/" + std::string(190, 'x') + "/bin/MAINMENU.so";
  const std::string deepB = "/b/" + std::string(190, 'x') + "/bin/MAINMENU.so";
  const struct {
    std::string path, shortName;
    // Whether a name can be made. With a path of 100 and a short name of 27 the 127 characters
    // just fit and no mark is needed; with an empty path the short name may use all 127.
    bool ok;
    std::string start, end;  // of the full name
  } cases[] = {
      {"/opt/velmor/shell", "MainKibAppWindowClassName", true, "/opt/velmor/shell", "MainKibAppWindowClassName"},
      {std::string(100, 'p'), std::string(27, 's'), true, std::string(100, 'p'), std::string(27, 's')},
      {deepA, "MessageBox", true, "~", "/bin/MAINMENU.soMessageBox"},
      {deepA, std::string(118, 's'), true, "~", std::string(118, 's')},
      {deepA, std::string(119, 's'), false, "", ""},
      {"", std::string(127, 's'), true, std::string(127, 's'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 20) + " + " + c.shortName.substr(0, 20));
    char full[ClassEntry::kFullNameSize];
    ASSERT_EQ(ClassRegistry::ComposeFullName(c.path.c_str(), c.path.size(), c.shortName.c_str(), full), c.ok);
    // After a refusal there is no name to look at.
    if (!c.ok) continue;
    const std::string name = full;
    EXPECT_LT(name.size(), ClassEntry::kFullNameSize);
    EXPECT_EQ(name.substr(0, c.start.size()), c.start);
    EXPECT_EQ(name.substr(name.size() - c.end.size()), c.end);
  }
  // The same tail under two folders: two names.
  char a[ClassEntry::kFullNameSize], b[ClassEntry::kFullNameSize];
  // Beside the mark and the 10 letters of MessageBox there is room for 127 - 9 - 10 = 108
  // characters of path, and those are equal in both. The names can differ only in the mark.
  ASSERT_TRUE(ClassRegistry::ComposeFullName(deepA.c_str(), deepA.size(), "MessageBox", a));
  ASSERT_TRUE(ClassRegistry::ComposeFullName(deepB.c_str(), deepB.size(), "MessageBox", b));
  EXPECT_STRNE(a, b);
}

// The limit concerns new entries only: with the table full, a known name still leads to its entry.
TEST(ClassRegistryTest, TheHundredAndFirstClassIsRefused) {
  auto registry = std::make_unique<ClassRegistry>();
  for (int i = 0; i < 100; ++i) {
    std::string name = "RegistryTestFull" + std::to_string(i);
    ASSERT_NE(Register(*registry, name.c_str()), nullptr) << i;
  }
  EXPECT_EQ(Register(*registry, "RegistryTestFull100"), nullptr);
  EXPECT_EQ(registry->GetCount(), 100u);
  // Existing classes are still found.
  EXPECT_EQ(Register(*registry, "RegistryTestFull7"), registry->GetEntry(7));
}

// Removing a window closes the gap, so the rest keep their order and the slot after them is
// zeroed. Taking 2 out of 1, 2, 3 leaves 1, 3 and an empty third pair. An unknown object gives 0,
// while the null object gives 1 and changes nothing.
TEST(ClassRegistryTest, WindowListKeepsOrderOnRemoval) {
  struct Case {
    const char* what;
    uintptr_t remove;
    int result;
    std::vector<uintptr_t> left;
  } cases[] = {
      {"middle", 2, 1, {1, 3}},
      {"first", 1, 1, {2, 3}},
      {"last", 3, 1, {1, 2}},
      {"not listed", 9, 0, {1, 2, 3}},
      {"null object", 0, 1, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    ClassEntry entry;
    std::memset(static_cast<void*>(&entry), 0, sizeof(entry));
    // The handle is 16 times the object's number, so a pair whose halves were mixed up or moved
    // separately would show.
    for (uintptr_t i = 1; i <= 3; ++i) ASSERT_EQ(ClassRegistry::AddWindow(&entry, Wnd(i * 16), Obj(i)), 1);
    EXPECT_EQ(ClassRegistry::RemoveWindow(&entry, Obj(c.remove)), c.result) << c.what;
    ASSERT_EQ(entry.windowCount, c.left.size()) << c.what;
    for (size_t i = 0; i < c.left.size(); ++i) {
      EXPECT_EQ(entry.windows[i].object, Obj(c.left[i])) << c.what;
      EXPECT_EQ(entry.windows[i].window, Wnd(c.left[i] * 16)) << c.what;
    }
    EXPECT_EQ(entry.windows[c.left.size()].object, nullptr) << c.what << ": the freed pair is zeroed";
    EXPECT_EQ(entry.windows[c.left.size()].window, nullptr) << c.what;
  }
}

TEST(ClassRegistryTest, WindowListHoldsAHundredWindows) {
  ClassEntry entry;
  std::memset(static_cast<void*>(&entry), 0, sizeof(entry));
  for (uintptr_t i = 1; i <= 100; ++i) ASSERT_EQ(ClassRegistry::AddWindow(&entry, Wnd(i), Obj(i)), 1);
  EXPECT_EQ(ClassRegistry::AddWindow(&entry, Wnd(101), Obj(101)), 0);
  EXPECT_EQ(entry.windowCount, 100u);
  // Removing one window makes room again, so the one just refused is now accepted.
  EXPECT_EQ(ClassRegistry::RemoveWindow(&entry, Obj(100)), 1);
  EXPECT_EQ(ClassRegistry::AddWindow(&entry, Wnd(101), Obj(101)), 1);
}

}  // namespace
