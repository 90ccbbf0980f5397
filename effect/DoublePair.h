// Two doubles processed together: the left and right channel of a band
// section, or two neighbouring allpass sections. The portable form is plain
// C++; where SSE2 exists (both of this system's targets) the same operations
// map onto one register. Each lane computes exactly what the scalar
// expression would, so both forms give bit-identical results.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qlumen {

struct PortablePair {
    double lo, hi;

    static PortablePair load(const double* lo, const double* hi) noexcept { return {*lo, *hi}; }
    static PortablePair of(double lo, double hi) noexcept { return {lo, hi}; }
    static PortablePair splat(double value) noexcept { return {value, value}; }
    void store(double* toLo, double* toHi) const noexcept { *toLo = lo, *toHi = hi; }
    double low() const noexcept { return lo; }
    double high() const noexcept { return hi; }
    // (a.hi, b.lo): a window one lane further along a row of pairs.
    static PortablePair straddle(PortablePair a, PortablePair b) noexcept { return {a.hi, b.lo}; }
    // (value, b.lo)
    static PortablePair straddle(double value, PortablePair b) noexcept { return {value, b.lo}; }

    friend PortablePair operator+(PortablePair a, PortablePair b) noexcept { return {a.lo + b.lo, a.hi + b.hi}; }
    friend PortablePair operator-(PortablePair a, PortablePair b) noexcept { return {a.lo - b.lo, a.hi - b.hi}; }
    friend PortablePair operator*(PortablePair a, PortablePair b) noexcept { return {a.lo * b.lo, a.hi * b.hi}; }
};

#if defined(__SSE2__)
struct SsePair {
    __m128d v;

    static SsePair load(const double* lo, const double* hi) noexcept {
        return {_mm_unpacklo_pd(_mm_load_sd(lo), _mm_load_sd(hi))};
    }
    static SsePair of(double lo, double hi) noexcept { return {_mm_set_pd(hi, lo)}; }
    static SsePair splat(double value) noexcept { return {_mm_set1_pd(value)}; }
    void store(double* toLo, double* toHi) const noexcept {
        _mm_store_sd(toLo, v);
        _mm_storeh_pd(toHi, v);
    }
    double low() const noexcept { return _mm_cvtsd_f64(v); }
    double high() const noexcept { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }
    static SsePair straddle(SsePair a, SsePair b) noexcept { return {_mm_shuffle_pd(a.v, b.v, 1)}; }
    static SsePair straddle(double value, SsePair b) noexcept { return {_mm_unpacklo_pd(_mm_set_sd(value), b.v)}; }

    friend SsePair operator+(SsePair a, SsePair b) noexcept { return {_mm_add_pd(a.v, b.v)}; }
    friend SsePair operator-(SsePair a, SsePair b) noexcept { return {_mm_sub_pd(a.v, b.v)}; }
    friend SsePair operator*(SsePair a, SsePair b) noexcept { return {_mm_mul_pd(a.v, b.v)}; }
};
using FastPair = SsePair;
#else
using FastPair = PortablePair;
#endif

}  // namespace qlumen
