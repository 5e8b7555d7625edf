// GDI objects, device contexts, colour mapping, fills and BitBlt.
#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "common/faults.h"
#include "ddraw/display.h"
#include "gdi/gdi_internal.h"
#include "user/user_internal.h"

namespace velmor::gdi {

namespace {

// The handle tables behind GDI, used under GdiLock. `objects` owns each registered object, so
// erasing its entry destroys it. `ownDCs` remembers the one lasting DC of a window whose class has
// CS_OWNDC. `stock` holds handles only, indexed by stock number; the objects themselves are owned
// by `objects` like the rest.
struct Registry {
  std::unordered_map<HGDIOBJ, std::unique_ptr<Object>> objects;
  std::map<HWND, HDC> ownDCs;
  std::vector<HGDIOBJ> stock;
};

// The registry is built on first use and never freed, so it can be reached from static
// initialisers and destructors in other files whatever order they run in.
Registry& R() {
  static Registry* r = new Registry;
  return *r;
}

// A colour-matching cache for one palette: 15-bit colour to index.
struct NearestCache {
  // The palette the table was worked out for. MapColor compares it with the target's palette to
  // find out whether the table is stale.
  PALETTEENTRY palette[256];
  // One slot per 15-bit colour (32 * 32 * 32 = 32768). -1 means not worked out yet, which is why
  // the slots are signed 16-bit although an index fits in a byte.
  std::vector<int16_t> table = std::vector<int16_t>(32768, -1);
};

// The stock objects, by the numbers GetStockObject takes (9 has none).
constexpr int kStockCount = DEFAULT_GUI_FONT + 1;

// Builds the stock objects once, on the first call that needs them. The caller holds GdiLock, and
// Register takes it again, so that lock has to be re-entrant.
void MakeStock() {
  if (!R().stock.empty()) return;
  // Filling the vector with nulls makes it non-empty, which is the sign that the work is done. A
  // number that gets no object below keeps its null, and GetStockObject hands that null on.
  R().stock.assign(kStockCount, nullptr);
  struct StockBrush {
    int index;
    COLORREF color;
    // A hollow brush paints nothing, yet using it counts as success: see FillRect and PATCOPY in
    // BitBlt.
    bool hollow;
  };
  const StockBrush brushes[] = {{WHITE_BRUSH, RGB(255, 255, 255), false}, {LTGRAY_BRUSH, RGB(192, 192, 192), false},
                                {GRAY_BRUSH, RGB(128, 128, 128), false},  {DKGRAY_BRUSH, RGB(64, 64, 64), false},
                                {BLACK_BRUSH, RGB(0, 0, 0), false},       {NULL_BRUSH, RGB(0, 0, 0), true}};
  for (const StockBrush& s : brushes) {
    auto b = std::make_unique<Brush>();
    b->stock = true;
    b->color = s.color;
    b->hollow = s.hollow;
    R().stock[s.index] = Register(std::move(b));
  }
  const StockBrush pens[] = {{WHITE_PEN, RGB(255, 255, 255), false}, {BLACK_PEN, RGB(0, 0, 0), false},
                             {NULL_PEN, RGB(0, 0, 0), true}};
  for (const StockBrush& s : pens) {
    auto p = std::make_unique<Pen>();
    p->stock = true;
    p->color = s.color;
    p->hollow = s.hollow;
    R().stock[s.index] = Register(std::move(p));
  }
  for (int i : {OEM_FIXED_FONT, ANSI_FIXED_FONT, ANSI_VAR_FONT, SYSTEM_FONT, DEVICE_DEFAULT_FONT, SYSTEM_FIXED_FONT,
                DEFAULT_GUI_FONT}) {
    auto f = std::make_unique<Font>();
    f->stock = true;
    R().stock[i] = Register(std::move(f));
  }
  auto pal = std::make_unique<Palette>();
  pal->stock = true;
  PALETTEENTRY def[256];
  {
    // The state lock is taken inside the GDI lock, the same order as in OpenTarget and
    // RealizePalette. It is held only for the copy.
    std::lock_guard<AreaLock> hold(ddraw::StateLock());
    std::memcpy(def, ddraw::Display().system, sizeof(def));
  }
  // The default palette holds the twenty static colours.
  for (int i = 0; i < 10; ++i) pal->entries.push_back(def[i]);
  // The last ten system entries follow directly on the first ten, so system entry 246 becomes
  // entry 10 here and 255 becomes entry 19.
  for (int i = 246; i < 256; ++i) pal->entries.push_back(def[i]);
  R().stock[DEFAULT_PALETTE] = Register(std::move(pal));
}

// Selects the default objects into a new DC. Call it with GdiLock held, before the DC is
// registered, so that no DC is ever found without its defaults.
void InitDC(DC* dc) {
  MakeStock();
  dc->brush = R().stock[WHITE_BRUSH];
  dc->pen = R().stock[BLACK_PEN];
  dc->font = R().stock[SYSTEM_FONT];
  dc->palette = static_cast<HPALETTE>(R().stock[DEFAULT_PALETTE]);
}

// False when the rectangles share no area. Right and bottom edges are exclusive, so rectangles
// that merely touch do not intersect.
bool Intersect(RECT* out, const RECT& a, const RECT& b) { return IntersectRect(out, &a, &b) != FALSE; }

}  // namespace

// Guards the registry and the objects in it. In this file it is taken before the user lock and the
// DirectDraw state lock; taking it while holding either would reverse that order. Like the
// registry it is created on first use and never destroyed.
AreaLock& GdiLock() {
  static auto* lock = new AreaLock(AreaLock::kGdi, "the GDI lock");
  return *lock;
}

// Takes ownership and returns the object's own address as its handle. The address has to be read
// before the move, which leaves `object` empty.
HGDIOBJ Register(std::unique_ptr<Object> object) {
  std::lock_guard<AreaLock> hold(GdiLock());
  HGDIOBJ h = object.get();
  R().objects[h] = std::move(object);
  return h;
}

// Finds an object by handle and kind. An unknown handle is only compared, not followed, so stale
// or made-up values give null. The kind check is what makes the callers' static_cast valid. The
// pointer still belongs to the registry and the lock taken here ends on return, so a caller holds
// GdiLock itself for as long as it uses the result.
Object* Lookup(HGDIOBJ handle, Kind kind) {
  std::lock_guard<AreaLock> hold(GdiLock());
  auto it = R().objects.find(handle);
  if (it == R().objects.end() || it->second->kind != kind) return nullptr;
  return it->second.get();
}

void Unregister(HGDIOBJ handle) {
  std::lock_guard<AreaLock> hold(GdiLock());
  R().objects.erase(handle);
}

DC* LookupDC(HDC hdc) { return static_cast<DC*>(Lookup(hdc, Kind::kDC)); }

// Gives a DC for the desktop, the lasting DC of a CS_OWNDC window, or a fresh DC for any other
// window. Null when the window does not exist.
HDC OpenWindowDC(HWND hwnd, bool client) {
  std::lock_guard<AreaLock> hold(GdiLock());
  bool ownDC = false;
  if (hwnd == GetDesktopWindow()) {
    // The whole screen, unclipped.
    auto dc = std::make_unique<DC>();
    InitDC(dc.get());
    // A null window stands for the whole screen; OpenTarget then uses origin 0,0 and no window
    // clipping.
    dc->hwnd = nullptr;
    return static_cast<HDC>(Register(std::move(dc)));
  }
  {
    // The window pointer is used only inside this block, while the user lock keeps it valid. Only
    // the resulting flag is carried out.
    std::lock_guard<AreaLock> u(user::UserLock());
    user::Window* w = user::Find(hwnd);
    if (w == nullptr) return nullptr;
    // Only client-area requests share the lasting DC. A request for the whole window gets a fresh
    // DC even when the class has CS_OWNDC.
    ownDC = client && w->cls != nullptr && (w->cls->style & CS_OWNDC) != 0;
  }
  if (ownDC) {
    auto it = R().ownDCs.find(hwnd);
    // The same handle comes back each time, with whatever was selected into it still in place. A
    // remembered handle that no longer names a DC is passed over, and the entry is replaced below.
    if (it != R().ownDCs.end() && LookupDC(it->second) != nullptr) return it->second;
  }
  auto dc = std::make_unique<DC>();
  InitDC(dc.get());
  dc->hwnd = hwnd;
  dc->client = client;
  dc->own = ownDC;
  HDC h = static_cast<HDC>(Register(std::move(dc)));
  if (ownDC) R().ownDCs[hwnd] = h;
  return h;
}

// Makes a DC that draws straight into the caller's pixels. The pixels are not copied, so they must
// stay where they are until CloseSurfaceDC. The palette is copied, so later changes to the
// caller's entries do not reach this DC.
HDC OpenSurfaceDC(uint8_t* pixels, int width, int height, LONG pitch, int bpp, const PALETTEENTRY* palette) {
  std::lock_guard<AreaLock> hold(GdiLock());
  auto dc = std::make_unique<DC>();
  InitDC(dc.get());
  dc->surfacePixels = pixels;
  dc->surfaceWidth = width;
  dc->surfaceHeight = height;
  dc->surfacePitch = pitch;
  dc->surfaceBpp = bpp;
  std::memcpy(dc->surfacePalette, palette, sizeof(dc->surfacePalette));
  return static_cast<HDC>(Register(std::move(dc)));
}

bool CloseSurfaceDC(HDC hdc) {
  std::lock_guard<AreaLock> hold(GdiLock());
  DC* dc = LookupDC(hdc);
  // Only a DC with surface pixels is closed here; window and memory DCs are refused.
  if (dc == nullptr || dc->surfacePixels == nullptr) return false;
  Unregister(hdc);
  return true;
}

namespace {

// DirectDraw and user reach GDI only through what it registers here.
[[maybe_unused]] const bool g_registered = [] {
  // This runs while the file's static objects are initialised; the bool exists only to give the
  // lambda something to initialise.
  ddraw::RegisterSurfaceDCProvider({OpenSurfaceDC, CloseSurfaceDC});
  user::RegisterWindowFreedListener(WindowDestroyed);
  return true;
}();

}  // namespace

// Drops the lasting DC of a window that is gone. Other DCs of that window stay registered, but
// OpenTarget refuses them once the window can no longer be found.
void WindowDestroyed(HWND hwnd) {
  std::lock_guard<AreaLock> hold(GdiLock());
  auto it = R().ownDCs.find(hwnd);
  if (it == R().ownDCs.end()) return;
  Unregister(it->second);
  R().ownDCs.erase(it);
}

// Resolves a DC into pixels, pitch, palette, origin and clip list, whichever of the three kinds it
// is: surface, memory or screen. Pass a freshly made Target, because clip rectangles are appended
// for the screen. After true the caller must call CloseTarget, since a screen target leaves the
// DirectDraw state lock held; after false nothing is held and CloseTarget must not be called.
bool OpenTarget(DC* dc, Target* t) {
  if (dc->surfacePixels != nullptr) {
    t->pixels = dc->surfacePixels;
    t->width = dc->surfaceWidth;
    t->height = dc->surfaceHeight;
    t->pitch = dc->surfacePitch;
    t->bitsPerPixel = dc->surfaceBpp;
    t->palette = dc->surfacePalette;
    t->clip = {{0, 0, dc->surfaceWidth, dc->surfaceHeight}};
    return true;
  }
  if (dc->memory) {
    Bitmap* b = dc->bitmap;
    if (b == nullptr) return false;  // the default 1x1 bitmap takes no drawing worth keeping
    t->width = b->width;
    t->height = b->height;
    t->bitsPerPixel = b->bitsPerPixel;
    // A bottom-up bitmap gets a negative pitch, so y still counts downwards from the top row. A
    // 24-bit image 2 pixels wide has a stride of 8, and its rows then lie at 0, -8, -16 from
    // Row(0).
    t->pitch = b->topDown ? b->stride : -b->stride;
    t->pixels = b->Row(0);
    if (b->bitsPerPixel == 8) {
      for (int i = 0; i < 256; ++i) {
        const RGBQUAD& q = b->colors[static_cast<size_t>(i)];
        // RGBQUAD stores blue first and PALETTEENTRY red first, so the entries are converted field
        // by field on each open.
        t->paletteCopy[i] = {q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
      }
      // This points into the Target itself, so a Target must not be copied while in use: the copy
      // would still refer to the first one's palette.
      t->palette = t->paletteCopy;
    }
    t->clip = {{0, 0, b->width, b->height}};
    t->originX = t->originY = 0;
    return true;
  }
  std::vector<RECT> region;
  RECT origin = {0, 0, 0, 0};
  if (dc->hwnd == nullptr) {
    // 65536 pixels each way is simply larger than the screen; the intersection with the canvas
    // below cuts it down.
    region = {{0, 0, 1 << 16, 1 << 16}};
  } else {
    region = user::VisibleRegion(dc->hwnd, dc->client);
    std::lock_guard<AreaLock> u(user::UserLock());
    user::Window* w = user::Find(dc->hwnd);
    if (w == nullptr) return false;
    origin = dc->client ? user::ClientRectScreen(w) : w->rect;
  }
  // Locked by hand rather than by a guard because it must outlive this function: it keeps the
  // canvas in place until CloseTarget. The user lock has already been released.
  ddraw::StateLock().lock();
  ddraw::Canvas c;
  if (!ddraw::GdiCanvas(&c)) {
    // The caller does not call CloseTarget after a failure, so the lock has to be released here.
    ddraw::StateLock().unlock();
    return false;
  }
  t->display = true;
  t->pixels = c.pixels;
  t->width = c.width;
  t->height = c.height;
  t->pitch = c.pitch;
  t->bitsPerPixel = c.bitsPerPixel;
  t->palette = ddraw::VisiblePalette();
  // Added to DC coordinates, the origin gives screen coordinates, which is also what the clip
  // rectangles are in.
  t->originX = origin.left;
  t->originY = origin.top;
  RECT screen = {0, 0, c.width, c.height};
  for (const RECT& r : region) {
    RECT i;
    // A window wholly off the screen ends with an empty clip list. That is still success: drawing
    // then touches no pixel.
    if (Intersect(&i, r, screen)) t->clip.push_back(i);
  }
  return true;
}

// Ends what OpenTarget began. Surface and memory targets hold no lock and need nothing. For the
// screen, the change is noted before the lock is released; this happens after a mere read too.
void CloseTarget(const Target& t) {
  if (!t.display) return;
  ddraw::MarkDisplayChanged();
  ddraw::StateLock().unlock();
}

// Finds the entry with the smallest weighted squared distance, green counting most and blue least.
// On a tie the lowest index wins, and a count of 0 gives index 0.
uint8_t NearestIndex(const PALETTEENTRY* palette, int count, BYTE r, BYTE g, BYTE b) {
  int best = 0;
  // Larger than any possible distance (255 * 255 * 9 = 585225), so the first entry is always
  // accepted.
  long bestDistance = 1L << 30;
  for (int i = 0; i < count; ++i) {
    long dr = palette[i].peRed - r, dg = palette[i].peGreen - g, db = palette[i].peBlue - b;
    long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
      if (d == 0) break;
    }
  }
  return static_cast<uint8_t>(best);
}

// Turns a COLORREF into the value PutPixel stores at this target's depth: a palette index, a 5-6-5
// word or three packed bytes.
uint32_t MapColor(const Target& t, COLORREF c) {
  if (t.bitsPerPixel == 8) {
    // The colour carries its index in the low byte, so no matching is done: 0x01000005 gives 5.
    if ((c & 0xFF000000u) == 0x01000000u) return c & 0xFF;  // PALETTEINDEX
    // Each thread has its own cache, so it needs no lock. It remembers a single palette; switching
    // between targets with different palettes empties it each time.
    static thread_local NearestCache cache;
    if (std::memcmp(cache.palette, t.palette, sizeof(cache.palette)) != 0) {
      std::memcpy(cache.palette, t.palette, sizeof(cache.palette));
      std::fill(cache.table.begin(), cache.table.end(), -1);
    }
    BYTE r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    // Exact colours are matched exactly; others through the 15-bit cache.
    for (int i = 0; i < 256; ++i) {
      if (t.palette[i].peRed == r && t.palette[i].peGreen == g && t.palette[i].peBlue == b) return static_cast<uint32_t>(i);
    }
    // Keeps the top five bits of each channel: 255,128,0 gives 31 << 10 | 16 << 5 | 0 = 32256.
    int key = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
    int16_t& slot = cache.table[static_cast<size_t>(key)];
    // The first colour to reach an empty slot decides the index for all inexact colours that share
    // its key, until the palette changes.
    if (slot < 0) slot = NearestIndex(t.palette, 256, r, g, b);
    return static_cast<uint32_t>(slot);
  }
  if (t.bitsPerPixel == 16) {
    // Green keeps six bits, the others five: 255,128,0 gives 63488 + 1024 + 0 = 64512.
    return static_cast<uint32_t>((GetRValue(c) >> 3) << 11 | (GetGValue(c) >> 2) << 5 | (GetBValue(c) >> 3));
  }
  return static_cast<uint32_t>(GetBValue(c) | GetGValue(c) << 8 | GetRValue(c) << 16);  // stored B, G, R
}

// Stores a value made by MapColor for the same target. There are no bounds checks, so x and y must
// already lie inside a clip rectangle. The row offset is signed because the pitch may be negative.
void PutPixel(const Target& t, int x, int y, uint32_t value) {
  uint8_t* p = t.pixels + static_cast<ptrdiff_t>(y) * t.pitch;
  switch (t.bitsPerPixel) {
    case 8:
      p[x] = static_cast<uint8_t>(value);
      break;
    case 16: {
      uint16_t v = static_cast<uint16_t>(value);
      // Copying the bytes avoids assuming that the row is aligned for 16-bit access.
      std::memcpy(p + 2 * x, &v, 2);
      break;
    }
    default:
      p[3 * x] = static_cast<uint8_t>(value);
      p[3 * x + 1] = static_cast<uint8_t>(value >> 8);
      p[3 * x + 2] = static_cast<uint8_t>(value >> 16);
      break;
  }
}

COLORREF ReadPixel(const Target& t, int x, int y) {
  const uint8_t* p = t.pixels + static_cast<ptrdiff_t>(y) * t.pitch;
  switch (t.bitsPerPixel) {
    case 8: {
      const PALETTEENTRY& e = t.palette[p[x]];
      return RGB(e.peRed, e.peGreen, e.peBlue);
    }
    case 16: {
      uint16_t v;
      std::memcpy(&v, p + 2 * x, 2);
      int r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
      // The top bits are repeated in the low ones so that full intensity comes back as 255: a
      // 5-bit 31 gives 248 | 7 = 255, and a 6-bit 63 gives 252 | 3 = 255.
      return RGB((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
    }
    default:
      return RGB(p[3 * x + 2], p[3 * x + 1], p[3 * x]);
  }
}

// Fills a rectangle given in DC coordinates.
bool FillArea(DC* dc, RECT r, COLORREF color) {
  Target t;
  if (!OpenTarget(dc, &t)) return false;
  // `r` is a copy, so moving it to target coordinates leaves the caller's rectangle alone.
  OffsetRect(&r, t.originX, t.originY);
  uint32_t v = MapColor(t, color);
  for (const RECT& c : t.clip) {
    RECT i;
    if (!Intersect(&i, r, c)) continue;
    for (int y = i.top; y < i.bottom; ++y) {
      if (t.bitsPerPixel == 8) {
        // At 8 bits a pixel is one byte, so a whole run can be set at once.
        std::memset(t.pixels + static_cast<ptrdiff_t>(y) * t.pitch + i.left, static_cast<int>(v),
                    static_cast<size_t>(i.right - i.left));
      } else {
        for (int x = i.left; x < i.right; ++x) PutPixel(t, x, y, v);
      }
    }
  }
  CloseTarget(t);
  return true;
}

}  // namespace velmor::gdi

using namespace velmor::gdi;

// Objects ---------------------------------------------------------------------------

VELMOR_API HGDIOBJ WINAPI GetStockObject(int i) {
  std::lock_guard<AreaLock> hold(GdiLock());
  MakeStock();
  if (i < 0 || i >= static_cast<int>(R().stock.size())) return nullptr;
  return R().stock[static_cast<size_t>(i)];
}

VELMOR_API HBRUSH WINAPI CreateSolidBrush(COLORREF color) {
  int64_t forced = 0;
  if (velmor::ShouldFail("CreateSolidBrush", &forced)) return nullptr;
  auto b = std::make_unique<Brush>();
  b->color = color;
  return static_cast<HBRUSH>(Register(std::move(b)));
}

VELMOR_API BOOL WINAPI DeleteObject(HGDIOBJ h) {
  std::lock_guard<AreaLock> hold(GdiLock());
  auto it = R().objects.find(h);
  // DCs are refused here; they end through DeleteDC, CloseSurfaceDC or WindowDestroyed.
  if (it == R().objects.end() || it->second->kind == Kind::kDC) return FALSE;
  if (it->second->stock) return TRUE;  // stock objects are never deleted
  // A bitmap or palette still selected into a DC stays until it is let go.
  for (auto& [handle, object] : R().objects) {
    if (object->kind != Kind::kDC) continue;
    auto* dc = static_cast<DC*>(object.get());
    // A DC holds its bitmap as a plain pointer, so deleting a selected one would leave OpenTarget
    // drawing into freed memory. Palette and brush are held as handles and compared as such.
    if (dc->bitmap == it->second.get() || dc->palette == h || dc->brush == h) return FALSE;
  }
  R().objects.erase(it);
  return TRUE;
}

VELMOR_API DWORD WINAPI GetObjectType(HGDIOBJ h) {
  std::lock_guard<AreaLock> hold(GdiLock());
  auto it = R().objects.find(h);
  if (it == R().objects.end()) return 0;
  switch (it->second->kind) {
    case Kind::kBrush: return OBJ_BRUSH;
    case Kind::kPen: return OBJ_PEN;
    case Kind::kFont: return OBJ_FONT;
    case Kind::kBitmap: return OBJ_BITMAP;
    case Kind::kPalette: return OBJ_PAL;
    case Kind::kDC: return static_cast<DC*>(it->second.get())->memory ? OBJ_MEMDC : OBJ_DC;
  }
  return 0;
}

VELMOR_API int WINAPI GetObjectA(HANDLE h, int size, LPVOID out) {
  std::lock_guard<AreaLock> hold(GdiLock());
  if (auto* b = static_cast<Bitmap*>(Lookup(h, Kind::kBitmap))) {
    // A null buffer asks for the size needed, which is that of the larger structure.
    if (out == nullptr) return sizeof(DIBSECTION);
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP bm{};
    bm.bmWidth = b->width;
    bm.bmHeight = b->height;
    bm.bmWidthBytes = b->stride;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<WORD>(b->bitsPerPixel);
    bm.bmBits = b->bits.data();
    // The buffer size picks the answer: room for a DIBSECTION gets one, anything smaller that
    // still holds a BITMAP gets just that.
    if (size >= static_cast<int>(sizeof(DIBSECTION))) {
      DIBSECTION ds{};
      ds.dsBm = bm;
      ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
      ds.dsBmih.biWidth = b->width;
      // The sign carries the row order, as in the headers NewBitmap reads: negative means
      // top-down.
      ds.dsBmih.biHeight = b->topDown ? -b->height : b->height;
      ds.dsBmih.biPlanes = 1;
      ds.dsBmih.biBitCount = static_cast<WORD>(b->bitsPerPixel);
      ds.dsBmih.biCompression = BI_RGB;
      ds.dsBmih.biSizeImage = static_cast<DWORD>(b->bits.size());
      ds.dsBmih.biClrUsed = b->bitsPerPixel == 8 ? 256 : 0;
      std::memcpy(out, &ds, sizeof(ds));
      return sizeof(DIBSECTION);
    }
    std::memcpy(out, &bm, sizeof(bm));
    return sizeof(BITMAP);
  }
  if (auto* p = static_cast<Palette*>(Lookup(h, Kind::kPalette))) {
    if (out == nullptr || size < 2) return 0;
    // For a palette the answer is only its number of entries, as a 16-bit value.
    WORD n = static_cast<WORD>(p->entries.size());
    std::memcpy(out, &n, 2);
    return 2;
  }
  return 0;
}

// Device contexts ------------------------------------------------------------------

VELMOR_API HDC WINAPI CreateCompatibleDC(HDC) {
  int64_t forced = 0;
  if (velmor::ShouldFail("CreateCompatibleDC", &forced)) return nullptr;
  std::lock_guard<AreaLock> hold(GdiLock());
  auto dc = std::make_unique<DC>();
  InitDC(dc.get());
  // No bitmap is selected yet, so OpenTarget refuses this DC until SelectObject gives it one.
  dc->memory = true;
  return static_cast<HDC>(Register(std::move(dc)));
}

VELMOR_API BOOL WINAPI DeleteDC(HDC hdc) {
  std::lock_guard<AreaLock> hold(GdiLock());
  DC* dc = LookupDC(hdc);
  // A window's lasting DC stays until WindowDestroyed removes it.
  if (dc == nullptr || dc->own) return FALSE;
  Unregister(hdc);
  return TRUE;
}

VELMOR_API HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  std::lock_guard<AreaLock> hold(GdiLock());
  DC* dc = LookupDC(hdc);
  if (dc == nullptr) return nullptr;
  auto it = R().objects.find(h);
  if (it == R().objects.end()) return nullptr;
  HGDIOBJ old = nullptr;
  switch (it->second->kind) {
    case Kind::kBrush:
      old = dc->brush;
      dc->brush = h;
      return old;
    case Kind::kPen:
      old = dc->pen;
      dc->pen = h;
      return old;
    case Kind::kFont:
      old = dc->font;
      dc->font = h;
      return old;
    case Kind::kBitmap: {
      if (!dc->memory) return nullptr;  // only memory DCs hold bitmaps
      // One 1x1 bitmap, made on first need, stands in for "nothing selected" in every memory DC.
      // It is marked stock, so DeleteObject never removes it and the static pointer and handle
      // stay valid. Inside a DC the same state is a null `bitmap`.
      static Bitmap* defaultBitmap = nullptr;
      static HGDIOBJ defaultHandle = nullptr;
      if (defaultHandle == nullptr) {
        auto b = std::make_unique<Bitmap>();
        b->stock = true;
        b->width = b->height = 1;
        b->bitsPerPixel = 24;
        b->stride = 4;
        b->bits.assign(4, 0);
        defaultBitmap = b.get();
        defaultHandle = Register(std::move(b));
      }
      // The caller gets a real handle even for the default state, so the usual sequence of select,
      // draw and select the old one back works; the next assignment turns that handle into null
      // again.
      old = dc->bitmap != nullptr ? static_cast<HGDIOBJ>(dc->bitmap) : defaultHandle;
      auto* b = static_cast<Bitmap*>(it->second.get());
      dc->bitmap = b == defaultBitmap ? nullptr : b;
      return old;
    }
    default:
      return nullptr;  // palettes go through SelectPalette
  }
}

VELMOR_API int WINAPI GetDeviceCaps(HDC hdc, int index) {
  int bpp;
  {
    // The depth is copied under the lock. The answers describe the display whatever DC is passed,
    // memory DCs included.
    std::lock_guard<AreaLock> hold(velmor::ddraw::StateLock());
    bpp = static_cast<int>(velmor::ddraw::Display().bpp);
  }
  (void)hdc;
  switch (index) {
    case HORZRES: return 640;
    case VERTRES: return 480;
    case BITSPIXEL: return bpp;
    case PLANES: return 1;
    case NUMCOLORS: return bpp == 8 ? 20 : -1;
    case RASTERCAPS: return bpp == 8 ? RC_PALETTE : 0;
    case SIZEPALETTE: return bpp == 8 ? 256 : 0;
    case NUMRESERVED: return bpp == 8 ? 20 : 0;
    default: return 0;
  }
}

VELMOR_API int WINAPI FillRect(HDC hdc, const RECT* r, HBRUSH hbr) {
  if (r == nullptr) return 0;
  std::lock_guard<AreaLock> hold(GdiLock());
  DC* dc = LookupDC(hdc);
  if (dc == nullptr) return 0;
  COLORREF color;
  uintptr_t raw = reinterpret_cast<uintptr_t>(hbr);
  // Small values are colour numbers rather than handles: 6 means system colour 5. Real handles are
  // object addresses and do not fall in this range.
  if (raw > 0 && raw <= 31) {
    color = GetSysColor(static_cast<int>(raw - 1));  // a system colour plus one, as class backgrounds give it
  } else {
    auto* b = static_cast<Brush*>(Lookup(hbr, Kind::kBrush));
    if (b == nullptr) return 0;
    if (b->hollow) return 1;
    color = b->color;
  }
  FillArea(dc, *r, color);
  return 1;
}

VELMOR_API int WINAPI FrameRect(HDC hdc, const RECT* r, HBRUSH hbr) {
  if (r == nullptr || r->left >= r->right || r->top >= r->bottom) return 0;
  // Four one-pixel strips inside the rectangle. For 0,0,10,5 they are rows 0 and 4 and columns 0
  // and 9; the corners are painted twice with the same colour.
  RECT edges[4] = {{r->left, r->top, r->right, r->top + 1},
                   {r->left, r->bottom - 1, r->right, r->bottom},
                   {r->left, r->top, r->left + 1, r->bottom},
                   {r->right - 1, r->top, r->right, r->bottom}};
  for (const RECT& e : edges) FillRect(hdc, &e, hbr);
  return 1;
}

namespace {

// Reads the pixel at x,y of the DC, first writing color there when write is set. A point
// outside every clip rectangle is neither written nor read: CLR_INVALID.
COLORREF AccessPixel(HDC hdc, int x, int y, const COLORREF* write) {
  std::lock_guard<AreaLock> hold(GdiLock());
  DC* dc = LookupDC(hdc);
  if (dc == nullptr) return CLR_INVALID;
  Target t;
  if (!OpenTarget(dc, &t)) return CLR_INVALID;
  POINT p = {x + t.originX, y + t.originY};
  COLORREF result = CLR_INVALID;
  for (const RECT& c : t.clip) {
    if (PtInRect(&c, p)) {
      if (write != nullptr) PutPixel(t, p.x, p.y, MapColor(t, *write));
      // Reading after the write makes SetPixel return the colour actually stored, which on a
      // palette target is that of the chosen entry.
      result = ReadPixel(t, p.x, p.y);
      break;
    }
  }
  CloseTarget(t);
  return result;
}

}  // namespace

VELMOR_API COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color) { return AccessPixel(hdc, x, y, &color); }

