// A small frame, a texture and a polygon context for driving span routines
// directly, plus an independent per-pixel model of the stepping methods.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "soft_internal.h"

namespace spantest {

inline constexpr int kPitch = 64;
inline constexpr int kRows = 4;
inline constexpr uint8_t kUntouched = 0xEE;

enum class Step { kSpanAffine, kPlaneAffine, kPlanePerspective, kSpanPerspective };
enum class Write { kOpaque, kKeyed, kTranslucent };

struct Piece {
  int32_t start, end;
};

// One span on row 0 of the frame.
struct SpanSetup {
  int32_t x = 0;
  int32_t count = 1;
  float p1s = 0, p1e = 0, p2s = 0, p2e = 0, p3s = 0, p3e = 0;
  std::vector<Piece> pieces;  // empty = whole span
};

struct SpanFixture {
  std::vector<uint8_t> frame = std::vector<uint8_t>(kPitch * kRows, kUntouched);
  std::vector<uint8_t> texels;
  int lw = 0, lh = 0;
  std::vector<uint8_t> table = std::vector<uint8_t>(65536);
  alignas(32) soft::SpanRecord spans[4] = {};
  soft::RunNode nodes[16] = {};
  soft::PolyContext ctx = {};

  // The span routines draw into an open scene: make the frame the scene's
  // locked memory and its whole area the viewport.
  SpanFixture() { DrawInto(frame.data(), kPitch, kRows); }
  // Makes other memory of width x rows bytes the scene's frame.
  void DrawInto(uint8_t* memory, int width, int rows) {
    soft::g_scene = soft::SceneState{};
    soft::g_scene.open = 1;
    soft::g_scene.frame = memory;
    soft::g_scene.pitch = width;
    soft::g_scene.clipRight = width - 1;
    soft::g_scene.clipBottom = rows - 1;
    soft::g_scene.lockWidth = width;
    soft::g_scene.lockHeight = rows;
  }
  ~SpanFixture() { soft::g_scene = soft::SceneState{}; }
  SpanFixture(const SpanFixture&) = delete;
  SpanFixture& operator=(const SpanFixture&) = delete;

  // A texture whose texel at (column, row) is row * width + column (mod 256),
  // so that every written pixel names the texel it came from.
  void Texture(int log_w, int log_h) {
    lw = log_w;
    lh = log_h;
    texels.resize(size_t(1) << (lw + lh));
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i);
    ctx.texture = TextureEntry{1 << lw, 1 << lh, 0, texels.data(), lw, lh, 1.0f, 1.0f, 1};
  }

  void Span(const SpanSetup& s) {
    soft::SpanRecord& r = spans[0];
    r = soft::SpanRecord{};
    r.count = s.count;
    r.row = 0;
    r.x = s.x;
    r.first = frame.data() + s.x;
    r.p1Start = s.p1s;
    r.p1End = s.p1e;
    r.p2Start = s.p2s;
    r.p2End = s.p2e;
    r.p3Start = s.p3s;
    r.p3End = s.p3e;
    r.pieces = nullptr;
    soft::RunNode** tail = &r.pieces;
    int n = 0;
    for (const Piece& p : s.pieces) {
      nodes[n] = soft::RunNode{p.start, p.end, nullptr};
      *tail = &nodes[n];
      tail = &nodes[n].next;
      ++n;
    }
    ctx.spans = spans;
    ctx.spanCount = 1;
    ctx.table = table.data();
  }
};

// --- independent model -------------------------------------------------------------------

inline uint32_t RefFixed(long double f) {
  return static_cast<uint32_t>(static_cast<uint64_t>(std::llrint(f * 65536.0L)));
}
inline uint32_t RefFixed8192(long double f) {
  return static_cast<uint32_t>(static_cast<uint64_t>(std::llrint(f * 8192.0L)));
}

