// Cut and cover of spans against one row's coverage list: the worked cases,
// a bitmap model over long random sequences, and pool exhaustion.
#include <gtest/gtest.h>

#include <bitset>
#include <random>
#include <utility>
#include <vector>

#include "soft_cover.h"

using soft::CutResult;
using soft::RunNode;
using Runs = std::vector<std::pair<int, int>>;

namespace {

// Tests how CutAndCover cuts a half-open span of columns against a row's covered runs, hands back
// the visible pieces and, unless keep is set, merges the span into the sorted run list. Runs and
// pieces are linked nodes drawn from two separate pools over arrays the test owns, which must
// outlive the lists. Fixed cases check merging and results, a bitmap checks random sequences, and
// tiny pools check exhaustion. Row bundles this state for the fixed cases, and its List turns a
// node chain into comparable pairs for the other tests too.
struct Row {
  RunNode cover_nodes[64];
  RunNode piece_nodes[64];
  soft::CoverPool cover{cover_nodes, 64, 0};
  soft::CoverPool pieces{piece_nodes, 64, 0};
  RunNode* head = nullptr;

  CutResult Cut(int a, int b, bool keep, Runs* visible = nullptr) {
    RunNode* p = nullptr;
    CutResult r = soft::CutAndCover(&head, a, b, keep, cover, pieces, &p);
    if (visible != nullptr) *visible = List(p);
    return r;
  }
  static Runs List(const RunNode* n) {
    Runs out;
    for (; n != nullptr; n = n->next) out.push_back({n->start, n->end});
    return out;
  }
  Runs Covered() const { return List(head); }
};

}  // namespace

TEST(CutAndCover, CoveringMergesTouchingAndBridgedRuns) {
  struct Case {
    Runs spans;
    Runs want;
  };
  // Ends are exclusive, so 10-20 and 20-30 touch and become one run. 5-55 swallows two runs and
  // ends inside 50-60, giving 5-60, while 25-45 swallows only 30-40 and leaves gaps on both sides.
  const Case cases[] = {
      {{{10, 20}, {20, 30}}, {{10, 30}}},
      {{{20, 30}, {10, 20}}, {{10, 30}}},
      {{{10, 20}, {30, 40}, {15, 35}}, {{10, 40}}},
      {{{10, 20}, {30, 40}, {20, 30}}, {{10, 40}}},
      {{{10, 20}, {30, 40}, {50, 60}, {5, 55}}, {{5, 60}}},
      {{{10, 20}, {30, 40}, {50, 60}, {25, 45}}, {{10, 20}, {25, 45}, {50, 60}}},
      {{{30, 40}, {10, 20}, {0, 5}}, {{0, 5}, {10, 20}, {30, 40}}},
      {{{10, 20}, {12, 18}}, {{10, 20}}},
  };
  for (const Case& c : cases) {
    Row row;
    for (auto [a, b] : c.spans) row.Cut(a, b, false);
    EXPECT_EQ(row.Covered(), c.want);
  }
}

TEST(CutAndCover, ResultsAndVisiblePieces) {
  Row row;
  EXPECT_EQ(row.Cut(0, 100, false), CutResult::Visible);
  Runs vis;
  // Only 100-150 lies beyond the covered 0-100. The merge then makes the list 0-150, which is why
  // 20-140 is hidden next.
  EXPECT_EQ(row.Cut(50, 150, false, &vis), CutResult::Partial);
  EXPECT_EQ(vis, (Runs{{100, 150}}));
  EXPECT_EQ(row.Cut(20, 140, false, &vis), CutResult::Hidden);
  EXPECT_TRUE(vis.empty());
  EXPECT_EQ(row.Cut(200, 210, false), CutResult::Visible);
  EXPECT_EQ(row.Cut(300, 310, false), CutResult::Visible);
  EXPECT_EQ(row.Cut(160, 400, true, &vis), CutResult::Partial);  // kept: nothing covered
  EXPECT_EQ(vis, (Runs{{160, 200}, {210, 300}, {310, 400}}));
  EXPECT_EQ(row.Covered(), (Runs{{0, 150}, {200, 210}, {300, 310}}));
  // A wholly visible span must leave the list alone too when keep is set.
  EXPECT_EQ(row.Cut(155, 160, true), CutResult::Visible);
  EXPECT_EQ(row.Covered(), (Runs{{0, 150}, {200, 210}, {300, 310}}));
}

