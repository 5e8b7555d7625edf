// The bitmaps of the game's menus: their file names on the disc (relative
// data paths, as the data file locator takes them) and the few facts the
// generator that draws them (tools/bitmaps) and the modules that show them
// must agree on. Every bitmap is 8 bits per pixel in the game palette.
#pragma once

// Full-screen pictures, 640 x 480.
inline constexpr char kArtTitle[] = "..\\data\\menus\\title.bmp";      // main menu
inline constexpr char kArtIntro[] = "..\\data\\menus\\intro.bmp";      // the first entry's intro card
inline constexpr char kArtOptions[] = "..\\data\\menus\\options.bmp";  // OPTIONS
inline constexpr char kArtLobby[] = "..\\data\\menus\\lobby.bmp";      // the network lobby
inline constexpr char kArtRoster[] = "..\\data\\menus\\roster.bmp";    // the team rosters
inline constexpr char kArtMovie[] = "..\\data\\menus\\movie.bmp";      // VELMORU's title card

// Button pictures: one file per button state (normal, pressed, highlighted,
// disabled), named <stem><state>.bmp; the caption is drawn over them.
struct ButtonArt {
  const char* states[4];
  int width;
  int height;
};
inline constexpr ButtonArt kButtonWide = {
    {"..\\data\\menus\\wide0.bmp", "..\\data\\menus\\wide1.bmp", "..\\data\\menus\\wide2.bmp",
     "..\\data\\menus\\wide3.bmp"},
    220,
    36};
inline constexpr ButtonArt kButtonSmall = {
    {"..\\data\\menus\\small0.bmp", "..\\data\\menus\\small1.bmp", "..\\data\\menus\\small2.bmp",
     "..\\data\\menus\\small3.bmp"},
    140,
    30};
inline constexpr ButtonArt kButtonLeft = {
    {"..\\data\\menus\\left0.bmp", "..\\data\\menus\\left1.bmp", "..\\data\\menus\\left2.bmp",
     "..\\data\\menus\\left3.bmp"},
    30,
    30};
inline constexpr ButtonArt kButtonRight = {
    {"..\\data\\menus\\right0.bmp", "..\\data\\menus\\right1.bmp", "..\\data\\menus\\right2.bmp",
     "..\\data\\menus\\right3.bmp"},
    30,
    30};

// The spinning ball of the title screen: frames ball00.bmp to ball15.bmp,
// each a 64 x 64 crop of the title picture at (kBallX, kBallY) with the ball
// drawn over it, so that it sits on the picture seamlessly.
inline constexpr char kArtBallFrame0[] = "..\\data\\menus\\ball00.bmp";
inline constexpr int kBallFrames = 16;
inline constexpr int kBallSize = 64;
inline constexpr int kBallX = 96;
inline constexpr int kBallY = 368;
inline constexpr unsigned kBallFramePeriodMs = 60;

// The panel of the full-screen pictures other than the title and the intro:
// a darker area the modules write their text into.
inline constexpr int kPanelLeft = 32;
inline constexpr int kPanelTop = 88;
inline constexpr int kPanelRight = 608;
inline constexpr int kPanelBottom = 448;