VELMOR_API COLORREF WINAPI GetPixel(HDC hdc, int x, int y) { return AccessPixel(hdc, x, y, nullptr); }

// Fills go through FillArea. SRCCOPY runs in two passes: the source is read whole into memory and
// closed, and only then is the destination opened and written. Overlapping areas therefore copy
// correctly, and the two targets are never open together.
VELMOR_API BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  std::lock_guard<AreaLock> hold(GdiLock());
  DC* dst = LookupDC(hdc);
  // An empty area is a success as long as the destination DC exists.
  if (dst == nullptr || cx <= 0 || cy <= 0) return dst != nullptr;
  if (rop == BLACKNESS || rop == WHITENESS || rop == PATCOPY) {
    COLORREF color = rop == BLACKNESS ? RGB(0, 0, 0) : RGB(255, 255, 255);
    if (rop == PATCOPY) {
      auto* b = static_cast<Brush*>(Lookup(dst->brush, Kind::kBrush));
      if (b == nullptr || b->hollow) return TRUE;
      color = b->color;
    }
    return FillArea(dst, {x, y, x + cx, y + cy}, color) ? TRUE : FALSE;
  }
  if (rop != SRCCOPY) return FALSE;
  DC* src = LookupDC(hdcSrc);
  if (src == nullptr) return FALSE;
  if (src->memory && src->bitmap == nullptr) return TRUE;  // the 1x1 default bitmap: nothing to copy

  // Read the source first: it may be the screen itself.
  Target s;
  if (!OpenTarget(src, &s)) return FALSE;
  RECT srcRect = {x1 + s.originX, y1 + s.originY, x1 + s.originX + cx, y1 + s.originY + cy};
  RECT bounds = {0, 0, s.width, s.height};
  // CLR_INVALID marks pixels not read. No colour from RGB() can equal it, because the top byte of
  // those is 0.
  std::vector<COLORREF> colors(static_cast<size_t>(cx) * cy, CLR_INVALID);
  std::vector<uint8_t> indices;
  bool indexed = s.bitsPerPixel == 8;
  if (indexed) indices.assign(colors.size(), 0);
  PALETTEENTRY srcPalette[256];
  // The palette is needed after CloseTarget, when a screen palette is no longer protected by the
  // state lock, so it is copied now.
  if (indexed) std::memcpy(srcPalette, s.palette, sizeof(srcPalette));
  for (const RECT& c : s.clip) {
    RECT area, i;
    if (!Intersect(&area, srcRect, bounds) || !Intersect(&i, area, c)) continue;
    for (int yy = i.top; yy < i.bottom; ++yy) {
      for (int xx = i.left; xx < i.right; ++xx) {
        // Positions count from the unclipped corner, so clipping does not shift the picture: with
        // cx = 4, the pixel one row down and two across is number 6. The write pass uses the same
        // numbering.
        size_t k = static_cast<size_t>(yy - srcRect.top) * cx + (xx - srcRect.left);
        if (indexed) {
          indices[k] = s.pixels[static_cast<ptrdiff_t>(yy) * s.pitch + xx];
          colors[k] = 0;  // marks the pixel as read
        } else {
          colors[k] = ReadPixel(s, xx, yy);
        }
      }
    }
  }
  CloseTarget(s);

  Target t;
  if (!OpenTarget(dst, &t)) return FALSE;
  // Indexed to indexed: each source index maps once to the nearest
  // destination entry (the same index when the palettes agree).
  uint32_t map[256];
  if (indexed) {
    for (int i = 0; i < 256; ++i) {
      map[i] = MapColor(t, RGB(srcPalette[i].peRed, srcPalette[i].peGreen, srcPalette[i].peBlue));
      // MapColor returns the lowest index with a matching colour. If entries 19 and 255 are both
      // white, 255 would turn into 19; this keeps it at 255 when the destination has the same
      // colour there. Only the three colour bytes are compared, not the flags.
      if (t.bitsPerPixel == 8 && std::memcmp(&t.palette[i], &srcPalette[i], 3) == 0) map[i] = static_cast<uint32_t>(i);
    }
  }
  RECT dstRect = {x + t.originX, y + t.originY, x + t.originX + cx, y + t.originY + cy};
  for (const RECT& c : t.clip) {
    RECT i;
    if (!Intersect(&i, dstRect, c)) continue;
    for (int yy = i.top; yy < i.bottom; ++yy) {
      for (int xx = i.left; xx < i.right; ++xx) {
        size_t k = static_cast<size_t>(yy - dstRect.top) * cx + (xx - dstRect.left);
        // The destination keeps its old pixel here.
        if (colors[k] == CLR_INVALID) continue;  // outside the source
        PutPixel(t, xx, yy, indexed ? map[indices[k]] : MapColor(t, colors[k]));
      }
    }
  }
  CloseTarget(t);
  return TRUE;
}

