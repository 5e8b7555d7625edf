// The twelve textured span routines and the perspective fix-up, driven
// directly on one span of a small frame: exact texel addresses on hand-worked
// spans, and every routine against a per-pixel model over a table of spans.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "soft_span_kernels.h"
#include "span_fixture.h"

using namespace spantest;

namespace {

soft::SpanRoutine Routine(Step step, Write write) {
  const int t = write == Write::kOpaque ? 0 : write == Write::kKeyed ? 1 : 2;
  switch (step) {
    case Step::kSpanAffine:
      return soft::kTexturedSpanRoutines[t << 4];
    case Step::kPlanePerspective:
      return soft::kTexturedSpanRoutines[(t << 4) | 0x04];
    case Step::kSpanPerspective:
      return soft::kTexturedSpanRoutines[(t << 4) | 0x0C];
    case Step::kPlaneAffine:
      return t == 0   ? soft::SpanPlaneAffineOpaque
             : t == 1 ? soft::SpanPlaneAffineKeyed
                      : soft::SpanPlaneAffineTranslucent;
  }
  return nullptr;
}

const char* Name(Step s) {
  switch (s) {
    case Step::kSpanAffine:
      return "span-affine";
    case Step::kPlaneAffine:
      return "plane-affine";
    case Step::kPlanePerspective:
      return "plane-perspective";
    case Step::kSpanPerspective:
      return "span-perspective";
  }
  return "?";
}

std::vector<uint8_t> Row0(const SpanFixture& f) { return {f.frame.begin(), f.frame.begin() + kPitch}; }

}  // namespace

TEST(SpanRoutineTable, LightingBitsNeverChangeTheRoutineAndEveryGroupHasOne) {
  for (int i = 0; i < soft::kTexturedRoutines; ++i) {
    EXPECT_NE(soft::kTexturedSpanRoutines[i], nullptr) << i;
    EXPECT_EQ(soft::kTexturedSpanRoutines[i], soft::kTexturedSpanRoutines[i & ~3]) << i;
  }
  // span_steps without precise is span-affine again.
  for (int t = 0; t < 3; ++t)
    EXPECT_EQ(soft::kTexturedSpanRoutines[(t << 4) | 0x08], soft::kTexturedSpanRoutines[t << 4]);
}

// Texel addresses worked out by hand. The texture's texel value is its index,
// so each pixel names the texel it was read from.
TEST(SpanTexelAddress, OnePixelSpanUsesTheStartValuesUnderEveryStepping) {
  for (Step step : {Step::kSpanAffine, Step::kPlaneAffine, Step::kPlanePerspective, Step::kSpanPerspective}) {
    SpanFixture f;
    f.Texture(4, 2);  // 16 x 4
    const bool persp = step == Step::kPlanePerspective || step == Step::kSpanPerspective;
    SpanSetup s;
    s.x = 5;
    s.count = 1;
    if (persp) {  // 1/z = 0.5: u = 3.25, v = 1.75
      s.p1s = 0.5f, s.p2s = 1.625f, s.p3s = 0.875f, s.p1e = 0.25f, s.p2e = 9.0f, s.p3e = -3.0f;
      f.ctx.gradients.dizDx = -0.25f, f.ctx.gradients.duzDx = 7.0f, f.ctx.gradients.dvzDx = -4.0f;
    } else {
      s.p1s = 3.25f, s.p2s = 1.75f, s.p1e = 40.0f, s.p2e = -9.0f;
      f.ctx.gradients.duDx = 30.0f, f.ctx.gradients.dvDx = -11.0f;
    }
    f.Span(s);
    Routine(step, Write::kOpaque)(&f.ctx);
    EXPECT_EQ(f.frame[5], 1 * 16 + 3) << Name(step);
    EXPECT_EQ(f.frame[4], kUntouched) << Name(step);
    EXPECT_EQ(f.frame[6], kUntouched) << Name(step);
  }
}

