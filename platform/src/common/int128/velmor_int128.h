// Exact signed 128-bit integers where the compiler has none (32-bit targets).
//
// The rasterizers decide coverage on products of two 40-bit snapped
// coordinates and divide them by 56-bit denominators, so 64 bits are not
// enough. `velmor::Int128` is the compiler's own type where it exists and
// `PortableInt128` elsewhere; the portable one gives the same results bit for
// bit wherever the native one is defined (no overflow): two's complement
// words, division truncating toward zero, right shifts arithmetic.
#pragma once

#include <cstdint>
#include <type_traits>

namespace velmor {

class PortableInt128 {
 public:
  constexpr PortableInt128() = default;
  // Any integer converts implicitly, as it does to the native type: signed
  // ones sign-extended, unsigned ones zero-extended.
  template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
  constexpr PortableInt128(T v)  // NOLINT(google-explicit-constructor)
      : itsLo(uint64_t(v)) {
    if constexpr (std::is_signed_v<T>) itsHi = v < 0 ? ~uint64_t(0) : 0;
  }
  static constexpr PortableInt128 FromWords(uint64_t hi, uint64_t lo) {
    PortableInt128 r;
    r.itsHi = hi;
    r.itsLo = lo;
    return r;
  }
  constexpr uint64_t High() const { return itsHi; }
  constexpr uint64_t Low() const { return itsLo; }

  // The low 64 bits, as the native type's conversion keeps them.
  constexpr explicit operator int64_t() const { return int64_t(itsLo); }
  constexpr explicit operator bool() const { return (itsHi | itsLo) != 0; }

  friend constexpr PortableInt128 operator+(PortableInt128 a, PortableInt128 b) {
    const uint64_t lo = a.itsLo + b.itsLo;
    return FromWords(a.itsHi + b.itsHi + (lo < a.itsLo ? 1 : 0), lo);
  }
  friend constexpr PortableInt128 operator-(PortableInt128 a) { return FromWords(~a.itsHi, ~a.itsLo) + PortableInt128(1); }
  friend constexpr PortableInt128 operator-(PortableInt128 a, PortableInt128 b) {
    return FromWords(a.itsHi - b.itsHi - (a.itsLo < b.itsLo ? 1 : 0), a.itsLo - b.itsLo);
  }
  // The low 128 bits of the product: the same for signed and unsigned words.
  friend constexpr PortableInt128 operator*(PortableInt128 a, PortableInt128 b) {
    const PortableInt128 low = MulWide(a.itsLo, b.itsLo);
    return FromWords(low.itsHi + a.itsHi * b.itsLo + a.itsLo * b.itsHi, low.itsLo);
  }
  friend constexpr PortableInt128 operator/(PortableInt128 a, PortableInt128 b) {
    PortableInt128 q, r;
    DivMod(a, b, &q, &r);
    return q;
  }
  friend constexpr PortableInt128 operator%(PortableInt128 a, PortableInt128 b) {
    PortableInt128 q, r;
    DivMod(a, b, &q, &r);
    return r;
  }
  friend constexpr PortableInt128 operator<<(PortableInt128 a, int n) {
    if (n == 0) return a;
    if (n >= 64) return FromWords(a.itsLo << (n - 64), 0);
    return FromWords(a.itsHi << n | a.itsLo >> (64 - n), a.itsLo << n);
  }
  friend constexpr PortableInt128 operator>>(PortableInt128 a, int n) {
    const uint64_t fill = a.Negative() ? ~uint64_t(0) : 0;
    if (n == 0) return a;
    if (n >= 64) return FromWords(fill, n == 64 ? a.itsHi : (a.itsHi >> (n - 64)) | fill << (128 - n));
    return FromWords(a.itsHi >> n | fill << (64 - n), a.itsLo >> n | a.itsHi << (64 - n));
  }
  PortableInt128& operator+=(PortableInt128 b) { return *this = *this + b; }
  PortableInt128& operator-=(PortableInt128 b) { return *this = *this - b; }
  PortableInt128& operator*=(PortableInt128 b) { return *this = *this * b; }
  PortableInt128& operator/=(PortableInt128 b) { return *this = *this / b; }
  PortableInt128& operator++() { return *this = *this + PortableInt128(1); }
  PortableInt128& operator--() { return *this = *this - PortableInt128(1); }

  friend constexpr bool operator==(PortableInt128 a, PortableInt128 b) { return a.itsHi == b.itsHi && a.itsLo == b.itsLo; }
  friend constexpr bool operator<(PortableInt128 a, PortableInt128 b) {
    if (a.itsHi != b.itsHi) return int64_t(a.itsHi) < int64_t(b.itsHi);
    return a.itsLo < b.itsLo;
  }
  friend constexpr bool operator>(PortableInt128 a, PortableInt128 b) { return b < a; }
  friend constexpr bool operator<=(PortableInt128 a, PortableInt128 b) { return !(b < a); }
  friend constexpr bool operator>=(PortableInt128 a, PortableInt128 b) { return !(a < b); }

 private:
  constexpr bool Negative() const { return int64_t(itsHi) < 0; }

  // The whole 128-bit product of two 64-bit words, from 32-bit halves.
  static constexpr PortableInt128 MulWide(uint64_t a, uint64_t b) {
    const uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t middle = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
    return FromWords(p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xffffffffu));
  }

  // Unsigned division of magnitudes, one bit at a time; the common case of
  // two values that fit 64 bits takes the machine's division.
  static constexpr void DivModUnsigned(PortableInt128 n, PortableInt128 d, PortableInt128* q, PortableInt128* r) {
    if (n.itsHi == 0 && d.itsHi == 0) {
      *q = FromWords(0, n.itsLo / d.itsLo);
      *r = FromWords(0, n.itsLo % d.itsLo);
      return;
    }
    PortableInt128 quotient, remainder;
    for (int bit = 127; bit >= 0; --bit) {
      remainder = remainder << 1;
      const uint64_t word = bit >= 64 ? n.itsHi >> (bit - 64) : n.itsLo >> bit;
      remainder.itsLo |= word & 1;
      if (!UnsignedLess(remainder, d)) {
        remainder = remainder - d;
        if (bit >= 64) {
          quotient.itsHi |= uint64_t(1) << (bit - 64);
        } else {
          quotient.itsLo |= uint64_t(1) << bit;
        }
      }
    }
    *q = quotient;
    *r = remainder;
  }
  static constexpr bool UnsignedLess(PortableInt128 a, PortableInt128 b) {
    return a.itsHi != b.itsHi ? a.itsHi < b.itsHi : a.itsLo < b.itsLo;
  }
  // Truncating toward zero; the remainder takes the dividend's sign.
  static constexpr void DivMod(PortableInt128 a, PortableInt128 b, PortableInt128* q, PortableInt128* r) {
    const bool negA = a.Negative(), negB = b.Negative();
    DivModUnsigned(negA ? -a : a, negB ? -b : b, q, r);
    if (negA != negB) *q = -*q;
    if (negA) *r = -*r;
  }

  uint64_t itsLo = 0;
  uint64_t itsHi = 0;
};

#if defined(__SIZEOF_INT128__) && !defined(VELMOR_PORTABLE_INT128)
using Int128 = __int128;
#else
using Int128 = PortableInt128;
#endif

}  // namespace velmor
