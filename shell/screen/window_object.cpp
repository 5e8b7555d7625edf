// Window objects of the framework: their bitmaps, creation through the class
// registry, painting and the default handlers.
#include "window_object.h"

#include <cstring>

#include "bitmap_index.h"
#include "core/module_context.h"
#include "screen_internal.h"
#include "windows.h"

// Bitmaps ------------------------------------------------------------------------

void BitmapRecord::ReleaseBitmap() {
  if (bitmap != nullptr) DeleteObject(bitmap);
  bitmap = nullptr;
  // An id of 0 is what CreateFrameworkWindow and OnPaint test to treat the window as having no
  // picture.
  id = 0;
}

// The caller owns the returned bitmap and must delete it. On failure the result is null and width
// and height stay untouched.
HBITMAP LoadLocatedBitmap(const char* fileName, int32_t* width, int32_t* height) {
  const char* path = ShellBitmapIndex().Locate(fileName);
  if (path == nullptr) return nullptr;
  HBITMAP loaded =
      static_cast<HBITMAP>(LoadImageA(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  if (loaded == nullptr) return nullptr;
  BITMAP info;
  std::memset(&info, 0, sizeof(info));
  if (GetObjectA(loaded, sizeof(info), &info) == 0) {
    // Without its size the bitmap is of no use, and nobody else holds the handle yet.
    DeleteObject(loaded);
    return nullptr;
  }
  if (width != nullptr) *width = info.bmWidth;
  if (height != nullptr) *height = info.bmHeight;
  return loaded;
}

void CopyImageName(char (&to)[64], const uint8_t* from) {
  std::memcpy(to, from, sizeof(to));
  // A stored name that fills all 64 bytes loses its last character to the terminator.
  to[sizeof(to) - 1] = '\0';
}

int32_t ImageWord(const uint8_t* image, size_t offset) {
  int32_t value;
  // Copied bytewise because a byte buffer promises no alignment for a 32-bit read.
  std::memcpy(&value, image + offset, sizeof(value));
  return value;
}

int BitmapRecord::LoadBitmapRecord(uint32_t newId) {
  ReleaseBitmap();
  BitmapIndex& index = ShellBitmapIndex();
  if (!index.IsLoaded()) return 0;
  // The image has the record's stored layout; only its description is taken,
  // never the handle it carries. An id the index does not have leaves the
  // record without a picture.
  uint8_t image[kBitmapRecordImageSize];
  if (!index.Lookup(newId, sizeof(image), image)) return 0;
  // The id is set before the file is loaded, so a 0 returned below this point leaves a non-zero id
  // without a bitmap. A caller that goes on without the picture must call ReleaseBitmap, as the
  // message box does.
  id = newId;
  kind = static_cast<uint32_t>(ImageWord(image, 4));
  x = ImageWord(image, 8);
  y = ImageWord(image, 12);
  width = ImageWord(image, 16);
  height = ImageWord(image, 20);
  // Bytes 24 to 27 hold the stored handle and are skipped; the name follows at 28.
  CopyImageName(fileName, image + 28);
  int32_t w = 0, h = 0;
  bitmap = LoadLocatedBitmap(fileName, &w, &h);
  if (bitmap == nullptr) return 0;
  // The real size of the bitmap replaces the stored one, so a window created from the record fits
  // its picture.
  bitmapWidth = width = w;
  bitmapHeight = height = h;
  return 1;
}

void DrawBitmapAt(HDC target, HBITMAP bitmap, int x, int y, int width, int height) {
  if (target == nullptr || bitmap == nullptr) return;
  HDC memory = CreateCompatibleDC(target);
  if (memory == nullptr) return;
  HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(target, x, y, width, height, memory, 0, 0, SRCCOPY);
  // The bitmap must leave the memory DC again, since GDI does not delete a bitmap that is still
  // selected into one.
  SelectObject(memory, previous);
  DeleteDC(memory);
}

void BitmapRecord::Draw(HDC target) const { DrawBitmapAt(target, bitmap, 0, 0, bitmapWidth, bitmapHeight); }

void RealizePaletteInto(PaletteHolder* holder, HDC dc) {
  if (holder == nullptr || holder->palette == nullptr || dc == nullptr) return;
  // The palette has to be selected before it can be realized; FALSE lets it act as a foreground
  // palette when the window is active.
  SelectPalette(dc, holder->palette, FALSE);
  RealizePalette(dc);
}

// Windows ------------------------------------------------------------------------

WindowObject::WindowObject() {
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  record.kind = kPlainRecord;
}

WindowObject::~WindowObject() {
  // The window owns its font and picture, while the palette holder is only borrowed and stays.
  if (font != nullptr) DeleteObject(font);
  font = nullptr;
  record.ReleaseBitmap();
}

WindowObject* WindowObject::FromWindow(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  return reinterpret_cast<WindowObject*>(GetWindowLongPtrA(hwnd, 0));
}

WindowObject* WindowObject::ForMessage(HWND hwnd, UINT message, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    // CreateFrameworkWindow passes this as the creation parameter, so from WM_NCCREATE on each
    // message finds its object.
    if (create != nullptr) SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  return FromWindow(hwnd);
}

int WindowObject::CreateFrameworkWindow(DWORD exStyle, ClassEntry* entry, LPCSTR title, DWORD style, int x, int y,
                                        int w, int h, HWND parent, HMENU menu, HINSTANCE instance) {
  // A full window list refuses the window before the system makes one.
  if (entry == nullptr || entry->windowCount >= ClassEntry::kMaxWindows) return 0;
  // Set before the system call, because window procedures already run inside CreateWindowExA.
  classEntry = entry;
  if (record.id != 0) {
    x = record.x;
    y = record.y;
    w = record.width;
    h = record.height;
  }
  HWND created = CreateWindowExA(exStyle, entry->fullName, title, style, x, y, w, h, parent, menu, instance, this);
  if (created == nullptr) return 0;
  // Handlers that run during creation, such as for WM_CREATE, still see window as 0.
  window = created;
  if (palette != nullptr) {
    HDC dc = GetDC(created);
    RealizePaletteInto(palette, dc);
    ReleaseDC(created, dc);
  }
  parentWindow = parent;
  parentObject = parent != nullptr ? FromWindow(parent) : nullptr;
  ClassRegistry::AddWindow(entry, created, this);
  // The record's position is in screen coordinates, but a child is placed relative to its parent's
  // client area. With that area's corner at (150, 100), a record at (170, 245) moves to (20, 145).
  if ((style & WS_CHILD) != 0 && record.id != 0) {
    POINT origin = {record.x, record.y};
    if (parentObject != nullptr) parentObject->ScreenToClient(&origin);
    MoveWindow(created, origin.x, origin.y, record.width, record.height, TRUE);
  }
  return 1;
}

void WindowObject::DestroyFrameworkWindow() {
  // DestroyWindow sends WM_DESTROY before it returns, and OnDestroy then clears window. The
  // IsWindow test covers a window that is already gone.
  HWND hwnd = window;
  if (hwnd != nullptr && IsWindow(hwnd)) DestroyWindow(hwnd);
  window = nullptr;
  if (parentWindow != nullptr) SetForegroundWindow(parentWindow);
}

void WindowObject::Show(int command) {
  ShowWindow(window, command);
  // UpdateWindow sends a pending WM_PAINT at once, so the window is drawn before Show returns,
  // with no message loop needed.
  UpdateWindow(window);
}

void WindowObject::Enable(BOOL enable) { EnableWindow(window, enable); }

void WindowObject::Move(int x, int y, int w, int h, BOOL repaint) { MoveWindow(window, x, y, w, h, repaint); }

void WindowObject::GetClientRect(RECT* rect) const { ::GetClientRect(window, rect); }

void WindowObject::ScreenToClient(POINT* point) const { ::ScreenToClient(window, point); }

LRESULT WindowObject::OnDestroy() {
  // Off the list first, so that later walks over the class's windows no longer meet this handle or
  // object.
  ClassRegistry::RemoveWindow(classEntry, this);
  window = nullptr;
  return 0;
}

LRESULT WindowObject::OnPaint() {
  PAINTSTRUCT ps;
  // Needed even without a picture, because BeginPaint is what marks the window as painted.
  HDC paintDc = BeginPaint(window, &ps);
  if (record.id != 0) {
    LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
    // With a border the picture is drawn through the window DC, whose origin is the outer corner,
    // so it covers the border too. The client DC would shift it inward and cut off its far edges.
    if ((style & WS_BORDER) != 0) {
      HDC whole = GetWindowDC(window);
      RealizePaletteInto(palette, whole);
      record.Draw(whole);
      ReleaseDC(window, whole);
    } else {
      record.Draw(paintDc);
    }
  }
  EndPaint(window, &ps);
  return 0;
}

LRESULT WindowObject::OnQueryNewPalette() {
  if (palette != nullptr) {
    HDC dc = GetDC(window);
    RealizePaletteInto(palette, dc);
    ReleaseDC(window, dc);
  }
  return 0;
}