TEST(SpanTexelAddress, MinusHalfWrapsToTheLastColumn) {
  for (Step step : {Step::kSpanAffine, Step::kPlaneAffine, Step::kPlanePerspective, Step::kSpanPerspective}) {
    SpanFixture f;
    f.Texture(6, 2);  // 64 x 4
    const bool persp = step == Step::kPlanePerspective || step == Step::kSpanPerspective;
    SpanSetup s;
    s.count = 2;
    if (persp) {
      s.p1s = 1.0f, s.p2s = -0.5f, s.p3s = 2.0f, s.p1e = 1.0f, s.p2e = -0.5f, s.p3e = 2.0f;
    } else {
      s.p1s = -0.5f, s.p2s = 2.0f, s.p1e = -0.5f, s.p2e = 2.0f;
    }
    f.Span(s);
    Routine(step, Write::kOpaque)(&f.ctx);
    EXPECT_EQ(f.frame[0], 2 * 64 + 63) << Name(step);
    EXPECT_EQ(f.frame[1], 2 * 64 + 63) << Name(step);
  }
}

// 1/z starts at 1 and grows 0.1 per pixel, u/z grows 10 per pixel: u at
// pixel 8 is 80 / 1.8 = 44.44, at pixel 16 160 / 2.6 = 61.54. The first run
// steps 5.56 per pixel; a short last run still takes its step from the value
// 8 pixels on (2.14 per pixel), not from its own length.
TEST(SpanTexelAddress, PerspectiveRunsOfEightWithAShortLastRun) {
  const int expected[] = {0, 5, 11, 16, 22, 27, 33, 38, 44, 46};
  for (Step step : {Step::kPlanePerspective, Step::kSpanPerspective}) {
    for (int count : {7, 8, 9, 10}) {
      SpanFixture f;
      f.Texture(8, 0);  // 256 x 1
      f.ctx.gradients.dizDx = 0.1f, f.ctx.gradients.duzDx = 10.0f, f.ctx.gradients.dvzDx = 0.0f;
      SpanSetup s;
      s.count = count;
      s.p1s = 1.0f, s.p1e = 1.0f + 0.1f * count, s.p2s = 0.0f, s.p2e = 10.0f * count;
      f.Span(s);
      Routine(step, Write::kOpaque)(&f.ctx);
      for (int k = 0; k < count; ++k)
        EXPECT_EQ(f.frame[k], expected[k]) << Name(step) << " count " << count << " pixel " << k;
      EXPECT_EQ(f.frame[count], kUntouched);
    }
  }
}

TEST(SpanWriteMode, KeyedTexelsLeaveTheFrameAndTheKeyInForceAtDrawTimeApplies) {
  SpanFixture f;
  f.Texture(4, 0);  // texels 0..15 along u
  SpanSetup s;
  s.count = 16;
  s.p1s = 0.0f, s.p1e = 16.0f;
  f.Span(s);
  soft::g_transparentColour = 3;
  Routine(Step::kSpanAffine, Write::kKeyed)(&f.ctx);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(f.frame[k], k == 3 ? kUntouched : k) << k;

  std::fill(f.frame.begin(), f.frame.end(), kUntouched);
  soft::g_transparentColour = 9;
  Routine(Step::kSpanAffine, Write::kKeyed)(&f.ctx);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(f.frame[k], k == 9 ? kUntouched : k) << k;
  soft::g_transparentColour = 0;
}

TEST(SpanWriteMode, TranslucentTexelsGoThroughTheTableRowTexelColumnDestination) {
  SpanFixture f;
  f.Texture(4, 0);
  for (int t = 0; t < 256; ++t)
    for (int d = 0; d < 256; ++d) f.table[t * 256 + d] = static_cast<uint8_t>(t * 7 + d * 3);
  for (int k = 0; k < kPitch; ++k) f.frame[k] = static_cast<uint8_t>(100 + k);
  SpanSetup s;
  s.x = 1;
  s.count = 13;  // three stores of four and one single pixel
  s.p1s = 0.0f, s.p1e = 13.0f;
  f.Span(s);
  Routine(Step::kSpanAffine, Write::kTranslucent)(&f.ctx);
  EXPECT_EQ(f.frame[0], 100);
  for (int k = 0; k < 13; ++k) EXPECT_EQ(f.frame[1 + k], static_cast<uint8_t>(k * 7 + (101 + k) * 3)) << k;
  EXPECT_EQ(f.frame[14], 114);
}