// Palettes --------------------------------------------------------------------------

VELMOR_API HPALETTE WINAPI CreatePalette(const LOGPALETTE* lp) {
  int64_t forced = 0;
  if (velmor::ShouldFail("CreatePalette", &forced)) return nullptr;
  if (lp == nullptr || lp->palVersion != 0x300 || lp->palNumEntries == 0 || lp->palNumEntries > 256) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto p = std::make_unique<Palette>();
  p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
  return static_cast<HPALETTE>(Register(std::move(p)));
}

VELMOR_API HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE pal, BOOL) {
  std::lock_guard<AreaLock> hold(GdiLock());
  DC* dc = LookupDC(hdc);
  if (dc == nullptr || Lookup(pal, Kind::kPalette) == nullptr) return nullptr;
  HPALETTE old = dc->palette;
  // Selecting only records the handle; the screen does not change until RealizePalette.
  dc->palette = pal;
  return old;
}

VELMOR_API UINT WINAPI RealizePalette(HDC hdc) {
  std::lock_guard<AreaLock> hold(GdiLock());
  DC* dc = LookupDC(hdc);
  if (dc == nullptr) return GDI_ERROR;
  auto* p = static_cast<Palette*>(Lookup(dc->palette, Kind::kPalette));
  // The stock palette and memory DCs leave the screen's palette alone, and 0 reports that no entry
  // was set.
  if (p == nullptr || p->stock || dc->memory) return 0;
  std::lock_guard<AreaLock> d(velmor::ddraw::StateLock());
  if (velmor::ddraw::Display().bpp != 8) return 0;  // only a palette display has a palette to set
  // The foreground palette becomes the screen's palette, every entry of it.
  velmor::ddraw::SetSystemPalette(p->entries.data(), 0, static_cast<UINT>(p->entries.size()));
  return static_cast<UINT>(p->entries.size());
}

