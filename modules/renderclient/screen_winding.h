// The winding the drivers draw: polygons whose vertices run counter-clockwise
// on the screen (x to the right, y downwards). A client that builds its
// polygons in another frame turns them round with this before submitting.
#pragma once

#include <algorithm>

namespace renderclient {

// True when the vertices (anything with x and y) run clockwise on the
// screen, that is, the way the drivers do not draw.
template <typename Vertex>
bool RunsClockwiseOnScreen(const Vertex* v, int n) {
  double area = 0;
  for (int i = 0; i < n; ++i) {
    const Vertex& a = v[i];
    const Vertex& b = v[(i + 1) % n];
    area += double(a.x) * b.y - double(b.x) * a.y;
  }
  return area > 0;
}

// Reverses clockwise vertices so that the drivers draw them.
template <typename Vertex>
void MakeCounterClockwise(Vertex* v, int n) {
  if (RunsClockwiseOnScreen(v, n)) std::reverse(v, v + n);
}

}  // namespace renderclient
