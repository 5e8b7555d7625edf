// The checked build's own heap and bounds checking: a write that would leave
// the viewport and damaged guard bytes around the driver's tables stop the
// process with the standard assertion report; clean scenes pass (every other
// suite runs on the checked objects too).
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "soft_fixture.h"
#include "soft_internal.h"

#if !defined(RENDER_CHECKED)
#error "these cases need the checked objects"
#endif

namespace softtest {
namespace {

constexpr const char* kWriteReport =
    "Assertion failed: InsideViewport\\(.*\\), file RENDER\\\\soft\\\\src\\\\soft_[a-z_]+, line [0-9]+";

// A scene open on viewport (4, 4)-(11, 11) of a 16 x 16 surface, and a
// polygon context of one span record the case points anywhere.
class CheckedDriver : public SoftDriver {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const RECT rect{4, 4, 11, 11};
    Open(16, 16, &rect);
    for (int i = 0; i < 16; ++i) texels[i] = uint8_t(i);
    ctx.texture = TextureEntry{4, 4, 0, texels, 2, 2, 1.0f, 1.0f, 1};
    ctx.table = table;
    ctx.colour = 7;
    ctx.spans = &span;
    ctx.spanCount = 1;
  }
  // One span on `row` from column x of count pixels, with an optional piece.
  void Span(int row, int x, int count, const soft::RunNode* piece = nullptr) {
    span = soft::SpanRecord{};
    span.count = count;
    span.row = row;
    span.x = x;
    span.first = surface->Pixels() + row * surface->Pitch() + x;
    span.p1Start = span.p2Start = span.p3Start = 1.0f;
    span.p1End = span.p2End = span.p3End = 1.0f;
    span.pieces = const_cast<soft::RunNode*>(piece);
  }
  uint8_t texels[16] = {};
  std::vector<uint8_t> tableStore = std::vector<uint8_t>(65536, 0x77);
  const uint8_t* table = tableStore.data();
  soft::SpanRecord span = {};
  soft::PolyContext ctx = {};
};

struct Writer {
  const char* name;
  soft::SpanRoutine routine;
};
const Writer kWriters[] = {
    {"solid fill", soft::SpanFillSolid},
    {"translucent fill", soft::SpanFillTranslucent},
    {"span-affine", soft::kTexturedSpanRoutines[0]},
    {"plane-affine", soft::SpanPlaneAffineOpaque},
    {"plane-perspective", soft::kTexturedSpanRoutines[RDV_MODE_PRECISE]},
    {"span-perspective keyed", soft::kTexturedSpanRoutines[RDV_MODE_PRECISE | RDV_MODE_SPAN_STEPS | RDV_MODE_KEYED]},
    {"span-affine translucent", soft::kTexturedSpanRoutines[RDV_MODE_TRANSLUCENT]},
};

TEST_F(CheckedDriver, EveryWriterDrawsASpanInsideTheViewport) {
  for (const Writer& w : kWriters) {
    surface->Fill(0);
    Span(4, 4, 8);
    w.routine(&ctx);
    EXPECT_NE(surface->At(4, 4) | surface->At(11, 4), 0) << w.name;
    EXPECT_EQ(surface->At(3, 4) | surface->At(12, 4), 0) << w.name;
  }
}

TEST_F(CheckedDriver, AWriteLeavingTheViewportStopsWithTheReport) {
  static const soft::RunNode kPieceBeyond{9, 14, nullptr};  // a damaged piece list
  const struct {
    const char* name;
    int row, x, count;
    const soft::RunNode* piece;
  } spans[] = {
      {"one column past the right edge", 4, 5, 8, nullptr},
      {"left of the viewport", 6, 3, 2, nullptr},
      {"the row above", 3, 4, 4, nullptr},
      {"the row below", 12, 4, 4, nullptr},
      {"running into the next row", 5, 11, 6, nullptr},
  };
  for (const Writer& w : kWriters) {
    for (const auto& s : spans) {
      Span(s.row, s.x, s.count, s.piece);
      EXPECT_DEATH(w.routine(&ctx), kWriteReport) << w.name << ": " << s.name;
    }
  }
  // Pieces are cut to their span by the textured routines; the flat fills
  // assert that the list stays inside it.
  Span(5, 6, 5, &kPieceBeyond);
  EXPECT_DEATH(soft::SpanFillSolid(&ctx),
               "Assertion failed: p->start >= s.x && p->end <= s.x \\+ s.count, file RENDER\\\\soft\\\\src\\\\soft_poly");
  surface->Fill(0);
  soft::kTexturedSpanRoutines[0](&ctx);
  EXPECT_EQ(surface->At(11, 5), 0) << "clipped to the span";
  EXPECT_NE(surface->At(10, 5), 0);
}

TEST_F(CheckedDriver, NoWriteOutsideAScene) {
  ASSERT_EQ(RDV_EndScene(), RDV_OK);
  Span(5, 5, 2);
  EXPECT_DEATH(soft::SpanFillSolid(&ctx), kWriteReport);
}

// A stray write into the bytes just before or after one of the driver's
// tables is found when the scene ends or the driver is released.
TEST_F(CheckedDriver, DamagedGuardBytesStopTheDriverAtEndSceneAndRelease) {
  struct Table {
    const char* name;
    unsigned char* before;
    unsigned char* after;
  };
  auto bytes = [](auto& array) { return reinterpret_cast<unsigned char*>(&array); };
  auto past = [](auto& array) { return reinterpret_cast<unsigned char*>(std::end(array)); };
  const Table tables[] = {
      {"g_textures", bytes(soft::g_textures), past(soft::g_textures)},
      {"g_viewports", bytes(soft::g_viewports), past(soft::g_viewports)},
      {"g_palette", bytes(soft::g_palette), past(soft::g_palette)},
  };
  const struct {
    const char* call;
    int32_t (*run)();
  } checks[] = {{"RDV_EndScene", RDV_EndScene}, {"RDV_Release", RDV_Release}};
  for (const Table& t : tables) {
    for (const auto& c : checks) {
      for (bool after : {false, true}) {
        const std::string report = std::string("Assertion failed: guard bytes of ") + t.name +
                                   " intact, file RENDER\\\\soft\\\\src\\\\soft_core, line [0-9]+";
        volatile unsigned char* stray = after ? t.after : t.before - 1;
        EXPECT_DEATH(
            {
              *stray = static_cast<unsigned char>(*stray ^ 0x5A);
              c.run();
            },
            report)
            << t.name << (after ? " after" : " before") << ", " << c.call;
      }
    }
  }
  EXPECT_EQ(RDV_EndScene(), RDV_OK) << "the guards of this process are intact";
}

}  // namespace
}  // namespace softtest