inline uint8_t RefTexel(const SpanFixture& f, uint32_t U, uint32_t V) {
  const int64_t ui = static_cast<int32_t>(U) >> 16, vi = static_cast<int32_t>(V) >> 16;
  const int64_t w = int64_t(1) << f.lw, h = int64_t(1) << f.lh;
  const int64_t cu = ((ui % w) + w) % w, cv = ((vi % h) + h) % h;
  return f.texels[static_cast<size_t>(cv * w + cu)];
}

// The coordinates each pixel of [off, off + n) of the span uses.
inline void RefCoordinates(Step step, const soft::Gradients& g, const SpanSetup& s, int32_t off, int32_t n,
                           std::vector<uint32_t>& us, std::vector<uint32_t>& vs) {
  us.clear();
  vs.clear();
  const long double cnt = s.count;
  if (step == Step::kSpanAffine || step == Step::kPlaneAffine) {
    long double du, dv;
    if (step == Step::kSpanAffine) {
      du = ((long double)s.p1e - s.p1s) * (1.0L / cnt);
      dv = ((long double)s.p2e - s.p2s) * (1.0L / cnt);
    } else {
      du = g.duDx;
      dv = g.dvDx;
    }
    const uint32_t U = RefFixed(s.p1s + off * du), V = RefFixed(s.p2s + off * dv);
    const uint32_t DU = RefFixed(du), DV = RefFixed(dv);
    for (int32_t k = 0; k < n; ++k) {
      us.push_back(U + uint32_t(k) * DU);
      vs.push_back(V + uint32_t(k) * DV);
    }
    return;
  }
  // Perspective: 1/z, u/z, v/z in extended precision, advanced by their
  // 8-pixel steps run after run; u and v at each run's end by a division.
  long double siz, suz, svz;
  if (step == Step::kPlanePerspective) {
    siz = g.dizDx;
    suz = g.duzDx;
    svz = g.dvzDx;
  } else {
    const long double r = 1.0L / cnt;
    siz = ((long double)s.p1e - s.p1s) * r;
    suz = ((long double)s.p2e - s.p2s) * r;
    svz = ((long double)s.p3e - s.p3s) * r;
  }
  long double iz = s.p1s + off * siz, uz = s.p2s + off * suz, vz = s.p3s + off * svz;
  const long double iz8 = siz * 8.0L, uz8 = suz * 8.0L, vz8 = svz * 8.0L;
  long double z = 1.0L / iz;
  long double u = uz * z, v = vz * z;
  for (int32_t run = 0; run * 8 < n; ++run) {
    iz += iz8;
    uz += uz8;
    vz += vz8;
    const long double z2 = 1.0L / iz;
    const long double u2 = uz * z2, v2 = vz * z2;
    const uint32_t U = RefFixed(u), V = RefFixed(v);
    const uint32_t DU = RefFixed8192(u2 - u), DV = RefFixed8192(v2 - v);
    for (int32_t k = 0; k < 8 && run * 8 + k < n; ++k) {
      us.push_back(U + uint32_t(k) * DU);
      vs.push_back(V + uint32_t(k) * DV);
    }
    u = u2;
    v = v2;
  }
}

// The frame row the model expects after drawing the span over `before`.
inline std::vector<uint8_t> RefRow(const SpanFixture& f, Step step, Write write, uint8_t key, const SpanSetup& s,
                                   const std::vector<uint8_t>& before) {
  std::vector<uint8_t> row(before.begin(), before.begin() + kPitch);
  std::vector<Piece> parts = s.pieces;
  if (parts.empty()) parts.push_back({s.x, s.x + s.count});
  std::vector<uint32_t> us, vs;
  for (const Piece& p : parts) {
    RefCoordinates(step, f.ctx.gradients, s, p.start - s.x, p.end - p.start, us, vs);
    for (int32_t k = 0; k < p.end - p.start; ++k) {
      const uint8_t t = RefTexel(f, us[k], vs[k]);
      uint8_t& d = row[static_cast<size_t>(p.start + k)];
      switch (write) {
        case Write::kOpaque: d = t; break;
        case Write::kKeyed: if (t != key) d = t; break;
        case Write::kTranslucent: d = f.table[t * 256 + d]; break;
      }
    }
  }
  return row;
}

}  // namespace spantest
