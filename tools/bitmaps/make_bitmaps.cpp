// Draws the bitmaps of the game's menus into the disc's menus folder: the
// title picture with its floodlit stadium, the intro card, the backgrounds
// of the other screens, the button states and the frames of the spinning
// ball, all in the game palette (modules/common/menu_art.h lists them).
//
//   make_bitmaps <folder> <regular font> <bold font> <match folder>
//
// The match's textures go into the match folder (match_textures.cpp).
//
// The output is the same on every run: no clock, no unseeded randomness.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>

#include "canvas.h"
#include "match_textures.h"
#include "menu_art.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kHorizon = 250;

std::string g_folder, g_regular, g_bold;

// The file part of a relative data path ("..\data\menus\title.bmp").
std::string FileOf(const char* dataPath) {
  std::string path(dataPath);
  size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Save(const Canvas& canvas, const char* dataPath, bool dither) {
  std::string path = g_folder + "/" + FileOf(dataPath);
  if (!WriteBmp(path, canvas.Width(), canvas.Height(), canvas.Quantize(dither))) {
    std::fprintf(stderr, "make_bitmaps: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// A fixed sequence of pseudo-random numbers (the crowd, the stars).
struct Sequence {
  uint32_t state;
  float Next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
  }
};

void DrawStadium(Canvas& c) {
  c.VerticalGradient(0, kHorizon, Rgb(0x0A1438), Rgb(0x4A78BE));
  Sequence random{1998};
  for (int i = 0; i < 60; ++i) {  // the first stars of the evening
    float x = random.Next() * kWidth, y = random.Next() * 120;
    c.FillEllipse(x, y, 0.9f, 0.9f, Rgb(0xF0F0FF), 0.35f + 0.5f * random.Next());
  }
  // The stands: a dark band full of faces and scarves.
  c.FillRect(0, 186, kWidth, kHorizon, Rgb(0x1A1E2E));
  c.FillPolygon({0, 186, 80, 170, 560, 170, 640, 186}, Rgb(0x22283C));
  const uint32_t scarves[] = {0xDC2828, 0xF0F0F0, 0x2846C8, 0xDCAA28, 0xE6AA82};
  for (int i = 0; i < 1400; ++i) {
    float x = random.Next() * kWidth, y = 176 + random.Next() * 70;
    uint32_t rgb = scarves[static_cast<int>(random.Next() * 5) % 5];
    c.FillEllipse(x, y, 1.2f, 1.2f, Rgb(rgb), 0.25f + 0.3f * random.Next());
  }
  // Floodlight towers with their glow.
  for (float x : {36.0f, 604.0f}) {
    c.Line(x, 60, x, 190, 4, Rgb(0x101420));
    c.FillRect(static_cast<int>(x) - 26, 44, static_cast<int>(x) + 26, 62, Rgb(0x202636));
    for (int lamp = 0; lamp < 4; ++lamp) {
      float lx = x - 19 + lamp * 12.5f;
      c.FillEllipse(lx, 53, 22, 18, Rgb(0xFFF4C8), 0.06f);
      c.FillEllipse(lx, 53, 4.5f, 4.0f, Rgb(0xFFFCE8));
    }
  }
  // The pitch in perspective, mown in stripes.
  const float topLeft = 60, topRight = 580, bottomLeft = -260, bottomRight = 900;
  for (int band = 0; band < 12; ++band) {
    // Bands grow towards the viewer.
    auto depth = [](float t) { return kHorizon + (kHeight - kHorizon) * t * t; };
    float t0 = band / 12.0f, t1 = (band + 1) / 12.0f;
    float y0 = depth(std::sqrt(t0)), y1 = depth(std::sqrt(t1));
    auto edge = [&](float y, float top, float bottom) {
      return top + (bottom - top) * (y - kHorizon) / (kHeight - kHorizon);
    };
    c.FillPolygon({edge(y0, topLeft, bottomLeft), y0, edge(y0, topRight, bottomRight), y0,
                   edge(y1, topRight, bottomRight), y1, edge(y1, topLeft, bottomLeft), y1},
                  Rgb(band % 2 == 0 ? 0x2E8C3A : 0x27793A));
  }
  const Colour chalk = Rgb(0xF4F4F0);
  c.Line(topLeft, kHorizon + 1, topRight, kHorizon + 1, 2, chalk, 0.9f);
  c.Line(topLeft, kHorizon + 1, bottomLeft, kHeight, 2.5f, chalk, 0.9f);
  c.Line(topRight, kHorizon + 1, bottomRight, kHeight, 2.5f, chalk, 0.9f);
  c.Line(320, kHorizon + 1, 320, kHeight, 2.5f, chalk, 0.9f);
  c.StrokeEllipse(320, 342, 118, 40, 2.5f, chalk, 0.9f);
  c.FillEllipse(320, 342, 3.5f, 2, chalk);
  // The goal areas at both ends.
  c.Line(40, 275, 125, 275, 2, chalk, 0.85f);
  c.Line(125, 275, 95, 330, 2, chalk, 0.85f);
  c.Line(95, 330, 0, 330, 2, chalk, 0.85f);
  c.Line(600, 275, 515, 275, 2, chalk, 0.85f);
  c.Line(515, 275, 545, 330, 2, chalk, 0.85f);
  c.Line(545, 330, 640, 330, 2, chalk, 0.85f);
}

void DrawLogo(Canvas& c, float cx, float baseline, int size) {
  TextStyle logo{g_bold, size, Rgb(0xF0C03C), size / 28.0f, Rgb(0x3A1E08), size / 20};
  TextStyle year{g_bold, size * 5 / 9, Rgb(0xE03030), size / 36.0f, Rgb(0x300808), size / 24};
  int width = TextWidth(logo, "VELMOR"), yearWidth = TextWidth(year, "'98");
  float left = cx - (width + 10 + yearWidth) / 2.0f;
  DrawText(c, logo, left, baseline, "VELMOR");
  DrawText(c, year, left + width + 10, baseline - size * 0.42f, "'98");
}

// The title picture: stadium, logo, a dark backdrop behind the buttons.
Canvas TitlePicture() {
  Canvas c(kWidth, kHeight);
  DrawStadium(c);
  DrawLogo(c, 330, 112, 80);
  TextStyle tagline{g_regular, 17, Rgb(0xE8ECFF), 0, {}, 2};
  DrawTextCentred(c, tagline, 330, 140, "a sample game for the Velmor runtime");
  c.FillRoundRect(194, 152, 446, 444, 10, Rgb(0x080C1C), 0.6f);
  return c;
}

Canvas IntroPicture() {
  Canvas c(kWidth, kHeight);
  for (int ring = 30; ring >= 1; --ring)
    c.FillEllipse(320, 240, ring * 14.0f, ring * 10.0f, Rgb(0x3C1450), 0.07f);
  DrawLogo(c, 320, 262, 96);
  TextStyle small{g_regular, 20, Rgb(0xD8D8F0), 0, {}, 2};
  DrawTextCentred(c, small, 320, 318, "runtime sample game");
  return c;
}

// The backgrounds of the other screens: the stadium in the dark, a heading
// and the panel the modules write into.
Canvas PanelPicture(const char* heading) {
  Canvas c(kWidth, kHeight);
  DrawStadium(c);
  c.FillRect(0, 0, kWidth, kHeight, Rgb(0x000000), 0.5f);
  TextStyle title{g_bold, 38, Rgb(0xFFFFFF), 2, Rgb(0x10183A), 3};
  DrawTextCentred(c, title, 320, 66, heading);
  c.FillRoundRect(kPanelLeft - 2, kPanelTop - 2, kPanelRight + 2, kPanelBottom + 2, 12, Rgb(0x8CB4FF), 0.55f);
  c.FillRoundRect(kPanelLeft, kPanelTop, kPanelRight, kPanelBottom, 10, Rgb(0x0A0E22), 0.85f);
  return c;
}

Canvas MoviePicture() {
  Canvas c = PanelPicture("NOW SHOWING");
  // Film strip edges along the panel.
  for (int row : {kPanelTop + 6, kPanelBottom - 22}) {
    c.FillRect(kPanelLeft + 8, row, kPanelRight - 8, row + 16, Rgb(0x16161C));
    for (int x = kPanelLeft + 16; x < kPanelRight - 16; x += 22)
      c.FillRoundRect(static_cast<float>(x), row + 4.0f, x + 11.0f, row + 12.0f, 2, Rgb(0xC8C8C0));
  }
  return c;
}

// Button faces -------------------------------------------------------------------

struct Face {
  uint32_t top, bottom, light, dark;
};
const Face kFaces[4] = {
    {0x3C5CB4, 0x182C70, 0x9CB8FF, 0x080C28},  // normal
    {0x10204C, 0x243C8C, 0x080C28, 0x6480D0},  // pressed: the bevel turned inside out
    {0xF0A834, 0xA85A14, 0xFFE8A0, 0x402008},  // highlighted
    {0x5C5C66, 0x3C3C46, 0x8C8C96, 0x1C1C22},  // disabled
};

Canvas ButtonFace(int width, int height, int state) {
  const Face& f = kFaces[state];
  Canvas c(width, height);
  for (int y = 0; y < height; ++y) {
    Colour row = Mix(Rgb(f.top), Rgb(f.bottom), static_cast<float>(y) / (height - 1));
    c.FillRect(0, y, width, y + 1, row);
  }
  c.FillRect(0, 0, width, 2, Rgb(f.light));
  c.FillRect(0, 0, 2, height, Rgb(f.light));
  c.FillRect(0, height - 2, width, height, Rgb(f.dark));
  c.FillRect(width - 2, 0, width, height, Rgb(f.dark));
  c.FillRect(0, 0, width, 1, Rgb(0x000000), 0.6f);
  c.FillRect(0, height - 1, width, height, Rgb(0x000000), 0.6f);
  return c;
}

bool SaveButton(const ButtonArt& art, int arrow) {
  for (int state = 0; state < 4; ++state) {
    Canvas c = ButtonFace(art.width, art.height, state);
    if (arrow != 0) {
      float cx = art.width / 2.0f + (state == 1 ? 1 : 0), cy = art.height / 2.0f + (state == 1 ? 1 : 0);
      float s = art.height * 0.26f;
      Colour ink = Rgb(state == 3 ? 0xA0A0A8 : 0xFFFFFF);
      if (arrow < 0) {
        c.FillPolygon({cx - s, cy, cx + s * 0.8f, cy - s, cx + s * 0.8f, cy + s}, ink);
      } else {
        c.FillPolygon({cx + s, cy, cx - s * 0.8f, cy + s, cx - s * 0.8f, cy - s}, ink);
      }
    }
    if (!Save(c, art.states[state], true)) return false;
  }
  return true;
}

// The ball ------------------------------------------------------------------------

struct Vec {
  double x, y, z;
};
Vec Normalise(Vec v) {
  double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / l, v.y / l, v.z / l};
}
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Rotates v about the unit axis by angle (Rodrigues).
Vec Rotate(Vec v, Vec axis, double angle) {
  double c = std::cos(angle), s = std::sin(angle), d = Dot(axis, v) * (1 - c);
  Vec cross = {axis.y * v.z - axis.z * v.y, axis.z * v.x - axis.x * v.z, axis.x * v.y - axis.y * v.x};
  return {v.x * c + cross.x * s + axis.x * d, v.y * c + cross.y * s + axis.y * d, v.z * c + cross.z * s + axis.z * d};
}

// The colour of the ball's surface seen along the normal n in frame `frame`;
// the patches sit at the twelve corners of an icosahedron.
Colour BallSurface(Vec n, int frame) {
  static const double kGolden = (1 + std::sqrt(5.0)) / 2;
  static const Vec kCorners[12] = {
      {0, 1, kGolden}, {0, -1, kGolden}, {0, 1, -kGolden}, {0, -1, -kGolden},
      {1, kGolden, 0}, {-1, kGolden, 0}, {1, -kGolden, 0}, {-1, -kGolden, 0},
      {kGolden, 0, 1}, {-kGolden, 0, 1}, {kGolden, 0, -1}, {-kGolden, 0, -1},
  };
  const Vec axis = Normalise({0.35, 1, 0.25});
  Vec body = Rotate(n, axis, -2 * std::numbers::pi * frame / kBallFrames);
  double nearest = -1;
  for (const Vec& corner : kCorners) nearest = std::max(nearest, Dot(body, Normalise(corner)));
  bool patch = nearest > 0.93;
  const Vec light = Normalise({-0.5, -0.65, 0.8});
  double diffuse = 0.3 + 0.7 * std::max(0.0, Dot(n, light));
  Vec reflect = {2 * n.z * n.x, 2 * n.z * n.y, 2 * n.z * n.z - 1};  // the view direction mirrored
  double specular = std::pow(std::max(0.0, Dot(reflect, light)), 24) * 0.6;
  Colour base = patch ? Rgb(0x1E1E28) : Rgb(0xF4F4EC);
  auto shade = [&](float v) { return static_cast<float>(std::min(255.0, v * diffuse + 255 * specular)); };
  return {shade(base.r), shade(base.g), shade(base.b)};
}

bool SaveBallFrames(const Canvas& title) {
  const double radius = kBallSize * 0.42, centre = kBallSize / 2.0;
  for (int frame = 0; frame < kBallFrames; ++frame) {
    Canvas c = title.Crop(kBallX, kBallY, kBallSize, kBallSize);
    c.FillEllipse(static_cast<float>(centre + 3), static_cast<float>(centre + radius * 0.9), static_cast<float>(radius * 0.8),
                  static_cast<float>(radius * 0.18), Rgb(0x000000), 0.35f);  // its shadow
    for (int y = 0; y < kBallSize; ++y) {
      for (int x = 0; x < kBallSize; ++x) {
        // 3 x 3 samples for a smooth rim.
        Colour sum{};
        int hits = 0;
        for (int sy = 0; sy < 3; ++sy) {
          for (int sx = 0; sx < 3; ++sx) {
            double dx = (x + (sx + 0.5) / 3 - centre) / radius, dy = (y + (sy + 0.5) / 3 - centre) / radius;
            double d2 = dx * dx + dy * dy;
            if (d2 > 1) continue;
            Colour s = BallSurface({dx, dy, std::sqrt(1 - d2)}, frame);
            sum.r += s.r, sum.g += s.g, sum.b += s.b;
            ++hits;
          }
        }
        if (hits == 0) continue;
        c.Blend(x, y, {sum.r / hits, sum.g / hits, sum.b / hits}, hits / 9.0f);
      }
    }
    char name[64];
    std::snprintf(name, sizeof name, "..\\data\\menus\\ball%02d.bmp", frame);
    if (!Save(c, name, true)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_bitmaps <folder> <regular font> <bold font> <match folder>\n");
    return 2;
  }
  g_folder = argv[1];
  g_regular = argv[2];
  g_bold = argv[3];
  if (TextWidth({g_bold, 20}, "x") < 0 || TextWidth({g_regular, 20}, "x") < 0) {
    std::fprintf(stderr, "make_bitmaps: cannot open the fonts %s and %s\n", argv[2], argv[3]);
    return 1;
  }
  Canvas title = TitlePicture();
  bool ok = Save(title, kArtTitle, true) && SaveBallFrames(title) && Save(IntroPicture(), kArtIntro, true) &&
            Save(PanelPicture("OPTIONS"), kArtOptions, true) && Save(PanelPicture("NETWORK GAME"), kArtLobby, true) &&
            Save(PanelPicture("TEAM ROSTERS"), kArtRoster, true) && Save(MoviePicture(), kArtMovie, true) &&
            SaveButton(kButtonWide, 0) && SaveButton(kButtonSmall, 0) && SaveButton(kButtonLeft, -1) &&
            SaveButton(kButtonRight, 1) && SaveMatchTextures(argv[4]);
  return ok ? 0 : 1;
}