VELMOR_API UINT WINAPI GetPaletteEntries(HPALETTE pal, UINT start, UINT count, LPPALETTEENTRY out) {
  std::lock_guard<AreaLock> hold(GdiLock());
  auto* p = static_cast<Palette*>(Lookup(pal, Kind::kPalette));
  if (p == nullptr) return 0;
  if (out == nullptr) return static_cast<UINT>(p->entries.size());
  if (start >= p->entries.size()) return 0;
  // The start was checked above, so the subtraction cannot wrap. With 20 entries, start 15 and
  // count 10, 5 are copied.
  count = std::min<UINT>(count, static_cast<UINT>(p->entries.size()) - start);
  std::memcpy(out, p->entries.data() + start, count * sizeof(PALETTEENTRY));
  return count;
}

VELMOR_API UINT WINAPI SetPaletteEntries(HPALETTE pal, UINT start, UINT count, const PALETTEENTRY* in) {
  std::lock_guard<AreaLock> hold(GdiLock());
  auto* p = static_cast<Palette*>(Lookup(pal, Kind::kPalette));
  // Stock palettes are read-only. For others only the object changes; the screen follows at the
  // next RealizePalette.
  if (p == nullptr || p->stock || in == nullptr || start >= p->entries.size()) return 0;
  count = std::min<UINT>(count, static_cast<UINT>(p->entries.size()) - start);
  std::memcpy(p->entries.data() + start, in, count * sizeof(PALETTEENTRY));
  return count;
}