TEST(SpanWriteMode, NothingIsDrawnWithoutTexelsOrWithoutATranslucencyTable) {
  SpanFixture f;
  f.Texture(4, 0);
  SpanSetup s;
  s.count = 8;
  s.p1e = 8.0f;
  f.Span(s);
  f.ctx.table = nullptr;
  Routine(Step::kSpanAffine, Write::kTranslucent)(&f.ctx);
  f.ctx.texture.map = nullptr;
  Routine(Step::kPlanePerspective, Write::kOpaque)(&f.ctx);
  for (int k = 0; k < kPitch; ++k) EXPECT_EQ(f.frame[k], kUntouched);
}

// Every routine against the per-pixel model, over spans of every length class
// (remainders of four and of eight), negative and large coordinates, wrapping
// in both directions, and piece lists.
struct ModelCase {
  int lw, lh;
  SpanSetup span;
  soft::Gradients g;
};

// Runs body with the vector loops (where the processor has them) and with the
// portable loops.
template <class F>
void OnEveryPath(F body) {
#if SOFT_SPAN_AVX2
  const bool had = soft::g_spanAvx2;
  for (bool vector : {true, false}) {
    if (vector && !had) continue;
    soft::g_spanAvx2 = vector;
    SCOPED_TRACE(vector ? "vector loops" : "portable loops");
    body();
  }
  soft::g_spanAvx2 = had;
#else
  body();
#endif
}

TEST(SpanRoutineModel, EveryRoutineMatchesThePerPixelModel) {
  std::vector<ModelCase> cases;
  auto add = [&](int lw, int lh, SpanSetup s, soft::Gradients g) { cases.push_back({lw, lh, s, g}); };
  const soft::Gradients g1{0.73f, 0, -0.41f, 0, 0.0123f, 0, 0.91f, 0, -0.37f, 0};
  const soft::Gradients g2{-3.1f, 0, 2.6f, 0, -0.004f, 0, -2.2f, 0, 1.9f, 0};
  for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 40}) {
    add(4, 3, {3, n, 0.25f, 0.25f + 0.9f * n, -1.5f, -1.5f - 0.3f * n, 0, 0, {}}, g1);
    add(6, 2, {0, n, 1.0f, 1.0f + 0.05f * n, -3.7f, 12.0f, 2.5f, -7.0f, {}}, g2);
  }
  add(8, 8, {1, 50, 1.0e4f, -2.0e4f, 33000.5f, -32768.25f, 2.0f, 9.0f, {}}, g2);
  add(0, 4, {2, 20, 0.5f, 0.9f, 3.0f, 19.0f, 4.0f, 8.0f, {}}, g1);  // one texel wide
  add(5, 0, {2, 20, 0.5f, 0.9f, 3.0f, 19.0f, 4.0f, 8.0f, {}}, g1);  // one texel high
  add(4, 4, {2, 40, 0.7f, 0.2f, -5.0f, 60.0f, 1.5f, 3.0f, {{4, 9}, {12, 13}, {20, 42}}}, g1);
  add(4, 4, {0, 33, 0.9f, 1.4f, 8.0f, -20.0f, 6.0f, 0.5f, {{1, 2}, {3, 12}, {14, 33}}}, g2);

  OnEveryPath([&] {
    for (Step step : {Step::kSpanAffine, Step::kPlaneAffine, Step::kPlanePerspective, Step::kSpanPerspective}) {
      for (Write write : {Write::kOpaque, Write::kKeyed, Write::kTranslucent}) {
        for (size_t c = 0; c < cases.size(); ++c) {
          SpanFixture f;
          f.Texture(cases[c].lw, cases[c].lh);
          for (size_t i = 0; i < f.table.size(); ++i) f.table[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
          for (int k = 0; k < kPitch; ++k) f.frame[k] = static_cast<uint8_t>(k * 5 + 1);
          f.ctx.gradients = cases[c].g;
          const uint8_t key = 6;
          soft::g_transparentColour = key;
          f.Span(cases[c].span);
          const std::vector<uint8_t> before = Row0(f);
          Routine(step, write)(&f.ctx);
          const std::vector<uint8_t> want = RefRow(f, step, write, key, cases[c].span, before);
          EXPECT_EQ(Row0(f), want) << Name(step) << " write " << int(write) << " case " << c;
          for (size_t k = kPitch; k < f.frame.size(); ++k) ASSERT_EQ(f.frame[k], kUntouched) << "wrote outside row 0";
        }
      }
    }
  });
  soft::g_transparentColour = 0;
}

