// Window objects: creation and listing, destruction, bitmaps that decide
// position and size, refused windows, a class's window limit, and messages
// that come before the object is known.
#include "window_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bitmap_index.h"
#include "bmp_fixture.h"
#include "record_images.h"
#include "screen_harness.h"
#include "velmor_testing/faults.h"
#include "windows.h"

namespace {

// Exercises window objects against the real window calls, with a window procedure that hands
// messages to the object owning the window. The fixture gives each test a fresh class registry,
// one registered class and a bitmap index that looks for files in a temporary folder. The tests
// then create and destroy windows and compare three views that must agree: the object's own
// handle, the class entry's window list and what the system reports. This counter is shared by all
// tests, so a test that relies on it sets it to zero first.
int g_preCreateMessages = 0;

// Looks up the object before anything else. While there is none, the message is counted and
// answered with 0; for WM_NCCREATE that answer makes the system give up the creation. Once the
// object is known, destroy, paint and key messages go to its handlers and the rest to the default
// procedure.
LRESULT CALLBACK FrameworkProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowObject* object = WindowObject::ForMessage(hwnd, message, lParam);
  if (object == nullptr) {
    ++g_preCreateMessages;
    return 0;
  }
  switch (message) {
    case WM_DESTROY:
      return object->OnDestroy();
    case WM_PAINT:
      return object->OnPaint();
    case WM_KEYDOWN:
      return object->OnKeyDown();
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// The bitmap index is reached through a global accessor and outlives each test, so it is emptied
// both before and after. The registry belongs to the fixture and is built anew for every test.
class WindowObjectTest : public ::testing::Test {
 protected:
  std::unique_ptr<ClassRegistry> registry = std::make_unique<ClassRegistry>();
  ClassEntry* entry = nullptr;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  BmpFolder files;
  // The index's locator gets the address of this string as its context, so the string must stay in
  // place until TearDown takes the locator away.
  std::string folder;

  void SetUp() override {
    folder = files.path();
    ShellBitmapIndex().Clear();
    ShellBitmapIndex().SetLocator(&harness::LocateInFolder, &folder);
    // The extra window bytes, sizeof(LONG_PTR), leave room for one pointer per window, where the
    // object is kept.
    entry = registry->RegisterWindowClass(0x23, &FrameworkProc, 0, sizeof(LONG_PTR), instance, nullptr, nullptr,
                                          static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), nullptr,
                                          "WindowObjectTest", nullptr, nullptr);
    ASSERT_NE(entry, nullptr);
  }
  void TearDown() override {
    // A failure injected by one test must not reach the next one's calls.
    velmor::testing::ClearFailures();
    ShellBitmapIndex().Clear();
    ShellBitmapIndex().SetLocator(nullptr, nullptr);
  }
};

TEST_F(WindowObjectTest, CreatedWindowIsListedAndItsObjectStored) {
  WindowObject object;
  g_preCreateMessages = 0;
  ASSERT_EQ(object.CreateFrameworkWindow(0, entry, "t", WS_POPUP, 10, 20, 300, 200, nullptr, nullptr, instance), 1);
  EXPECT_EQ(object.classEntry, entry);
  EXPECT_EQ(WindowObject::FromWindow(object.GetWindow()), &object);
  ASSERT_EQ(entry->windowCount, 1u);
  EXPECT_EQ(entry->windows[0].window, object.GetWindow());
  EXPECT_EQ(entry->windows[0].object, &object);
  RECT r;
  GetWindowRect(object.GetWindow(), &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right - r.left, 300);

  // A framework child knows its parent object.
  WindowObject child;
  ASSERT_EQ(child.CreateFrameworkWindow(0, entry, "", WS_CHILD, 0, 0, 10, 10, object.GetWindow(), nullptr, instance),
            1);
  EXPECT_EQ(child.GetParentWindow(), object.GetWindow());
  EXPECT_EQ(child.GetParentObject(), &object);

  // Destroying the parent runs both destroy handlers: both leave the list.
  HWND hwnd = object.GetWindow();
  // Only the parent is destroyed here. The system destroys its child windows with it and sends
  // each its own WM_DESTROY, which is how the child's object loses its handle too.
  object.DestroyFrameworkWindow();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(object.GetWindow(), nullptr);
  EXPECT_EQ(child.GetWindow(), nullptr);
  EXPECT_EQ(entry->windowCount, 0u);
}

TEST_F(WindowObjectTest, DestroyBringsTheParentToTheForeground) {
  WindowObject parent, popup;
  ASSERT_EQ(parent.CreateFrameworkWindow(0, entry, "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, instance), 1);
  parent.Show(SW_SHOW);
  ASSERT_EQ(popup.CreateFrameworkWindow(0, entry, "", WS_POPUP, 100, 100, 50, 50, parent.GetWindow(), nullptr,
                                        instance),
            1);
  popup.Show(SW_SHOW);
  // The popup is put in front first, so that the check below shows the parent coming forward.
  SetForegroundWindow(popup.GetWindow());
  popup.DestroyFrameworkWindow();
  EXPECT_EQ(GetForegroundWindow(), parent.GetWindow());
  parent.DestroyFrameworkWindow();
}

TEST_F(WindowObjectTest, BitmapDecidesPositionAndSize) {
  files.Solid("pic.bmp", 64, 32, 0, 255, 0);
  // The locator keeps only the part after the last backslash, so this path finds pic.bmp in the
  // fixture's folder.
  std::vector<uint8_t> image = PlainImage(3, 150, 100, "..\\data\\pic.bmp");
  ASSERT_EQ(ShellBitmapIndex().AddRecordImage(3, image.data(), static_cast<uint32_t>(image.size())), 1);

  WindowObject popup;
  // The record has to be loaded before the window is created, since creation takes the position
  // and size from it. The arguments 1, 2, 3, 4 below give way to 150, 100 from the record and 64 x
  // 32 from the bitmap.
  ASSERT_EQ(popup.record.LoadBitmapRecord(3), 1);
  ASSERT_EQ(popup.CreateFrameworkWindow(0, entry, "", WS_POPUP, 1, 2, 3, 4, nullptr, nullptr, instance), 1);
  RECT r;
  GetWindowRect(popup.GetWindow(), &r);
  EXPECT_EQ(r.left, 150);
  EXPECT_EQ(r.top, 100);
  EXPECT_EQ(r.right - r.left, 64);
  EXPECT_EQ(r.bottom - r.top, 32);
  popup.Show(SW_SHOW);
  harness::PumpUntilIdle();
  EXPECT_EQ(harness::DisplayColour(160, 110), RGB(0, 255, 0)) << "the paint handler draws the picture";

  // A child with a picture: the screen position becomes the parent's client
  // position.
  WindowObject parent;
  // This popup has no border, so its client area starts at (100, 50) on the screen. The picture's
  // screen position (150, 100) thus becomes (50, 50) inside it.
  ASSERT_EQ(parent.CreateFrameworkWindow(0, entry, "", WS_POPUP, 100, 50, 400, 300, nullptr, nullptr, instance), 1);
  WindowObject child;
  ASSERT_EQ(child.record.LoadBitmapRecord(3), 1);
  ASSERT_EQ(child.CreateFrameworkWindow(0, entry, "", WS_CHILD, 0, 0, 1, 1, parent.GetWindow(), nullptr, instance),
            1);
  GetWindowRect(child.GetWindow(), &r);
  EXPECT_EQ(r.left, 150);
  EXPECT_EQ(r.top, 100);
  POINT p = {r.left, r.top};
  ScreenToClient(parent.GetWindow(), &p);
  EXPECT_EQ(p.x, 50);
  EXPECT_EQ(p.y, 50);
  popup.DestroyFrameworkWindow();
  parent.DestroyFrameworkWindow();
}

TEST_F(WindowObjectTest, RefusedWindowIsNotListed) {
  // Makes the system call itself fail, so the object must stay without a handle and the class list
  // empty.
  velmor::testing::FailCall("CreateWindowExA", 1, 0);
  WindowObject object;
  EXPECT_EQ(object.CreateFrameworkWindow(0, entry, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, instance), 0);
  EXPECT_EQ(object.GetWindow(), nullptr);
  EXPECT_EQ(entry->windowCount, 0u);

  // An entry whose class the system never registered ("BUTTON" is only
  // recorded) gives no window either.
  ClassEntry* system = registry->RegisterWindowClass(0, &FrameworkProc, 0, 0, instance, nullptr, nullptr, nullptr,
                                                     nullptr, "BUTTON", nullptr, nullptr);
  EXPECT_EQ(object.CreateFrameworkWindow(0, system, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, instance), 0);
  EXPECT_EQ(system->windowCount, 0u);
}

TEST_F(WindowObjectTest, TheHundredAndFirstWindowOfAClassIsRefused) {
  // Held by pointer because the class entry stores object addresses: the objects must not move
  // when the vector grows.
  std::vector<std::unique_ptr<WindowObject>> objects;
  for (int i = 0; i < 100; ++i) {
    objects.push_back(std::make_unique<WindowObject>());
    ASSERT_EQ(objects.back()->CreateFrameworkWindow(0, entry, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, instance),
              1)
        << i;
  }
  WindowObject extra;
  EXPECT_EQ(extra.CreateFrameworkWindow(0, entry, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, instance), 0);
  EXPECT_EQ(extra.GetWindow(), nullptr);
  EXPECT_EQ(entry->windowCount, 100u);
  // Room again once one is gone.
  objects[50]->DestroyFrameworkWindow();
  EXPECT_EQ(extra.CreateFrameworkWindow(0, entry, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, instance), 1);
  extra.DestroyFrameworkWindow();
  // This loop also reaches objects[50], which has no window any more, so destroying an object
  // twice must leave the count right.
  for (auto& o : objects) o->DestroyFrameworkWindow();
  EXPECT_EQ(entry->windowCount, 0u);
}

TEST_F(WindowObjectTest, MessagesBeforeTheObjectIsKnownAreAnsweredWithZero) {
  // A window of the class made without the object as creation parameter:
  // every message finds extra word 0 empty and is swallowed, so the system's
  // creation fails at WM_NCCREATE... unless the parameter is given.
  g_preCreateMessages = 0;
  // The last argument is the creation parameter; with null there, the window procedure has no
  // object to find.
  HWND bare = CreateWindowExA(0, entry->fullName, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, instance, nullptr);
  EXPECT_EQ(bare, nullptr);
  EXPECT_GT(g_preCreateMessages, 0);
}

}  // namespace
