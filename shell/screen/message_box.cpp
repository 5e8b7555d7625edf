// The message box window: a modal box over the display that disables every
// other framework window while it is open and answers with the button pressed.
#include "message_box.h"

#include <cstring>

#include "display_manager.h"
#include "core/module_context.h"
#include "message_loop.h"
#include "windows.h"

// Runs a modal question box: RunMessageBox registers the two window classes, creates the box,
// disables the other listed windows, adds up to three buttons and then stays in a nested message
// loop. A button's click reaches BoxProc as WM_USER, which stores the button's number in result
// and posts the quit that ends that loop. RunMessageBox then enables the other windows, destroys
// the box and returns result. The registry pointer is set only while a box is open, and both modal
// walks do nothing to other windows without it.
const char kMessageBoxClassName[] = "MessageBox";
const char kMessageBoxButtonClassName[] = "MessageBoxButton";

namespace {

constexpr UINT kBoxClassStyle = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 25;
constexpr int kTextInset = 20;
// Parent chains are walked at most this far, so a broken chain of a
// module's records cannot hang the box.
constexpr int kMaxChainLength = ClassRegistry::kMaxEntries * ClassEntry::kMaxWindows;

// The walk starts at object itself, so the box counts as its own descendant. A null object gives
// false, so a listed window without an object is disabled like the rest.
bool IsDescendantOf(const WindowObject* object, const WindowObject* ancestor) {
  int steps = 0;
  for (const WindowObject* p = object; p != nullptr && steps < kMaxChainLength; p = p->parentObject, ++steps)
    if (p == ancestor) return true;
  return false;
}

bool HasText(const char* text) { return text != nullptr && text[0] != '\0'; }

}  // namespace

MessageBoxWindow::MessageBoxWindow()
    : registry(nullptr), fontSet(nullptr), width(0), height(0), result(0), message(nullptr) {}

void MessageBoxWindow::ShowModally(int command) {
  if (registry != nullptr) {
    for (uint32_t e = 0; e < registry->GetCount(); ++e) {
      ClassEntry* entry = registry->GetEntry(e);
      // The count sits in a record shared with other modules; the clamp keeps the index inside the
      // 100 slots whatever it holds.
      uint32_t n = entry->windowCount < ClassEntry::kMaxWindows ? entry->windowCount : ClassEntry::kMaxWindows;
      for (uint32_t i = 0; i < n; ++i) {
        const ClassWindowPair& pair = entry->windows[i];
        if (IsDescendantOf(pair.object, &box)) continue;
        EnableWindow(pair.window, FALSE);
      }
    }
  }
  box.Show(command);
}

void MessageBoxWindow::HideModally() {
  if (registry != nullptr) {
    for (uint32_t e = 0; e < registry->GetCount(); ++e) {
      ClassEntry* entry = registry->GetEntry(e);
      uint32_t n = entry->windowCount < ClassEntry::kMaxWindows ? entry->windowCount : ClassEntry::kMaxWindows;
      for (uint32_t i = 0; i < n; ++i) {
        const ClassWindowPair& pair = entry->windows[i];
        if (pair.object == &box || (pair.object != nullptr && pair.object->parentObject == &box)) continue;
        EnableWindow(pair.window, TRUE);
      }
    }
  }
  // The others are enabled before the box is hidden. In the reverse order Windows would find no
  // enabled window of the program to activate and could bring another program to the front.
  if (box.window != nullptr) ShowWindow(box.window, SW_HIDE);
}

void MessageBoxWindow::Paint() {
  RECT area = {0, 0, 0, 0};
  box.GetClientRect(&area);
  // This must run first, even without a message: its BeginPaint and EndPaint validate the window,
  // or WM_PAINT would keep coming. It also draws the picture, which would cover text drawn
  // earlier.
  box.OnPaint();
  // Only the left, top and right edges move in: a client area 300 wide gives text lines from 20 to
  // 280.
  area.left += kTextInset;
  area.top += kTextInset;
  area.right -= kTextInset;
  if (message == nullptr) return;
  HDC dc = GetDC(box.window);
  if (dc == nullptr) return;
  // The black copy lies one pixel right and down and is drawn first, so the white text stays on
  // top of it.
  RECT shadow = area;
  shadow.left += 1;
  shadow.right += 1;
  shadow.top += 1;
  shadow.bottom += 1;
  const UINT format = DT_CENTER | DT_WORDBREAK;
  const int length = static_cast<int>(std::strlen(message));
  if (fontSet != nullptr && fontSet->drawText != nullptr) {
    fontSet->drawText(fontSet, dc, message, length, &shadow, format, RGB(0, 0, 0));
    fontSet->drawText(fontSet, dc, message, length, &area, format, RGB(255, 255, 255));
  } else {
    // With an opaque background the white text would wipe out the shadow beneath it.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    DrawTextA(dc, message, length, &shadow, format);
    SetTextColor(dc, RGB(255, 255, 255));
    DrawTextA(dc, message, length, &area, format);
  }
  ReleaseDC(box.window, dc);
}

