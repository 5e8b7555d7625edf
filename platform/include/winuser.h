// Window manager of the Win32 programming model (window classes, windows,
// messages, input, timers, message boxes, painting). Only what the system
// uses is declared.
#pragma once

#include "velmor_api.h"
#include "windef.h"

// Message boxes -----------------------------------------------------------------
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
// Each group of options has its own hex digit, so one value from each can be ORed together.
// MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 is 0x124, and masking with MB_TYPEMASK gives back 4,
// which is MB_YESNO. Values within a group are numbers, not flags, and must not be combined.
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONHAND 0x00000010u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0u
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFMASK 0x00000F00u
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_TOPMOST 0x00040000u

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Resources -------------------------------------------------------------------
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
// Tells an integer identifier from a string pointer by the bits above the low 16: 32512 shifted
// right by 16 is 0, while a real string address is expected to lie at 0x10000 or higher. Check
// this before reading a name as text.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define MAKEINTATOM(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define IDI_APPLICATION MAKEINTRESOURCE(32512)
#define IDI_HAND MAKEINTRESOURCE(32513)
#define IDI_QUESTION MAKEINTRESOURCE(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCE(32515)
#define IDI_ASTERISK MAKEINTRESOURCE(32516)
#define IDI_WINLOGO MAKEINTRESOURCE(32517)
// Shares the number 32512 with IDI_APPLICATION; whether it means a cursor or an icon depends on
// the function it is passed to.
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_HAND MAKEINTRESOURCE(32649)

#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x00000000u
#define LR_MONOCHROME 0x00000001u
#define LR_LOADFROMFILE 0x00000010u
#define LR_DEFAULTSIZE 0x00000040u
#define LR_CREATEDIBSECTION 0x00002000u

// Messages ----------------------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
// Ends a message loop: GetMessageA returns 0 when it retrieves this message. It is not addressed
// to a window, so a window procedure should not expect to see it.
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_DRAWITEM 0x002B
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
// Arrives before WM_CREATE, which makes it the usual place to take lpCreateParams from the
// CREATESTRUCTA and store it under GWLP_USERDATA.
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
// The FIRST and LAST names are bounds for the filter arguments of GetMessageA and PeekMessageA,
// which is why this one has the same value as WM_KEYDOWN.
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0108
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_CTLCOLORBTN 0x0135
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MOUSELAST 0x0209
#define WM_PARENTNOTIFY 0x0210
#define WM_CAPTURECHANGED 0x0215
#define WM_QUERYNEWPALETTE 0x030F
// Goes to windows after the system palette changed. A window that realizes its palette in response
// must skip the case where wParam is its own handle, or it can set off the same message again.
#define WM_PALETTECHANGED 0x0311
#define WM_USER 0x0400

// Button messages, notifications and styles
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BN_CLICKED 0
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_OWNERDRAW 0x0000000BL
// Button types are numbers in the low four bits. BS_OWNERDRAW (0x0B) contains the bits of
// BS_AUTOCHECKBOX (0x03), so mask the style first and then compare for equality rather than
// testing single bits.
#define BS_TYPEMASK 0x0000000FL

// Owner drawing
#define ODT_BUTTON 4
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010

// Mouse activation, hit tests, system commands, key and button states
#define MA_ACTIVATE 1
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3
#define MA_NOACTIVATEANDEAT 4
#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTBORDER 18
// The low four bits of wParam in WM_SYSCOMMAND are used by the system, so compare (wParam &
// 0xFFF0) with this value.
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// Window styles
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// Equal to WS_BORDER | WS_DLGFRAME. A test for a caption must check that both bits are set, since
// a window with just a border also gives a nonzero AND.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L

// Class styles
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

// Window words
#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
// Same indexes as the GWL_ names, meant for the LongPtr functions. Procedures, handles and user
// pointers need those on 64-bit targets, because the LONG of GetWindowLongA and SetWindowLongA
// holds just 32 bits.
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWLP_USERDATA (-21)

// The smallest 32-bit integer, chosen from outside any sensible coordinate range so that it can
// stand for "let the system decide" in the position and size arguments.
#define CW_USEDEFAULT ((int)0x80000000)
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)
#define HWND_MESSAGE ((HWND)-3)

// Show commands
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// Message retrieval
#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u
#define PM_NOYIELD 0x0002u

#define USER_TIMER_MINIMUM 0x0000000Au
#define USER_TIMER_MAXIMUM 0x7FFFFFFFu

// System parameters
#define SPI_GETSCREENSAVEACTIVE 0x0010
#define SPI_SETSCREENSAVEACTIVE 0x0011
#define SPIF_UPDATEINIFILE 0x0001
#define SPIF_SENDWININICHANGE 0x0002
#define SPIF_SENDCHANGE SPIF_SENDWININICHANGE

// System colours (as class backgrounds they are given plus one)
#define COLOR_BACKGROUND 1
// The plus one keeps a colour index of 0 from turning into a null brush handle. For this colour
// the class background is (HBRUSH)(COLOR_WINDOW + 1), that is 6.
#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22