// A bitmap of covered columns is the model: the visible pieces are the
// uncovered columns of the span, the list is the bitmap's maximal runs.
TEST(CutAndCover, AgreesWithABitmapOverRandomSpans) {
  constexpr int kWidth = 96;
  // The fixed seed repeats the same sequence in each run, so a reported round and step can be
  // replayed.
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    RunNode cover_nodes[200];
    RunNode piece_nodes[200];
    soft::CoverPool cover{cover_nodes, 200, 0};
    soft::CoverPool pieces{piece_nodes, 200, 0};
    RunNode* head = nullptr;
    std::bitset<kWidth> covered;
    for (int step = 0; step < 30; ++step) {
      const int a = int(rng() % kWidth);
      // The length runs from 1 to 20 but stops at the row's edge: with a = 95 the modulus is 1 and
      // b is 96. The span is never empty.
      const int b = a + 1 + int(rng() % std::min(20, kWidth - a));
      const bool keep = rng() % 4 == 0;
      RunNode* p = nullptr;
      const CutResult r = soft::CutAndCover(&head, a, b, keep, cover, pieces, &p);
      std::bitset<kWidth> want_visible, got_visible;
      // Taken from the bitmap before this step's span is added to it, otherwise nothing would
      // count as visible.
      for (int c = a; c < b; ++c) want_visible[c] = !covered[c];
      for (; p != nullptr; p = p->next) {
        ASSERT_LT(p->start, p->end);
        for (int c = p->start; c < p->end; ++c) got_visible[c] = true;
      }
      const int nvis = int(want_visible.count());
      // Visible and Hidden describe the span completely, so the pieces are compared only for
      // Partial.
      if (nvis == b - a) {
        EXPECT_EQ(r, CutResult::Visible);
      } else if (nvis == 0) {
        EXPECT_EQ(r, CutResult::Hidden);
      } else {
        ASSERT_EQ(r, CutResult::Partial);
        EXPECT_EQ(got_visible, want_visible) << "round " << round << " step " << step;
      }
      if (!keep)
        for (int c = a; c < b; ++c) covered[c] = true;
      // A column that continues the last run extends it: columns 3, 4 and 7 give 3-5 and 7-8.
      // Comparing whole lists thus also catches touching runs left unmerged.
      Runs want_list;
      for (int c = 0; c < kWidth; ++c) {
        if (!covered[c]) continue;
        if (!want_list.empty() && want_list.back().second == c) want_list.back().second = c + 1;
        else want_list.push_back({c, c + 1});
      }
      ASSERT_EQ(Row::List(head), want_list) << "round " << round << " step " << step;
    }
  }
}

TEST(CutAndCover, ExhaustedPoolsChangeNothingAndKeepNothing) {
  RunNode cover_nodes[3], piece_nodes[2];
  soft::CoverPool cover{cover_nodes, 3, 0};  // holds 2
  soft::CoverPool pieces{piece_nodes, 2, 0};  // holds 1
  RunNode* head = nullptr;
  RunNode* p = nullptr;
  EXPECT_EQ(soft::CutAndCover(&head, 10, 20, false, cover, pieces, &p), CutResult::Visible);
  EXPECT_EQ(soft::CutAndCover(&head, 30, 40, false, cover, pieces, &p), CutResult::Visible);
  // Spans behind and in front of the existing runs each need a third node, so both are refused and
  // the list stays as it was.
  EXPECT_EQ(soft::CutAndCover(&head, 50, 60, false, cover, pieces, &p), CutResult::Exhausted);
  EXPECT_EQ(soft::CutAndCover(&head, 0, 5, false, cover, pieces, &p), CutResult::Exhausted);
  EXPECT_EQ(Row::List(head), (Runs{{10, 20}, {30, 40}}));
  // Growing a run needs no node.
  EXPECT_EQ(soft::CutAndCover(&head, 40, 45, false, cover, pieces, &p), CutResult::Visible);
  // Two visible pieces need two piece nodes: exhausted, nothing kept or merged.
  EXPECT_EQ(soft::CutAndCover(&head, 5, 50, false, cover, pieces, &p), CutResult::Exhausted);
  EXPECT_EQ(p, nullptr);
  // A piece node taken before the pool ran out has to be given back, or the single piece of the
  // next call would not fit.
  EXPECT_EQ(pieces.cursor, 0);
  EXPECT_EQ(Row::List(head), (Runs{{10, 20}, {30, 45}}));
  // One piece fits.
  EXPECT_EQ(soft::CutAndCover(&head, 15, 25, false, cover, pieces, &p), CutResult::Partial);
  EXPECT_EQ(Row::List(p), (Runs{{20, 25}}));
  // The cover pool is still full, but 10-20 grows to 25 in place and needs no new node.
  EXPECT_EQ(Row::List(head), (Runs{{10, 25}, {30, 45}}));
}