// Random spans of up to 640 pixels (many runs, whole and in pieces), random
// perspective and affine parameters: every texel address the routines use is
// the one of the extended-precision model, near rounding ties included.
TEST(SpanRoutineModel, RandomSpansMatchTheModelExactly) {
  constexpr int kLong = 640;
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return seed;
  };
  auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * float(next() % 1000003) / 1000003.0f; };
  OnEveryPath([&] {
    int differing = 0;
    for (int c = 0; c < 3000 && differing < 5; ++c) {
      SpanFixture f;
      f.Texture(4, 4);  // 256 distinct texels: every address shows in the pixel
      std::vector<uint8_t> wide(kLong, kUntouched);
      SpanSetup s;
      s.count = 1 + int(next() % kLong);
      // 1/z positive and possibly far from 1; u/z and v/z of either sign.
      const float scale = (c % 3 == 0) ? 1.0f : (c % 3 == 1) ? 0.01f : 40.0f;
      s.p1s = uniform(0.05f, 2.0f) * scale;
      s.p1e = uniform(0.05f, 2.0f) * scale;
      s.p2s = uniform(-300.0f, 300.0f) * scale;
      s.p2e = uniform(-300.0f, 300.0f) * scale;
      s.p3s = uniform(-300.0f, 300.0f) * scale;
      s.p3e = uniform(-300.0f, 300.0f) * scale;
      if (c % 4 == 3) {  // pieces
        int a = int(next() % s.count);
        while (a < s.count) {
          const int b = a + 1 + int(next() % 90);
          s.pieces.push_back({a, b < s.count ? b : s.count});
          a = b + 1 + int(next() % 20);
        }
      }
      const float iz = (s.p1e - s.p1s) / float(s.count);
      f.ctx.gradients = soft::Gradients{uniform(-3, 3), 0, uniform(-3, 3), 0, iz, 0, uniform(-2, 2) * scale, 0,
                                        uniform(-2, 2) * scale, 0};
      f.Span(s);
      soft::RunNode nodes[400];
      soft::RunNode** tail = &f.spans[0].pieces;
      *tail = nullptr;
      for (size_t i = 0; i < s.pieces.size() && i < 400; ++i) {
        nodes[i] = soft::RunNode{s.pieces[i].start, s.pieces[i].end, nullptr};
        *tail = &nodes[i];
        tail = &nodes[i].next;
      }
      f.spans[0].first = wide.data();
      f.DrawInto(wide.data(), kLong, 1);
      for (Step step : {Step::kSpanAffine, Step::kPlaneAffine, Step::kPlanePerspective, Step::kSpanPerspective}) {
        std::fill(wide.begin(), wide.end(), kUntouched);
        Routine(step, Write::kOpaque)(&f.ctx);
        std::vector<uint8_t> want(kLong, kUntouched);
        std::vector<Piece> parts = s.pieces;
        if (parts.empty()) parts.push_back({0, s.count});
        std::vector<uint32_t> us, vs;
        for (const Piece& p : parts) {
          RefCoordinates(step, f.ctx.gradients, s, p.start, p.end - p.start, us, vs);
          for (int k = 0; k < p.end - p.start; ++k) want[size_t(p.start + k)] = RefTexel(f, us[size_t(k)], vs[size_t(k)]);
        }
        if (wide != want) {
          ++differing;
          size_t k = 0;
          while (wide[k] == want[k]) ++k;
          ADD_FAILURE() << Name(step) << " span " << c << " count " << s.count << " pieces " << s.pieces.size()
                        << ": first difference at pixel " << k;
        }
      }
    }
  });
}

