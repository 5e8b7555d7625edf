// The match's textures: their file names on the disc (relative data paths,
// as the data file locator takes them) and their sizes, which the generator
// (tools/bitmaps) and the match module must agree on. Every texture is an
// 8-bit bitmap in the game palette with power-of-two sides (the software
// driver needs them); in the keyed ones index 0 (black) marks the texels
// that are not drawn, and the pictures themselves never use it.
#pragma once

struct TextureArt {
  const char* file;
  int width;
  int height;
  bool keyed;
};

// Opaque: the turf (one tile of mown stripes), the crowd in the stands,
// the advertising boards round the pitch.
inline constexpr TextureArt kArtPitch = {"..\\data\\match\\pitch.bmp", 64, 64, false};
inline constexpr TextureArt kArtCrowd = {"..\\data\\match\\crowd.bmp", 128, 32, false};
inline constexpr TextureArt kArtBoards = {"..\\data\\match\\boards.bmp", 128, 16, false};
// Keyed: the goal net, the ball, the keepers, the ring under the player a
// person controls, and the runners in each team colour (kit0 to kit5, in
// the order of TeamColour).
inline constexpr TextureArt kArtNet = {"..\\data\\match\\net.bmp", 32, 32, true};
inline constexpr TextureArt kArtBall = {"..\\data\\match\\ball.bmp", 16, 16, true};
inline constexpr TextureArt kArtKeeper = {"..\\data\\match\\keeper.bmp", 32, 64, true};
inline constexpr TextureArt kArtRing = {"..\\data\\match\\ring.bmp", 32, 32, true};
inline constexpr int kKitCount = 6;
inline constexpr TextureArt kArtKits[kKitCount] = {
    {"..\\data\\match\\kit0.bmp", 32, 64, true}, {"..\\data\\match\\kit1.bmp", 32, 64, true},
    {"..\\data\\match\\kit2.bmp", 32, 64, true}, {"..\\data\\match\\kit3.bmp", 32, 64, true},
    {"..\\data\\match\\kit4.bmp", 32, 64, true}, {"..\\data\\match\\kit5.bmp", 32, 64, true},
};