// Virtual keys
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_NUMPAD0 0x60
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
// Keyboard messages carry the general VK_SHIFT, VK_CONTROL and VK_MENU codes. The left and right
// codes are for key state queries such as GetAsyncKeyState.
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE

// Text drawing formats
#define DT_TOP 0x00000000u
#define DT_LEFT 0x00000000u
#define DT_CENTER 0x00000001u
#define DT_RIGHT 0x00000002u
// Vertical centring, like DT_BOTTOM, takes effect only together with DT_SINGLELINE.
#define DT_VCENTER 0x00000004u
#define DT_BOTTOM 0x00000008u
#define DT_WORDBREAK 0x00000010u
#define DT_SINGLELINE 0x00000020u
#define DT_EXPANDTABS 0x00000040u
#define DT_NOCLIP 0x00000100u
// Makes DrawTextA measure instead of draw: the rectangle is adjusted to fit the text and nothing
// is painted, so the rectangle passed in must be writable.
#define DT_CALCRECT 0x00000400u
#define DT_NOPREFIX 0x00000800u

// The DWORD step stops sign extension when the value widens to 64 bits. MAKELONG(0, 0x8000) is
// negative, and without that step the WPARAM would become 0xFFFFFFFF80000000 instead of
// 0x80000000.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))
// The cast to short restores the sign. A low word of 0xFFF6 means -10, which occurs when the mouse
// is captured and moves left of the client area; plain LOWORD would give 65526.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

// Records ---------------------------------------------------------------------------
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

// One queued message. A null hwnd means it was posted to the thread and not to a window, so
// DispatchMessageA has no window procedure to call for it and the loop must handle it itself.
typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *PMSG, *LPMSG;

typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA, *LPWNDCLASSA;

typedef struct tagWNDCLASSEXA {
  // Set to sizeof(WNDCLASSEXA) before the record is passed on. This field and hIconSm are what
  // WNDCLASSA lacks, so the two layouts cannot be exchanged by a cast.
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXA, *LPWNDCLASSEXA;

// Carries the arguments of CreateWindowExA to the window procedure, with size and position in
// reverse order: cy, cx, y, x. Initialise or read it by field name. lpCreateParams is the lpParam
// given by the creator.
typedef struct tagCREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;

typedef struct tagMINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
} MINMAXINFO, *LPMINMAXINFO;

// Filled by BeginPaint and handed back to EndPaint unchanged. rcPaint bounds the area that needs
// drawing, and a nonzero fErase means the background still has to be erased by the caller.
typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

typedef struct tagDRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
} DRAWITEMSTRUCT, *LPDRAWITEMSTRUCT;

#if defined(__i386__)
// These records hold handles or pointers, so the sizes are checked just for 32-bit builds; for MSG
// it is five 4-byte fields plus an 8-byte POINT. MINMAXINFO has five POINTs and no address, so its
// 40 bytes hold on every target.
static_assert(sizeof(MSG) == 28, "MSG is 28 bytes");
static_assert(sizeof(WNDCLASSA) == 40, "WNDCLASSA is 40 bytes");
static_assert(sizeof(WNDCLASSEXA) == 48, "WNDCLASSEXA is 48 bytes");
static_assert(sizeof(CREATESTRUCTA) == 48, "CREATESTRUCTA is 48 bytes");
static_assert(sizeof(PAINTSTRUCT) == 64, "PAINTSTRUCT is 64 bytes");
static_assert(sizeof(DRAWITEMSTRUCT) == 48, "DRAWITEMSTRUCT is 48 bytes");
#endif
static_assert(sizeof(MINMAXINFO) == 40, "MINMAXINFO holds no addresses");

// Window classes and windows --------------------------------------------------------
VELMOR_API ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass);
VELMOR_API ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* lpWndClass);
VELMOR_API BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance);
VELMOR_API BOOL WINAPI GetClassInfoExA(HINSTANCE hInstance, LPCSTR lpszClass, LPWNDCLASSEXA lpwcx);
VELMOR_API HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X,
                                       int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                                       HINSTANCE hInstance, LPVOID lpParam);
// A macro and not an exported function, so GetProcAddress cannot look it up by this name. It
// supplies 0 for the extended style.
#define CreateWindowA(cls, name, style, x, y, w, h, parent, menu, inst, param) \
  CreateWindowExA(0, cls, name, style, x, y, w, h, parent, menu, inst, param)