VELMOR_API UINT WINAPI GetSystemPaletteEntries(HDC, UINT start, UINT count, LPPALETTEENTRY out) {
  // Only DirectDraw state is read, so the GDI lock is not needed.
  std::lock_guard<AreaLock> hold(velmor::ddraw::StateLock());
  if (out == nullptr) return 256;
  if (start >= 256) return 0;
  count = std::min<UINT>(count, 256 - start);
  std::memcpy(out, velmor::ddraw::VisiblePalette() + start, count * sizeof(PALETTEENTRY));
  return count;
}

// Text attributes ------------------------------------------------------------------------

namespace {

// The text attribute calls differ only in the field they touch and the value that means
// failure, so one exchange and one read serve them all.
template <typename T>
T ExchangeDCField(HDC hdc, T DC::*field, T value, T failure) {
  std::lock_guard<AreaLock> hold(GdiLock());
  DC* dc = LookupDC(hdc);
  if (dc == nullptr) return failure;
  // The old value is read and the new one stored under one lock, so no other call can slip in
  // between.
  T old = dc->*field;
  dc->*field = value;
  return old;
}

template <typename T>
T ReadDCField(HDC hdc, T DC::*field, T failure) {
  std::lock_guard<AreaLock> hold(GdiLock());
  DC* dc = LookupDC(hdc);
  return dc != nullptr ? dc->*field : failure;
}

}  // namespace

VELMOR_API COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
  // The type is named because CLR_INVALID may have a different integer type, which would make the
  // deduction of T ambiguous.
  return ExchangeDCField<COLORREF>(hdc, &DC::textColor, color, CLR_INVALID);
}

VELMOR_API COLORREF WINAPI GetTextColor(HDC hdc) {
  return ReadDCField<COLORREF>(hdc, &DC::textColor, CLR_INVALID);
}

VELMOR_API COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
  return ExchangeDCField<COLORREF>(hdc, &DC::bkColor, color, CLR_INVALID);
}

VELMOR_API COLORREF WINAPI GetBkColor(HDC hdc) {
  return ReadDCField<COLORREF>(hdc, &DC::bkColor, CLR_INVALID);
}

VELMOR_API int WINAPI SetBkMode(HDC hdc, int mode) {
  // Only the two documented modes are taken; anything else leaves the DC as it was.
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  // 0 can mean failure because neither mode has that value.
  return ExchangeDCField(hdc, &DC::bkMode, mode, 0);
}

VELMOR_API int WINAPI GetBkMode(HDC hdc) {
  return ReadDCField(hdc, &DC::bkMode, 0);
}
