// Text through FreeType: one system font, rendered monochrome (an 8-bit
// display has no colours in between), laid out as DrawTextA formats it.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/debug_sink.h"
#include "common/setting_warning.h"
#include "common/settings.h"
#include "gdi/gdi_internal.h"

namespace velmor::gdi {

namespace {

// Measures and draws text with one shared font face. TextOutA and GetTextExtentPoint32A are narrow
// uses of DrawTextImpl, which prepares the string, splits it into lines and then either reports
// their size in the rectangle or draws them one by one. The face and its glyph cache have no lock
// of their own, so whatever reaches them must hold GdiLock, as DrawTextImpl does. Load has to
// succeed before glyphs are fetched, because a glyph asked for without a face is cached empty and
// stays so.
constexpr int kPixelSize = 14;

struct Glyph {
  int width = 0, rows = 0, left = 0, top = 0, advance = 0;
  std::vector<uint8_t> bits;  // one byte per pixel, 1 = ink
};

struct FontFace {
  bool tried = false;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  int ascent = 11, lineHeight = 16;
  std::map<unsigned, Glyph> glyphs;
};

// Built on first use and never deleted, so references to it hold until the process ends.
FontFace& Face() {
  static FontFace* f = new FontFace;
  return *f;
}

// Tries to load once; later calls only repeat the first result, so a changed setting has no effect
// after that. The configured path goes first, then the two fixed ones.
bool Load() {
  FontFace& f = Face();
  if (f.tried) return f.face != nullptr;
  f.tried = true;
  if (FT_Init_FreeType(&f.library) != 0) return false;
  std::string configured = Setting("FONT");
  const char* candidates[] = {configured.c_str(), "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                              "/usr/share/fonts/dejavu/DejaVuSans.ttf"};
  const char* loaded = nullptr;
  for (const char* path : candidates) {
    if (*path != '\0' && FT_New_Face(f.library, path, 0, &f.face) == 0) {
      loaded = path;
      break;
    }
    // A failed attempt must leave no face behind, since the null test below decides whether
    // loading worked.
    f.face = nullptr;
  }
  // Comparing pointers is enough here: loaded is one of the candidate pointers, and configured is
  // not changed in between.
  if (!configured.empty() && loaded != configured.c_str())
    WarnSetting("FONT", configured, "does not load as a font",
                loaded != nullptr ? std::string("using ") + loaded : "text is not drawn");
  if (f.face == nullptr) return false;
  FT_Set_Pixel_Sizes(f.face, 0, kPixelSize);
  // FreeType gives these metrics in 1/64 pixel, so the shift yields whole pixels: 832 becomes 13.
  f.ascent = static_cast<int>(f.face->size->metrics.ascender >> 6);
  f.lineHeight = static_cast<int>(f.face->size->metrics.height >> 6);
  return true;
}

// Text is in the Windows Latin-1 code page; its 0x80-0x9F punctuation maps
// to the Unicode characters it shows.
unsigned ToUnicode(unsigned char c) {
  static const unsigned short k80[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                         0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  // Codes with no character in the table show as a question mark.
  if (c >= 0x80 && c < 0xA0) return k80[c - 0x80] != 0 ? k80[c - 0x80] : '?';
  return c;
}

// Renders a character once and keeps it under its byte value. A character that fails to load is
// kept too, with no ink and no advance, so it is not tried again. Map entries do not move, so the
// returned reference survives later insertions.
const Glyph& GlyphOf(unsigned char c) {
  FontFace& f = Face();
  auto it = f.glyphs.find(c);
  if (it != f.glyphs.end()) return it->second;
  Glyph g;
  if (f.face != nullptr &&
      FT_Load_Char(f.face, ToUnicode(c), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0) {
    FT_GlyphSlot slot = f.face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    g.width = static_cast<int>(bm.width);
    g.rows = static_cast<int>(bm.rows);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.advance = static_cast<int>(slot->advance.x >> 6);
    g.bits.assign(static_cast<size_t>(g.width) * g.rows, 0);
    for (int y = 0; y < g.rows; ++y) {
      // Rows are stepped by pitch, not width, because they may be padded.
      const unsigned char* row = bm.buffer + y * bm.pitch;
      for (int x = 0; x < g.width; ++x) {
        // Monochrome rows hold eight pixels per byte, leftmost in the high bit: x = 10 reads byte
        // 1 with mask 0x20.
        bool ink = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] & (0x80 >> (x & 7))) != 0 : row[x] >= 128;
        g.bits[static_cast<size_t>(y) * g.width + x] = ink ? 1 : 0;
      }
    }
  }
  return f.glyphs.emplace(c, std::move(g)).first->second;
}

int Width(const std::string& s) {
  int w = 0;
  for (unsigned char c : s) w += GlyphOf(c).advance;
  return w;
}

// Removes the '&' markers of underlined characters ("&&" is one '&').
std::string StripPrefixes(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '&') {
      // The extra step skips the second '&', so "A&&B &C" becomes "A&B C". A lone '&' at the end
      // is dropped.
      if (i + 1 < s.size() && s[i + 1] == '&') out += '&', ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

// Splits text into paragraphs at line ends, then breaks these at spaces if DT_WORDBREAK asks for
// it. DT_SINGLELINE overrides both. There is always at least one line, even for empty text, so the
// height is never zero lines.
std::vector<std::string> Layout(const std::string& text, int width, UINT format) {
  std::vector<std::string> lines;
  std::vector<std::string> paragraphs;
  if ((format & DT_SINGLELINE) != 0) {
    std::string one;
    for (char c : text) one += (c == '\r' || c == '\n') ? ' ' : c;
    paragraphs.push_back(one);
  } else {
    std::string cur;
    for (size_t i = 0; i < text.size(); ++i) {
      // The '\n' that follows ends the paragraph, so a "\r\n" pair counts once while a lone '\r'
      // still breaks.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      if (text[i] == '\n' || text[i] == '\r') {
        paragraphs.push_back(cur);
        cur.clear();
      } else {
        cur += text[i];
      }
    }
    paragraphs.push_back(cur);
  }
  for (const std::string& p : paragraphs) {
    if ((format & DT_WORDBREAK) == 0 || (format & DT_SINGLELINE) != 0) {
      lines.push_back(p);
      continue;
    }
    // Words go on a line while they fit; a word wider than the line stands alone.
    std::string line;
    size_t i = 0;
    while (i < p.size()) {
      size_t j = i;
      while (j < p.size() && p[j] != ' ') ++j;
      std::string word = p.substr(i, j - i);
      std::string candidate = line.empty() ? word : line + " " + word;
      // With 30-pixel words, 4-pixel spaces and a width of 70, two words (64) share a line and the
      // third (98) starts the next.
      if (!line.empty() && Width(candidate) > width) {
        lines.push_back(line);
        line = word;
      } else {
        line = candidate;
      }
      i = j;
      while (i < p.size() && p[i] == ' ') ++i;
    }
    lines.push_back(line);
  }
  return lines;
}

// Takes x and y in DC coordinates but clipTo in target pixels, like t.clip; the origin is added
// here. A null clipTo leaves only the DC's own clip.
void DrawLine(const Target& t, const DC& dc, const std::string& line, int x, int y, const RECT* clipTo) {
  FontFace& f = Face();
  uint32_t ink = MapColor(t, dc.textColor);
  int pen = x;
  // The paper goes down before the ink, which it would otherwise cover.
  if (dc.bkMode == OPAQUE) {
    RECT cell = {x + t.originX, y + t.originY, x + Width(line) + t.originX, y + f.lineHeight + t.originY};
    uint32_t paper = MapColor(t, dc.bkColor);
    for (const RECT& c : t.clip) {
      RECT i;
      if (!IntersectRect(&i, &cell, &c)) continue;
      if (clipTo != nullptr && !IntersectRect(&i, &i, clipTo)) continue;
      for (int yy = i.top; yy < i.bottom; ++yy)
        for (int xx = i.left; xx < i.right; ++xx) PutPixel(t, xx, yy, paper);
    }
  }
  for (unsigned char c : line) {
    const Glyph& g = GlyphOf(c);
    // The glyph's top is counted upwards from the baseline, so with an ascent of 11 and a top of 9
    // its first row lies 2 pixels below y.
    int gx = pen + g.left + t.originX, gy = y + f.ascent - g.top + t.originY;
    for (int yy = 0; yy < g.rows; ++yy) {
      for (int xx = 0; xx < g.width; ++xx) {
        if (g.bits[static_cast<size_t>(yy) * g.width + xx] == 0) continue;
        POINT p = {gx + xx, gy + yy};
        if (clipTo != nullptr && !PtInRect(clipTo, p)) continue;
        for (const RECT& r : t.clip) {
          if (PtInRect(&r, p)) {
            PutPixel(t, p.x, p.y, ink);
            // One rectangle holding the pixel is enough; going on could only write it again.
            break;
          }
        }
      }
    }
    pen += g.advance;
  }
}

}  // namespace

// Returns the height of all lines, or 0 when the DC, an argument or the font is missing. The
// height also comes back if the target cannot be opened, though nothing is drawn then.
int DrawTextImpl(HDC hdc, const char* text, int count, RECT* rect, UINT format) {
  std::lock_guard<AreaLock> hold(GdiLock());
  DC* dc = LookupDC(hdc);
  if (dc == nullptr || text == nullptr || rect == nullptr) return 0;
  if (!Load()) {
    static bool told = false;
    if (!told) OutputDebugStringA("DrawTextA: no font could be loaded; text is not drawn.\n");
    told = true;
    return 0;
  }
  // A negative count means the text ends at its null; otherwise at most count bytes are read,
  // stopping early at a null.
  std::string s = count < 0 ? std::string(text) : std::string(text, strnlen(text, static_cast<size_t>(count)));
  if ((format & DT_NOPREFIX) == 0) s = StripPrefixes(s);
  if ((format & DT_EXPANDTABS) != 0) {
    std::string e;
    // Pads to the next multiple of 8: after two characters a tab gives 6 spaces, after eight it
    // gives 8.
    for (char c : s) e += c == '\t' ? std::string(8 - e.size() % 8, ' ') : std::string(1, c);
    s = e;
  }
  FontFace& f = Face();
  int boxWidth = std::max(0, static_cast<int>(rect->right - rect->left));
  std::vector<std::string> lines = Layout(s, boxWidth, format);
  int height = f.lineHeight * static_cast<int>(lines.size());
  // Measuring needs no target: the rectangle keeps its top left corner and is resized to the text.
  if ((format & DT_CALCRECT) != 0) {
    int widest = 0;
    for (const auto& l : lines) widest = std::max(widest, Width(l));
    rect->right = rect->left + widest;
    rect->bottom = rect->top + height;
    return height;
  }
  int y = rect->top;
  if ((format & DT_SINGLELINE) != 0) {
    // A 40-pixel box and a 16-pixel line give an offset of 12. DT_BOTTOM is tested later and so
    // wins over DT_VCENTER.
    if ((format & DT_VCENTER) != 0) y = rect->top + (static_cast<int>(rect->bottom - rect->top) - f.lineHeight) / 2;
    if ((format & DT_BOTTOM) != 0) y = rect->bottom - f.lineHeight;
  }
  Target t;
  if (!OpenTarget(dc, &t)) return height;
  // Can only be built once OpenTarget has filled in the origin.
  RECT clip = {rect->left + t.originX, rect->top + t.originY, rect->right + t.originX, rect->bottom + t.originY};
  const RECT* clipTo = (format & DT_NOCLIP) != 0 ? nullptr : &clip;
  for (const auto& line : lines) {
    int w = Width(line);
    int x = rect->left;
    if ((format & DT_CENTER) != 0) x = rect->left + (boxWidth - w) / 2;
    if ((format & DT_RIGHT) != 0) x = rect->right - w;
    DrawLine(t, *dc, line, x, y, clipTo);
    y += f.lineHeight;
  }
  CloseTarget(t);
  return height;
}

}  // namespace velmor::gdi

VELMOR_API int WINAPI DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format) {
  return velmor::gdi::DrawTextImpl(hdc, text, count, rect, format);
}

VELMOR_API BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR text, int count) {
  if (text == nullptr || count < 0) return FALSE;
  // Only the corner matters: without clipping, wrapping or alignment, the far edges are not used.
  RECT r = {x, y, x + 100000, y + 100000};
  return velmor::gdi::DrawTextImpl(hdc, text, count, &r, DT_NOCLIP | DT_SINGLELINE | DT_NOPREFIX) > 0;
}

VELMOR_API BOOL WINAPI GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, LPSIZE size) {
  if (text == nullptr || size == nullptr || count < 0) return FALSE;
  // Starting at left 0 makes the measured right edge equal to the text's width.
  RECT r = {0, 0, 100000, 0};
  int h = velmor::gdi::DrawTextImpl(hdc, text, count, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  size->cx = r.right;
  size->cy = h;
  return h > 0 || count == 0;
}