VELMOR_API BOOL WINAPI DestroyWindow(HWND hWnd);
VELMOR_API BOOL WINAPI IsWindow(HWND hWnd);
VELMOR_API BOOL WINAPI IsWindowVisible(HWND hWnd);
VELMOR_API BOOL WINAPI IsWindowEnabled(HWND hWnd);
VELMOR_API BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd);
VELMOR_API BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
// Has WM_PAINT delivered straight to the window procedure instead of through the queue, and does
// nothing when no area is invalid.
VELMOR_API BOOL WINAPI UpdateWindow(HWND hWnd);
VELMOR_API BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable);
VELMOR_API BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
VELMOR_API BOOL WINAPI SetForegroundWindow(HWND hWnd);
VELMOR_API HWND WINAPI GetForegroundWindow(void);
VELMOR_API HWND WINAPI GetActiveWindow(void);
VELMOR_API HWND WINAPI SetActiveWindow(HWND hWnd);
VELMOR_API HWND WINAPI SetFocus(HWND hWnd);
VELMOR_API HWND WINAPI GetFocus(void);
VELMOR_API HWND WINAPI SetCapture(HWND hWnd);
VELMOR_API BOOL WINAPI ReleaseCapture(void);
VELMOR_API HWND WINAPI GetCapture(void);
VELMOR_API HWND WINAPI GetParent(HWND hWnd);
VELMOR_API HWND WINAPI GetDesktopWindow(void);
VELMOR_API HWND WINAPI WindowFromPoint(POINT Point);
// Client coordinates start at the window's own corner, so left and top are 0 and right and bottom
// are the width and height. GetWindowRect answers in screen coordinates.
VELMOR_API BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
VELMOR_API BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
VELMOR_API BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint);
VELMOR_API BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint);
VELMOR_API int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
VELMOR_API BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString);
VELMOR_API LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex);
VELMOR_API LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong);
VELMOR_API LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex);
VELMOR_API LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
// Needed when subclassing: pass the previous procedure, as returned by SetWindowLongPtrA with
// GWLP_WNDPROC, through this call instead of calling it directly.
VELMOR_API LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
VELMOR_API LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
VELMOR_API BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
VELMOR_API BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect);

// Messages ------------------------------------------------------------------------
VELMOR_API BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
VELMOR_API BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
// Returns after the window procedure has handled the message, so pointers to local data may be
// passed. PostMessageA returns at once, and such data could be gone by the time the message is
// read.
VELMOR_API LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// The result has three cases: positive for a message, 0 for WM_QUIT and -1 for an error. Loop
// while it is greater than 0, since a plain truth test would keep running on -1.
VELMOR_API BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
VELMOR_API BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                                    UINT wRemoveMsg);
VELMOR_API BOOL WINAPI WaitMessage(void);
// Posts WM_CHAR for key presses that produce text, so it belongs between retrieving a message and
// dispatching it.
VELMOR_API BOOL WINAPI TranslateMessage(const MSG* lpMsg);
VELMOR_API LRESULT WINAPI DispatchMessageA(const MSG* lpMsg);
VELMOR_API void WINAPI PostQuitMessage(int nExitCode);

// Timers
VELMOR_API UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
VELMOR_API BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// Input state
VELMOR_API BOOL WINAPI GetCursorPos(LPPOINT lpPoint);
VELMOR_API BOOL WINAPI SetCursorPos(int X, int Y);
// The top bit means the key is down now, which makes the SHORT negative, so test for a value below
// 0. GetKeyState instead reflects the keyboard as of the messages read so far, and its lowest bit
// gives the toggle state of keys such as Caps Lock.
VELMOR_API SHORT WINAPI GetAsyncKeyState(int vKey);
VELMOR_API SHORT WINAPI GetKeyState(int nVirtKey);
// Changes a counter rather than a switch, and the cursor shows while the count is 0 or more. Two
// hiding calls therefore need two showing calls.
VELMOR_API int WINAPI ShowCursor(BOOL bShow);
VELMOR_API HCURSOR WINAPI SetCursor(HCURSOR hCursor);

// Resources, system settings, message boxes
VELMOR_API HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName);
VELMOR_API HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);
VELMOR_API HANDLE WINAPI LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad);
VELMOR_API BOOL WINAPI SystemParametersInfoA(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);
VELMOR_API int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
VELMOR_API BOOL WINAPI MessageBeep(UINT uType);
VELMOR_API DWORD WINAPI GetSysColor(int nIndex);

// Painting and device contexts of windows
VELMOR_API HDC WINAPI GetDC(HWND hWnd);
VELMOR_API HDC WINAPI GetWindowDC(HWND hWnd);
// Gives back a context from GetDC or GetWindowDC. One from BeginPaint is ended with EndPaint, and
// one from CreateCompatibleDC with DeleteDC.
VELMOR_API int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
VELMOR_API HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
// Must follow every BeginPaint, which also marks the area as valid. A WM_PAINT handler that
// validates nothing gets the message again and again.
VELMOR_API BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
VELMOR_API int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
VELMOR_API int WINAPI FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
VELMOR_API int WINAPI DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format);
VELMOR_API BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom);
VELMOR_API BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy);
VELMOR_API BOOL WINAPI InflateRect(LPRECT lprc, int dx, int dy);
// The left and top edges count as inside, the right and bottom edges do not. In a rectangle from 0
// to 10, the point 0 is inside and 10 is outside, so adjoining rectangles never both claim a
// point.
VELMOR_API BOOL WINAPI PtInRect(const RECT* lprc, POINT pt);
VELMOR_API BOOL WINAPI IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
VELMOR_API BOOL WINAPI IsRectEmpty(const RECT* lprc);