LRESULT CALLBACK MessageBoxWindow::BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowObject* object = WindowObject::ForMessage(hwnd, message, lParam);
  if (object == nullptr) return 0;
  // The stored pointer is the address of box, the first member, so it is also the address of the
  // whole record.
  MessageBoxWindow* self = reinterpret_cast<MessageBoxWindow*>(object);
  switch (message) {
    case WM_CREATE:
      return 0;
    case WM_DESTROY:
      // Enabling the others here as well covers a box destroyed by some way other than the end of
      // RunMessageBox; doing it twice changes nothing.
      self->HideModally();
      return object->OnDestroy();
    case WM_PAINT:
      self->Paint();
      return 0;
    case WM_KEYDOWN:
      return object->OnKeyDown();
    case WM_QUERYNEWPALETTE:
      return object->OnQueryNewPalette();
    case WM_USER:
      if (wParam == kNotifyClicked) {
        // lParam is compared with the address of each button record, so a click on buttons[2]
        // gives 3. An unknown address leaves result as it was, but the loop still ends.
        for (int i = 0; i < 3; ++i)
          if (reinterpret_cast<LPARAM>(&self->buttons[i]) == lParam) self->result = i + 1;
        PostQuitMessage(0);
      }
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

int MessageBoxWindow::RunMessageBox(ModuleContext* context, uint32_t backgroundId, const char* text,
                                    FontSet* font, uint32_t bitmap1, uint32_t bitmap2, uint32_t bitmap3,
                                    const char* text1, const char* text2, const char* text3, int animated) {
  if (context == nullptr || context->classRegistry == nullptr) return 0;
  ClassRegistry* classes = context->classRegistry;
  fontSet = font;
  message = text;
  // Cleared so that a reused object cannot return the answer of its last run.
  result = 0;

  HICON icon = LoadIconA(nullptr, IDI_APPLICATION);
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  // A later call gets the existing entry back. The window extra of one LONG_PTR is the slot where
  // ForMessage keeps the object pointer.
  ClassEntry* boxEntry = classes->RegisterWindowClass(
      kBoxClassStyle, &MessageBoxWindow::BoxProc, 0, sizeof(LONG_PTR), context->instance, icon, arrow,
      static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)), nullptr, kMessageBoxClassName, icon, context->moduleLibrary);

  DWORD style = WS_POPUP;
  DWORD exStyle = WS_EX_TOPMOST;
  bool pictured = false;
  if (backgroundId != 0) {
    pictured = box.record.LoadBitmapRecord(backgroundId) == 1;
    // A picture that does not load would leave a box nobody can see or
    // click: the plain bordered box stands in for it.
    if (!pictured) box.record.ReleaseBitmap();
    width = box.record.width;
    height = box.record.height;
  }
  if (!pictured) {
    style |= WS_BORDER;
    exStyle |= WS_EX_CLIENTEDGE;
    width = kPlainWidth;
    height = kPlainHeight;
  }
  box.palette = &context->palette;
  registry = classes;
  // kLeft and kTop count only for the plain box; with a picture, CreateFrameworkWindow takes
  // position and size from the record instead.
  if (!box.CreateFrameworkWindow(exStyle, boxEntry, "", style, kLeft, kTop, width, height, context->mainWindow,
                                 nullptr, context->instance)) {
    registry = nullptr;
    return 0;
  }
  ShowModally(SW_SHOW);

  ClassEntry* buttonEntry = classes->RegisterWindowClass(
      kBoxClassStyle, &BitmapButton::ContainerProc, 0, sizeof(LONG_PTR), context->instance, icon, arrow,
      static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), nullptr, kMessageBoxButtonClassName, icon,
      context->moduleLibrary);
  const uint32_t ids[3] = {bitmap1, bitmap2, bitmap3};
  const char* texts[3] = {text1, text2, text3};
  // In the plain box, 340 by 200, the third button starts at 340 - 110 = 230 and ends at 310, and
  // the row runs from 200 - 55 = 145 down to 170.
  const int lefts[3] = {20, 100, width - 110};
  for (int i = 0; i < 3; ++i) {
    // A slot with neither bitmap nor text is skipped but keeps its number: a box with only the
    // third button still answers 3.
    if (ids[i] == 0 && !HasText(texts[i])) continue;
    BitmapButton& button = buttons[i];
    if (ids[i] != 0) {
      if (animated) {
        button.animated.LoadAnimatedSet(ids[i]);
        button.SetMode(kModeClickAnimation);
      } else {
        button.fourState.LoadFourStateSet(ids[i]);
      }
    }
    if (!button.CreateBitmapButton(0, buttonEntry, texts[i] != nullptr ? texts[i] : "", WS_CHILD | WS_VISIBLE,
                                   lefts[i], height - 55, kButtonWidth, kButtonHeight, box.window, nullptr,
                                   context->instance))
      continue;  // a button that cannot be made is simply missing
    button.container.Show(SW_SHOW);
  }

  MSG msg;
  BOOL got = RunMessageLoop(&msg);
  // A quit that no button of the box posted belongs to the program's own
  // loop: pass it on instead of swallowing it.
  if (got == 0 && result == 0) PostQuitMessage(static_cast<int>(msg.wParam));

  if (animated && context->display != nullptr) context->display->SettleAfterDialog();

  // The box takes no more input from here on, while the windows behind it are enabled before it is
  // destroyed.
  EnableWindow(box.window, FALSE);
  HideModally();
  // DestroyWindow sends WM_DESTROY to BoxProc, which walks the registry once more and takes the
  // box off its class list, so registry is cleared only afterwards.
  box.DestroyFrameworkWindow();
  registry = nullptr;
  return result;
}