// The run starts and steps themselves (not only the texels they select) are
// those of the extended-precision model with the boundaries stepped run after
// run, although the driver computes each boundary directly in double precision.
TEST(SpanRoutineModel, PerspectiveRunValuesMatchTheSteppedExtendedModel) {
  uint64_t seed = 0x2545F4914F6CDD1Dull;
  auto next = [&] {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    return seed;
  };
  auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * float(next() % 1000003) / 1000003.0f; };
  std::vector<soft::RunStep> runs;
  int64_t compared = 0, differing = 0;
  for (int c = 0; c < 20000; ++c) {
    const int32_t count = 1 + int32_t(next() % 640);
    const float scale = (c % 3 == 0) ? 1.0f : (c % 3 == 1) ? 0.01f : 40.0f;
    const float p1s = uniform(0.05f, 2.0f) * scale, p1e = uniform(0.05f, 2.0f) * scale;
    const float p2s = uniform(-300, 300) * scale, p2e = uniform(-300, 300) * scale;
    const float p3s = uniform(-300, 300) * scale, p3e = uniform(-300, 300) * scale;
    // As the span-perspective routine sets up a whole span.
    const double r = 1.0 / double(count);
    const soft::PerspectiveStart p{p1s, p2s, p3s, ((double)p1e - p1s) * r * 8.0, ((double)p2e - p2s) * r * 8.0,
                                   ((double)p3e - p3s) * r * 8.0};
    const int32_t n = (count + 7) / 8;
    runs.assign(size_t(n), soft::RunStep{});
    soft::PerspectiveRunsScalar(runs.data(), 0, n, p);
    // The model: steps and accumulation in extended precision.
    const long double R = 1.0L / count;
    const long double iz8 = ((long double)p1e - p1s) * R * 8.0L, uz8 = ((long double)p2e - p2s) * R * 8.0L,
                      vz8 = ((long double)p3e - p3s) * R * 8.0L;
    long double iz = p1s, uz = p2s, vz = p3s, z = 1.0L / iz, u = uz * z, v = vz * z;
    for (int32_t k = 0; k < n; ++k) {
      iz += iz8, uz += uz8, vz += vz8;
      const long double z2 = 1.0L / iz, u2 = uz * z2, v2 = vz * z2;
      const soft::RunStep want{RefFixed(u), RefFixed(v), RefFixed8192(u2 - u), RefFixed8192(v2 - v)};
      const soft::RunStep& got = runs[size_t(k)];
      ++compared;
      if (got.u != want.u || got.v != want.v || got.du != want.du || got.dv != want.dv) {
        if (differing++ < 5) ADD_FAILURE() << "span " << c << " run " << k << " of " << n;
      }
      u = u2, v = v2;
    }
  }
  EXPECT_EQ(differing, 0) << "of " << compared << " runs";
}

TEST(SpanRoutineModel, SkipsSpansWithoutPixelsAndDrawsTheFollowingOnes) {
  SpanFixture f;
  f.Texture(4, 0);
  SpanSetup s;
  s.count = 4;
  s.p1s = 0.0f, s.p1e = 4.0f;
  f.Span(s);
  f.spans[1] = f.spans[0];
  f.spans[0].count = 0;
  f.spans[1].first = f.frame.data() + 8;
  f.ctx.spanCount = 2;
  Routine(Step::kSpanAffine, Write::kOpaque)(&f.ctx);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(f.frame[k], kUntouched);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(f.frame[8 + k], k);
}

TEST(SpanFixup, TurnsPerspectiveEndsIntoUAndV) {
  SpanFixture f;
  SpanSetup s;
  s.count = 5;
  s.p1s = 0.5f, s.p2s = 3.0f, s.p3s = -1.0f;   // z = 2: u = 6, v = -2
  s.p1e = 0.25f, s.p2e = 2.5f, s.p3e = 0.75f;  // z = 4: u = 10, v = 3
  f.Span(s);
  f.spans[1] = f.spans[0];
  f.spans[1].count = 0;  // left alone
  f.ctx.spanCount = 2;
  soft::SpanFixupPerspective(&f.ctx);
  EXPECT_EQ(f.spans[0].p1Start, 6.0f);
  EXPECT_EQ(f.spans[0].p2Start, -2.0f);
  EXPECT_EQ(f.spans[0].p1End, 10.0f);
  EXPECT_EQ(f.spans[0].p2End, 3.0f);
  EXPECT_EQ(f.spans[1].p1Start, 0.5f);
  EXPECT_EQ(f.spans[1].p2End, 2.5f);
}
