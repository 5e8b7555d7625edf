// The portable 128-bit integer: the division identity and the sign rules on
// every build, and, where the compiler has its own 128-bit type, every
// operation bit for bit against it on edge values and on random ones of
// every magnitude.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "velmor_int128.h"

namespace {

using velmor::PortableInt128;

// Runs one pool of operands, 25 fixed edge values and 300 random ones, through the arithmetic in
// every pairing, about 105,000 pairs per loop. Division is checked three ways: by worked cases, by
// rebuilding the dividend from quotient and remainder, and against the compiler's type where
// __SIZEOF_INT128__ is defined. Elsewhere that last test is not built, so the others must stand on
// their own. Values are built and compared as two 64-bit words, high word first.
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();

PortableInt128 Words(uint64_t hi, uint64_t lo) { return PortableInt128::FromWords(hi, lo); }

// Values where words carry and borrow, where signs flip, the extremes, and
// the magnitudes the edge walk meets (40-bit coordinates, 56-bit divisors).
std::vector<PortableInt128> EdgeValues() {
  std::vector<PortableInt128> v;
  for (int64_t x : {int64_t(0), int64_t(1), int64_t(-1), int64_t(2), int64_t(-2), int64_t(7), int64_t(-7),
                    int64_t(0xffffffff), int64_t(0x100000000), -int64_t(0x100000000), int64_t(1) << 39,
                    -(int64_t(1) << 39), int64_t(65536) << 40, kMax64, kMin64, kMax64 - 1, kMin64 + 1})
    v.push_back(x);
  v.push_back(Words(0, ~uint64_t(0)));                   // 2^64 - 1
  v.push_back(Words(1, 0));                              // 2^64
  v.push_back(Words(~uint64_t(0), 0));                   // -2^64
  v.push_back(Words(0x7fffffffffffffff, ~uint64_t(0)));  // the largest
  v.push_back(Words(0x8000000000000000, 0));             // the smallest
  v.push_back(Words(0x8000000000000000, 1));
  // 2^96 - 2^32, a run of ones that crosses the boundary between the words.
  v.push_back(Words(0x00000000ffffffff, 0xffffffff00000000));
  // -2^65 + 2^32.
  v.push_back(Words(0xfffffffffffffffe, 0x0000000100000000));
  return v;
}

// Random values of every bit length, both signs.
std::vector<PortableInt128> RandomValues(int count) {
  // The fixed seed and plain remainders, with no library distribution, give the same values on
  // every run, so a failure can be repeated.
  std::mt19937_64 rng(20261218);
  std::vector<PortableInt128> v;
  for (int i = 0; i < count; ++i) {
    // The length, 1 to 128, is drawn first; evenly drawn 128-bit words would almost never give a
    // small value.
    const int bits = int(rng() % 128) + 1;
    uint64_t hi = rng(), lo = rng();
    if (bits <= 64) {
      hi = 0;
      // 64 bits is handled apart because shifting a 64-bit word by 64 is undefined. For 3 bits the
      // mask is 7.
      lo = bits == 64 ? lo : lo & ((uint64_t(1) << bits) - 1);
    } else if (bits < 128) {
      // For 70 bits this keeps the low 6 bits of the high word.
      hi &= (uint64_t(1) << (bits - 64)) - 1;
    }
    PortableInt128 x = Words(hi, lo);
    if (rng() & 1) x = -x;
    v.push_back(x);
  }
  return v;
}

std::vector<PortableInt128> AllValues() {
  std::vector<PortableInt128> v = EdgeValues();
  const std::vector<PortableInt128> r = RandomValues(300);
  v.insert(v.end(), r.begin(), r.end());
  return v;
}

bool IsMin(PortableInt128 x) { return x == Words(0x8000000000000000, 0); }

// The smallest value has no positive counterpart: negating it wraps back to itself, so the result
// is still negative.
PortableInt128 Abs(PortableInt128 x) { return x < 0 ? -x : x; }

TEST(Int128, DivisionTruncatesTowardZeroAndTheRemainderFollowsTheDividend) {
  struct Case {
    int64_t a, b, q, r;
  } cases[] = {
      {7, 2, 3, 1}, {-7, 2, -3, -1}, {7, -2, -3, 1}, {-7, -2, 3, -1}, {0, -5, 0, 0}, {kMin64, -1, 0, 0},
  };
  for (const Case& c : cases) {
    PortableInt128 a = c.a, b = c.b;
    // The quotient does not fit the int64_t field q, so the zeros in this row of the table are not
    // used.
    if (c.a == kMin64) {  // -2^63 / -1 is 2^63, past every 64-bit value
      EXPECT_EQ(a / b, Words(0, uint64_t(1) << 63));
      EXPECT_EQ(a % b, PortableInt128(0));
      continue;
    }
    EXPECT_EQ(a / b, PortableInt128(c.q)) << c.a << " / " << c.b;
    EXPECT_EQ(a % b, PortableInt128(c.r)) << c.a << " % " << c.b;
  }
}

TEST(Int128, QuotientAndRemainderRebuildTheDividend) {
  const std::vector<PortableInt128> values = AllValues();
  for (PortableInt128 a : values) {
    for (PortableInt128 b : values) {
      // Besides division by zero, this leaves out -2^127 / -1, whose quotient 2^127 is one past
      // the largest value.
      if (b == 0 || (IsMin(a) && b == -1)) continue;
      const PortableInt128 q = a / b, r = a % b;
      ASSERT_EQ(q * b + r, a);
      // When b is the smallest value, Abs(b) stays negative and the comparison says nothing, so
      // that divisor is let through.
      ASSERT_TRUE(Abs(r) < Abs(b) || IsMin(b));
      // The identity alone would also accept -7 / 2 as -4 with remainder 1; the sign rule leaves
      // only -3 with remainder -1.
      ASSERT_TRUE(r == 0 || (r < 0) == (a < 0));
    }
  }
}

TEST(Int128, ProductsOfSixtyFourBitValuesAreExact) {
  // (2^63 - 1)^2 = 2^126 - 2^64 + 1 and (-2^63)^2 = 2^126.
  EXPECT_EQ(PortableInt128(kMax64) * kMax64, Words(0x3fffffffffffffff, 1));
  EXPECT_EQ(PortableInt128(kMin64) * kMin64, Words(0x4000000000000000, 0));
  // -(2^126 - 2^63), a negative product whose two words are both nonzero.
  EXPECT_EQ(PortableInt128(kMin64) * kMax64, -(Words(0x3fffffffffffffff, 0x8000000000000000)));
  EXPECT_EQ(int64_t(PortableInt128(-3) * 5), -15);
}

TEST(Int128, ShiftsAndComparisons) {
  const PortableInt128 minusOne = -1;
  for (int n = 0; n < 128; ++n) {
    EXPECT_EQ(minusOne >> n, minusOne) << n;  // arithmetic
    // At n = 127 the one lands in the sign bit, and the arithmetic shift back copies it into every
    // bit, giving -1.
    EXPECT_EQ((PortableInt128(1) << n) >> n, n == 127 ? minusOne : PortableInt128(1)) << n;
  }
  EXPECT_EQ(Words(0x8000000000000000, 0) >> 64, Words(~uint64_t(0), 0x8000000000000000));
  EXPECT_TRUE(Words(0x8000000000000000, 0) < kMin64);
  EXPECT_TRUE(PortableInt128(-1) < 0);
  EXPECT_TRUE(Words(1, 0) > kMax64);
  // The low word is all ones, which would read as -1 if it were compared as signed.
  EXPECT_TRUE(Words(0, ~uint64_t(0)) > 0);
  EXPECT_EQ(PortableInt128(uint64_t(~uint64_t(0))), Words(0, ~uint64_t(0)));  // unsigned zero-extends
}

#if defined(__SIZEOF_INT128__)
using Native = __int128;
using NativeU = unsigned __int128;

// Joined as unsigned so that the shift never works on a negative value; the final conversion keeps
// the bits.
Native ToNative(PortableInt128 x) { return Native((NativeU(x.High()) << 64) | x.Low()); }

TEST(Int128, EveryOperationMatchesTheCompilersOwn) {
  const std::vector<PortableInt128> values = AllValues();
  for (PortableInt128 a : values) {
    const Native na = ToNative(a);
    ASSERT_EQ(int64_t(a), int64_t(na));
    // Negated as unsigned, since negating the smallest signed value would overflow, which is
    // undefined.
    ASSERT_EQ(ToNative(-a), Native(-NativeU(na)));
    for (int n = 0; n < 128; ++n) {
      ASSERT_EQ(ToNative(a << n), Native(NativeU(na) << n)) << n;
      ASSERT_EQ(ToNative(a >> n), na >> n) << n;
    }
    for (PortableInt128 b : values) {
      const Native nb = ToNative(b);
      // Sums and products wrap as the unsigned words do.
      ASSERT_EQ(ToNative(a + b), Native(NativeU(na) + NativeU(nb)));
      ASSERT_EQ(ToNative(a - b), Native(NativeU(na) - NativeU(nb)));
      ASSERT_EQ(ToNative(a * b), Native(NativeU(na) * NativeU(nb)));
      ASSERT_EQ(a < b, na < nb);
      ASSERT_EQ(a == b, na == nb);
      // The compiler's own division is undefined for these pairs and may trap.
      if (nb == 0 || (IsMin(a) && nb == -1)) continue;
      ASSERT_EQ(ToNative(a / b), na / nb);
      ASSERT_EQ(ToNative(a % b), na % nb);
    }
  }
}
#endif

}  // namespace
