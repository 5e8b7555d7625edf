// Draws the match's textures: the turf, the crowd, the boards, the net, the
// ball, the players in each team colour and the control ring. Keyed
// textures are drawn twice, over black and over white: where the two agree
// the picture covers the texel; where they differ by more than half the
// texel is left transparent (index 0), and the picture's own texels never
// take index 0.
#include "match_textures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "canvas.h"
#include "game_palette.h"
#include "game_state.h"
#include "match_art.h"

namespace {

// Keeps what follows the last backslash, so "a\b.bmp" gives "b.bmp"; a path without a backslash
// comes back whole.
std::string FileOf(const char* dataPath) {
  std::string path(dataPath);
  size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The texels must hold art.width * art.height indices, row by row. A failure is reported here, so
// callers only pass the false on.
bool Write(const std::string& folder, const TextureArt& art, const std::vector<uint8_t>& texels) {
  std::string path = folder + "/" + FileOf(art.file);
  if (!WriteBmp(path, art.width, art.height, texels)) {
    std::fprintf(stderr, "make_bitmaps: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// Starts from a black canvas, so anything draw leaves unpainted comes out black. Nothing here
// steers texels away from index 0; pictures with see-through parts go through SaveKeyed.
bool SaveOpaque(const std::string& folder, const TextureArt& art, const std::function<void(Canvas&)>& draw) {
  Canvas c(art.width, art.height);
  draw(c);
  return Write(folder, art, c.Quantize(false));
}

bool SaveKeyed(const std::string& folder, const TextureArt& art, const std::function<void(Canvas&)>& draw) {
  Canvas onBlack(art.width, art.height, Colour{0, 0, 0});
  Canvas onWhite(art.width, art.height, Colour{255, 255, 255});
  // Both calls must paint exactly the same shapes, since any difference between the canvases is
  // read as transparency. A draw function must therefore carry no state from one call to the next.
  draw(onBlack);
  draw(onWhite);
  // Starts as all index 0, so the texels skipped below stay transparent.
  std::vector<uint8_t> texels(static_cast<size_t>(art.width) * art.height, 0);
  for (int y = 0; y < art.height; ++y)
    for (int x = 0; x < art.width; ++x) {
      Colour a = onBlack.At(x, y), b = onWhite.At(x, y);
      // Uncovered background adds 255 * (1 - alpha) to each channel over white and nothing over
      // black. A half-covered grey of 232 gives 116 and 243.5: the difference of 127.5 in each
      // channel yields alpha 0.5, which is just kept.
      float alpha = 1.0f - ((b.r - a.r) + (b.g - a.g) + (b.b - a.b)) / (3 * 255.0f);
      if (alpha < 0.5f) continue;
      // Over black the channel was scaled by alpha, so dividing restores the full colour: 116 /
      // 0.5 = 232. Soft edges thus get no dark fringe, and the test above keeps the divisor at 0.5
      // or more.
      auto channel = [&](float v) { return static_cast<uint32_t>(std::clamp(v / alpha, 0.0f, 255.0f)); };
      uint8_t index = NearestPaletteIndex(channel(a.r) << 16 | channel(a.g) << 8 | channel(a.b));
      texels[static_cast<size_t>(y) * art.width + x] = index == 0 ? PaletteIndex(kRampGrey, 1) : index;
    }
  return Write(folder, art, texels);
}

void Pitch(Canvas& c) {
  // Two stripes of mown grass across the tile, with a little grain.
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) {
      bool light = x < c.Width() / 2;
      // Gives 0, 2, 4, 6 or 8 from the position alone; x = 1, y = 0 gives 7 % 5 = 2, so 4. Only
      // red and green take it.
      float grain = static_cast<float>((x * 7 + y * 13) % 5) * 2.0f;
      c.FillRect(x, y, x + 1, y + 1, light ? Colour{70 + grain, 150 + grain, 60} : Colour{52 + grain, 124 + grain, 46});
    }
}

void Crowd(Canvas& c) {
  c.VerticalGradient(0, c.Height(), Rgb(0x303848), Rgb(0x181c24));
  uint32_t seed = 0x1998u;
  // The low eight bits are dropped because they repeat with short periods in such a generator,
  // which would show in the small remainders taken below.
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  const uint32_t shirts[] = {0xD02828, 0x2850D8, 0xE0B020, 0xF0F0F0, 0x24A040, 0x8C3CC8, 0xE07030};
  for (int row = 0; row < 4; ++row)
    for (int k = 0; k < 22; ++k) {
      // Odd rows shift by half the spacing of 6. Each figure draws two numbers, position then
      // shirt, so an extra call changes every later figure.
      float x = static_cast<float>(k * 6 + row % 2 * 3 + next() % 3), y = 5.0f + row * 7.5f;
      c.FillEllipse(x, y + 2.5f, 2.2f, 2.0f, Rgb(shirts[next() % 7]));
      // Painted after the shirt, which it slightly overlaps.
      c.FillEllipse(x, y - 0.5f, 1.4f, 1.4f, Rgb(0xE0B090));
    }
}

void Boards(Canvas& c) {
  c.FillRect(0, 0, c.Width(), c.Height(), Rgb(0x1C2E78));
  c.FillRect(0, 0, c.Width(), 2, Rgb(0xF0F0F0));
  c.FillRect(0, c.Height() - 2, c.Width(), c.Height(), Rgb(0x101010));
  for (int k = 0; k < 4; ++k) {
    float x = 8.0f + k * 32;
    c.FillRoundRect(x, 4, x + 18, 12, 3, k % 2 ? Rgb(0xE0B020) : Rgb(0xF0F0F0));
  }
}

void Net(Canvas& c) {
  // Lines sit only at the start of each 8-texel cell, so tiles with sides divisible by 8 repeat
  // without a doubled line.
  for (int i = 0; i < c.Width(); i += 8) c.FillRect(i, 0, i + 1, c.Height(), Rgb(0xE8E8E8));
  for (int j = 0; j < c.Height(); j += 8) c.FillRect(0, j, c.Width(), j + 1, Rgb(0xE8E8E8));
}

void Ball(Canvas& c) {
  c.FillEllipse(8, 8, 7.4f, 7.4f, Rgb(0xF4F4F4));
  c.FillEllipse(8, 8, 2.6f, 2.6f, Rgb(0x202020));
  for (int k = 0; k < 5; ++k) {
    // A fifth of a turn in radians. The spots reach 5.6 + 1.6 = 7.2 from the centre, inside the
    // 7.4 disc.
    float a = k * 1.2566f;
    c.FillEllipse(8 + 5.6f * std::cos(a), 8 + 5.6f * std::sin(a), 1.6f, 1.6f, Rgb(0x202020));
  }
}

// A player seen from the side: head, shirt, shorts, socks.
void Figure(Canvas& c, uint32_t shirt, uint32_t shorts) {
  c.FillEllipse(16, 9, 5, 5.5f, Rgb(0xE0B090));
  // The hair goes over the top of the head, so it must come second.
  c.FillEllipse(16, 6, 5, 3, Rgb(0x5A3A1E));
  c.FillRoundRect(8, 15, 24, 36, 4, Rgb(shirt));
  c.FillRoundRect(4, 16, 9, 32, 2, Rgb(shirt));
  c.FillRoundRect(23, 16, 28, 32, 2, Rgb(shirt));
  // Begins one row above the shirt's lower edge, leaving no transparent gap at the waist; the
  // shoes overlap the socks likewise.
  c.FillRect(9, 35, 23, 43, Rgb(shorts));
  c.FillRoundRect(10, 43, 15, 58, 2, Rgb(0xE8E8E8));
  c.FillRoundRect(17, 43, 22, 58, 2, Rgb(0xE8E8E8));
  c.FillRoundRect(8, 57, 16, 62, 2, Rgb(0x181818));
  c.FillRoundRect(16, 57, 24, 62, 2, Rgb(0x181818));
}

void Ring(Canvas& c) { c.StrokeEllipse(16, 16, 14, 14, 3, Rgb(0xF8E040)); }

}  // namespace

bool SaveMatchTextures(const std::string& folder) {
  bool ok = SaveOpaque(folder, kArtPitch, Pitch) && SaveOpaque(folder, kArtCrowd, Crowd) &&
            SaveOpaque(folder, kArtBoards, Boards) && SaveKeyed(folder, kArtNet, Net) &&
            SaveKeyed(folder, kArtBall, Ball) && SaveKeyed(folder, kArtRing, Ring) &&
            SaveKeyed(folder, kArtKeeper, [](Canvas& c) { Figure(c, 0x303030, 0x181818); });
  // The same k picks the kit's file and its team colour, so both must keep one order. The first
  // failure ends the loop.
  for (int k = 0; ok && k < kKitCount; ++k) {
    uint32_t shirt = TeamColourRgb(static_cast<uint8_t>(k));
    ok = SaveKeyed(folder, kArtKits[k], [shirt](Canvas& c) { Figure(c, shirt, 0xF0F0F0); });
  }
  return ok;
}
