// The render client's visible display: a full-screen window that owns the
// display exclusively, in the platform's 640 x 480 mode at 8 bits (the
// software driver's frames) or 16 bits (the Direct3D drivers'), with a
// primary surface and one back buffer. Frames are drawn off screen and copied,
// centred, to the back buffer before each flip, so the driver's surface keeps
// its memory from frame to frame.
#pragma once

#include <string>

#include "ddraw.h"
#include "windows.h"

namespace renderclient {

class Screen {
 public:
  // False with *why naming the step that failed and the result it gave.
  // bitsPerPixel: 8 or 16, that of the frames to show.
  bool Open(IDirectDraw* dd, int bitsPerPixel, std::string* why);
  // Shows the frame (width x height; at 8 bits through the palette); false once the
  // window is gone (closed, or Escape pressed).
  bool Present(IDirectDrawSurface* frame, int width, int height);
  // Gives the display back; safe after a failed Open.
  void Close(IDirectDraw* dd);

  IDirectDrawSurface* primary() const { return primary_; }

 private:
  HWND window_ = nullptr;
  IDirectDrawSurface* primary_ = nullptr;
  IDirectDrawSurface* back_ = nullptr;
};

}  // namespace renderclient
