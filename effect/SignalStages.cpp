#include "effect/SignalStages.h"

#include <algorithm>
#include <type_traits>

#include "effect/Denormals.h"
#include "effect/DoublePair.h"

namespace qlumen {
namespace {

// --- Allpass chain ----------------------------------------------------------

constexpr int kLastAllpass = kAllpassSections - 1;

struct AllpassPipeline {
    double p;
    double in[kAllpassSections];   // each section's previous input
    double out[kAllpassSections];  // each section's latest output

    // One step of the wavefront for sections lo..hi only (block edges).
    QLUMEN_INLINE void partialStep(double* x, int t, int lo, int hi) noexcept {
        for (int j = hi; j >= lo; --j) {
            const double input = j == 0 ? x[t] : out[j - 1];
            const double y = p * (out[j] - input) + in[j];
            in[j] = input;
            out[j] = y;
            if (j == kLastAllpass) x[t - kLastAllpass] = y;
        }
    }
};

// Steady state: all twelve sections busy, each on its own frame; sections
// 2k and 2k + 1 share one pair.
template <class Pair>
QLUMEN_INLINE void runAllpassSteady(double p, double* in, double* out, double* x, int tBegin, int tEnd) noexcept {
    constexpr int kPairs = kAllpassSections / 2;
    const Pair coefficient = Pair::splat(p);
    Pair previousIn[kPairs], latestOut[kPairs];
    for (int k = 0; k < kPairs; ++k) {
        previousIn[k] = Pair::of(in[2 * k], in[2 * k + 1]);
        latestOut[k] = Pair::of(out[2 * k], out[2 * k + 1]);
    }
    for (int t = tBegin; t < tEnd; ++t) {
        // Section j takes section j − 1's output of the previous step.
        Pair input[kPairs];
        input[0] = Pair::straddle(x[t], latestOut[0]);
#pragma GCC unroll 6
        for (int k = 1; k < kPairs; ++k)
            input[k] = Pair::straddle(latestOut[k - 1], latestOut[k]);
#pragma GCC unroll 6
        for (int k = 0; k < kPairs; ++k) {
            latestOut[k] = coefficient * (latestOut[k] - input[k]) + previousIn[k];
            previousIn[k] = input[k];
        }
        x[t - kLastAllpass] = latestOut[kPairs - 1].high();
    }
    for (int k = 0; k < kPairs; ++k) {
        previousIn[k].store(&in[2 * k], &in[2 * k + 1]);
        latestOut[k].store(&out[2 * k], &out[2 * k + 1]);
    }
}

#if QLUMEN_HAS_WIDE_BUILD
// The AVX2 build: the twelve sections in three groups of four lanes, group k
// holding sections k, k + 3, k + 6 and k + 9. Each group's input is then the
// previous group's output lane for lane, and only the first group shifts its
// lanes, once per frame. With two-lane registers the groups split and spill,
// so the other builds keep the pairs.
//
// The block's first and last eleven steps, where only some sections have a
// frame to work on, run the same step with the idle sections' lanes masked
// back to their state: one vector step per frame instead of a scalar pass
// over the busy sections.
typedef double AllpassQuad __attribute__((vector_size(32)));
typedef long long AllpassLanes __attribute__((vector_size(32)));

struct AllpassQuads {
    static constexpr int kGroups = 3;
    static_assert(kAllpassSections == 4 * kGroups);

    AllpassQuad coefficient;
    AllpassQuad previousIn[kGroups], latestOut[kGroups];

    // One step of the wavefront; with Masked, only the sections that have a
    // frame of [0, n) at step t change.
    template <bool Masked>
    QLUMEN_INLINE void step(double* x, int t, int n) noexcept {
        const double frame = Masked && t >= n ? 0.0 : x[t];
        const AllpassQuad sample = {frame, frame, frame, frame};
        // (x, group 2's sections 2, 5, 8): the inputs of sections 0, 3, 6, 9.
        const AllpassQuad input[kGroups] = {__builtin_shufflevector(sample, latestOut[2], 0, 4, 5, 6), latestOut[0],
                                            latestOut[1]};
        for (int k = 0; k < kGroups; ++k) {
            const AllpassQuad out = coefficient * (latestOut[k] - input[k]) + previousIn[k];
            if constexpr (Masked) {
                // Section j works on frame t − j.
                const AllpassQuad section = {double(k), double(k + 3), double(k + 6), double(k + 9)};
                const double first = static_cast<double>(t - n);
                const AllpassQuad now = {double(t), double(t), double(t), double(t)};
                const AllpassQuad past = {first, first, first, first};
                const AllpassLanes busy = (section <= now) & (section > past);
                latestOut[k] = busy ? out : latestOut[k];
                previousIn[k] = busy ? input[k] : previousIn[k];
            } else {
                latestOut[k] = out;
                previousIn[k] = input[k];
            }
        }
        if (!Masked || t >= kLastAllpass) x[t - kLastAllpass] = latestOut[2][3];
    }
};

QLUMEN_INLINE void runAllpassQuads(AllpassChainState& state, double p, double* x, int n) noexcept {
    AllpassQuads quads;
    quads.coefficient = AllpassQuad{p, p, p, p};
    for (int k = 0; k < AllpassQuads::kGroups; ++k) {
        const auto& in = state.allpassPrevIn;
        const auto& out = state.allpassPrevOut;
        quads.previousIn[k] = AllpassQuad{in[k], in[k + 3], in[k + 6], in[k + 9]};
        quads.latestOut[k] = AllpassQuad{out[k], out[k + 3], out[k + 6], out[k + 9]};
    }
    const int steps = n + kLastAllpass;
    int t = 0;
    for (; t < kLastAllpass; ++t)
        quads.step<true>(x, t, n);
    for (; t < n; ++t)
        quads.step<false>(x, t, n);
    for (; t < steps; ++t)
        quads.step<true>(x, t, n);
    for (int k = 0; k < AllpassQuads::kGroups; ++k)
        for (int lane = 0; lane < 4; ++lane) {
            state.allpassPrevIn[k + 3 * lane] = quads.previousIn[k][lane];
            state.allpassPrevOut[k + 3 * lane] = quads.latestOut[k][lane];
        }
}
#endif

template <VectorBuild Build>
QLUMEN_INLINE void runAllpassChain(AllpassChainState& state, double p, double* x, int n) noexcept {
#if QLUMEN_HAS_WIDE_BUILD
    if constexpr (Build == VectorBuild::wide) {
        runAllpassQuads(state, p, x, n);
        return;
    }
#endif
    AllpassPipeline pipe;
    pipe.p = p;
    std::copy(state.allpassPrevIn.begin(), state.allpassPrevIn.end(), pipe.in);
    std::copy(state.allpassPrevOut.begin(), state.allpassPrevOut.end(), pipe.out);

    const int steps = n + kLastAllpass;
    int t = 0;
    for (; t < std::min(kLastAllpass, steps); ++t)
        pipe.partialStep(x, t, std::max(0, t - n + 1), t);
    if (t < n) {
        runAllpassSteady<FastPair>(p, pipe.in, pipe.out, x, t, n);
        t = n;
    }
    for (; t < steps; ++t)
        pipe.partialStep(x, t, std::max(0, t - n + 1), std::min(kLastAllpass, t));

    std::copy(pipe.in, pipe.in + kAllpassSections, state.allpassPrevIn.begin());
    std::copy(pipe.out, pipe.out + kAllpassSections, state.allpassPrevOut.begin());
}

// --- Band sections ----------------------------------------------------------

// Direct form II with the guard on the input: w = x − (a1·s1 + a2·s2),
// y = b0·w + b1·s1 + b2·s2.
inline double runSection(const BiquadCoefficients& c, double& s1, double& s2, double input) noexcept {
    const double w = (input + kDenormalGuard) - (c.a1 * s1 + c.a2 * s2);
    const double y = c.b0 * w + c.b1 * s1 + c.b2 * s2;
    s2 = s1;
    s1 = w;
    return y;
}

// N sections per channel, left and right cascades side by side.
template <int N>
struct PairedCascade {
    BiquadCoefficients left[N], right[N];
    double s1l[N], s2l[N], s1r[N], s2r[N];
    double yl[N], yr[N];  // each section's latest output

    // The whole block, the left and right sections of a band sharing a pair.
    // Sections whose bit is set in FirstOrder have b2 = a2 = 0 (the shelves)
    // and skip those two products: adding a zero product changes no value.
    // The first and last N − 1 steps, where some sections have no frame of
    // the block to work on, take the same step with those sections left out.
    template <class Pair, unsigned FirstOrder>
    QLUMEN_INLINE void runBlock(double* l, double* r, int n) noexcept {
        constexpr int kLast = N - 1;
        const Pair guard = Pair::splat(kDenormalGuard);
        Pair a1[N], a2[N], b0[N], b1[N], b2[N], s1[N], s2[N], y[N];
        for (int m = 0; m < N; ++m) {
            a1[m] = Pair::of(left[m].a1, right[m].a1);
            a2[m] = Pair::of(left[m].a2, right[m].a2);
            b0[m] = Pair::of(left[m].b0, right[m].b0);
            b1[m] = Pair::of(left[m].b1, right[m].b1);
            b2[m] = Pair::of(left[m].b2, right[m].b2);
            s1[m] = Pair::of(s1l[m], s1r[m]);
            s2[m] = Pair::of(s2l[m], s2r[m]);
            y[m] = Pair::of(yl[m], yr[m]);
        }
        // Section m works on frame t − m.
        auto step = [&](int t, auto masked) QLUMEN_PASS {
#pragma GCC unroll 6
            for (int m = kLast; m >= 0; --m) {
                if (masked && (t - m < 0 || t - m >= n)) continue;
                const Pair input = m == 0 ? Pair::load(&l[t], &r[t]) : y[m - 1];
                if ((FirstOrder >> m) & 1u) {
                    const Pair w = (input + guard) - a1[m] * s1[m];
                    y[m] = b0[m] * w + b1[m] * s1[m];
                    s2[m] = s1[m];
                    s1[m] = w;
                } else {
                    const Pair w = (input + guard) - (a1[m] * s1[m] + a2[m] * s2[m]);
                    y[m] = b0[m] * w + b1[m] * s1[m] + b2[m] * s2[m];
                    s2[m] = s1[m];
                    s1[m] = w;
                }
            }
            if (!masked || t >= kLast) y[kLast].store(&l[t - kLast], &r[t - kLast]);
        };
        const int steps = n + kLast;
        int t = 0;
        for (; t < std::min(kLast, steps); ++t)
            step(t, std::true_type{});
        for (; t < n; ++t)
            step(t, std::false_type{});
        for (; t < steps; ++t)
            step(t, std::true_type{});
        for (int m = 0; m < N; ++m) {
            s1[m].store(&s1l[m], &s1r[m]);
            s2[m].store(&s2l[m], &s2r[m]);
            y[m].store(&yl[m], &yr[m]);
        }
    }

#if QLUMEN_HAS_WIDE_BUILD
    // The AVX2 build: with G = ⌈N/2⌉, section k and section k + G of both
    // channels share four lanes, (left k, right k, left k + G, right k + G).
    // Group k's input is then group k − 1's output lane for lane, and group 0
    // takes the new frame in its low half and group G − 1's low half in its
    // high half. With N odd the last group's high half is an idle section
    // without coefficients, whose results nothing reads. Every section runs
    // the second-order form (a shelf's zero products change no value), and
    // the block's edges mask the idle sections back as the allpass chain does.
    typedef double Quad __attribute__((vector_size(32)));
    typedef long long QuadLanes __attribute__((vector_size(32)));
    static constexpr int kGroups = (N + 1) / 2;

    struct Quads {
        Quad a1[kGroups], a2[kGroups], b0[kGroups], b1[kGroups], b2[kGroups];
        Quad s1[kGroups], s2[kGroups], y[kGroups];
        Quad guard;

        template <bool Masked>
        QLUMEN_INLINE void step(double* l, double* r, int t, int n) noexcept {
            constexpr int kLast = N - 1;
            const bool fresh = !Masked || t < n;
            const double frameLeft = fresh ? l[t] : 0.0;
            const double frameRight = fresh ? r[t] : 0.0;
            Quad input[kGroups];
            // (the new frame, group G − 1's low half)
            input[0] =
                __builtin_shufflevector(Quad{frameLeft, frameRight, frameLeft, frameRight}, y[kGroups - 1], 0, 1, 4, 5);
            for (int k = 1; k < kGroups; ++k)
                input[k] = y[k - 1];
            for (int k = 0; k < kGroups; ++k) {
                const Quad w = (input[k] + guard) - (a1[k] * s1[k] + a2[k] * s2[k]);
                const Quad out = b0[k] * w + b1[k] * s1[k] + b2[k] * s2[k];
                if constexpr (Masked) {
                    // Section j works on frame t − j.
                    const double low = k, high = k + kGroups;
                    const Quad section = {low, low, high, high};
                    const double now = t, first = t - n;
                    const QuadLanes busy =
                        (section <= Quad{now, now, now, now}) & (section > Quad{first, first, first, first});
                    y[k] = busy ? out : y[k];
                    s2[k] = busy ? s1[k] : s2[k];
                    s1[k] = busy ? w : s1[k];
                } else {
                    y[k] = out;
                    s2[k] = s1[k];
                    s1[k] = w;
                }
            }
            if (!Masked || t >= kLast) {
                constexpr int group = kLast >= kGroups ? kLast - kGroups : kLast;
                constexpr int lane = kLast >= kGroups ? 2 : 0;
                l[t - kLast] = y[group][lane];
                r[t - kLast] = y[group][lane + 1];
            }
        }
    };

    QLUMEN_INLINE void runQuads(double* l, double* r, int n) noexcept {
        static_assert(N >= 2);
        constexpr int kLast = N - 1;
        Quads q;
        q.guard = Quad{kDenormalGuard, kDenormalGuard, kDenormalGuard, kDenormalGuard};
        for (int k = 0; k < kGroups; ++k) {
            const int h = k + kGroups;
            const bool real = h < N;
            const BiquadCoefficients none{0.0, 0.0, 0.0, 0.0, 0.0};
            const BiquadCoefficients& hl = real ? left[h] : none;
            const BiquadCoefficients& hr = real ? right[h] : none;
            q.a1[k] = Quad{left[k].a1, right[k].a1, hl.a1, hr.a1};
            q.a2[k] = Quad{left[k].a2, right[k].a2, hl.a2, hr.a2};
            q.b0[k] = Quad{left[k].b0, right[k].b0, hl.b0, hr.b0};
            q.b1[k] = Quad{left[k].b1, right[k].b1, hl.b1, hr.b1};
            q.b2[k] = Quad{left[k].b2, right[k].b2, hl.b2, hr.b2};
            q.s1[k] = Quad{s1l[k], s1r[k], real ? s1l[h] : 0.0, real ? s1r[h] : 0.0};
            q.s2[k] = Quad{s2l[k], s2r[k], real ? s2l[h] : 0.0, real ? s2r[h] : 0.0};
            q.y[k] = Quad{yl[k], yr[k], real ? yl[h] : 0.0, real ? yr[h] : 0.0};
        }
        const int steps = n + kLast;
        int t = 0;
        for (; t < std::min(kLast, steps); ++t)
            q.template step<true>(l, r, t, n);
        for (; t < n; ++t)
            q.template step<false>(l, r, t, n);
        for (; t < steps; ++t)
            q.template step<true>(l, r, t, n);
        for (int k = 0; k < kGroups; ++k) {
            const int h = k + kGroups;
            s1l[k] = q.s1[k][0], s1r[k] = q.s1[k][1], s2l[k] = q.s2[k][0], s2r[k] = q.s2[k][1];
            yl[k] = q.y[k][0], yr[k] = q.y[k][1];
            if (h < N) {
                s1l[h] = q.s1[k][2], s1r[h] = q.s1[k][3], s2l[h] = q.s2[k][2], s2r[h] = q.s2[k][3];
                yl[h] = q.y[k][2], yr[h] = q.y[k][3];
            }
        }
    }
#endif

    unsigned firstOrderSections() const noexcept {
        unsigned mask = 0;
        for (int m = 0; m < N; ++m)
            if (left[m].a2 == 0.0 && left[m].b2 == 0.0 && right[m].a2 == 0.0 && right[m].b2 == 0.0) mask |= 1u << m;
        return mask;
    }

    template <VectorBuild Build>
    QLUMEN_INLINE void run(double* l, double* r, int n) noexcept {
        constexpr int kLast = N - 1;
#if QLUMEN_HAS_WIDE_BUILD
        if constexpr (Build == VectorBuild::wide && N >= 2) {
            runQuads(l, r, n);
            return;
        }
#endif
        // The two shapes the mode tables produce get their own loops: a low
        // shelf first, and in Voice a high shelf last as well.
        constexpr unsigned kLeadingShelf = 1u;
        constexpr unsigned kShelvesAtBothEnds = 1u | (1u << kLast);
        const unsigned firstOrder = firstOrderSections();
        if (firstOrder == kShelvesAtBothEnds && N > 1)
            runBlock<FastPair, kShelvesAtBothEnds>(l, r, n);
        else if (firstOrder == kLeadingShelf)
            runBlock<FastPair, kLeadingShelf>(l, r, n);
        else
            runBlock<FastPair, 0u>(l, r, n);
    }
};

template <int N, VectorBuild Build>
QLUMEN_INLINE void runPaired(const BandCoefficients& bands, BandState& state, const int* leftBands,
                             const int* rightBands, double* l, double* r, int n) noexcept {
    PairedCascade<N> cascade;
    for (int m = 0; m < N; ++m) {
        const int bl = leftBands[m];
        const int br = rightBands[m];
        cascade.left[m] = bands.bandSections[bl];
        cascade.right[m] = bands.bandSections[br];
        cascade.s1l[m] = state.bandState1[bl];
        cascade.s2l[m] = state.bandState2[bl];
        cascade.s1r[m] = state.bandState1[br];
        cascade.s2r[m] = state.bandState2[br];
        cascade.yl[m] = 0.0;
        cascade.yr[m] = 0.0;
    }
    cascade.template run<Build>(l, r, n);
    for (int m = 0; m < N; ++m) {
        state.bandState1[leftBands[m]] = cascade.s1l[m];
        state.bandState2[leftBands[m]] = cascade.s2l[m];
        state.bandState1[rightBands[m]] = cascade.s1r[m];
        state.bandState2[rightBands[m]] = cascade.s2r[m];
    }
}

// One band over one channel; the plain form, used when the two channels do
// not run the same number of bands.
void runSingle(const BandCoefficients& bands, BandState& state, int band, double* x, int n) noexcept {
    const BiquadCoefficients c = bands.bandSections[band];
    double s1 = state.bandState1[band];
    double s2 = state.bandState2[band];
    for (int i = 0; i < n; ++i)
        x[i] = runSection(c, s1, s2, x[i]);
    state.bandState1[band] = s1;
    state.bandState2[band] = s2;
}

}  // namespace

void processWidth(VectorBuild build, const WidthCoefficients& coefficients, AllpassChainState& state, double* left,
                  double* right, int frames) noexcept {
    if (frames <= 0) return;
    runInBuild(build, [&](auto built) QLUMEN_PASS {
        const double side = coefficients.sideGain;
        for (int i = 0; i < frames; ++i) {
            const double l = left[i];
            const double r = right[i];
            const double mid = (l + r) * 0.5;
            const double difference = (l - r) * side;
            right[i] = mid - difference;
            left[i] = mid + difference;
        }
        runAllpassChain<decltype(built)::value>(state, coefficients.allpassCoefficient, left, frames);
    });
}

void processBands(VectorBuild build, const BandCoefficients& bands, BandState& state, double* left, double* right,
                  int frames) noexcept {
    if (frames <= 0) return;
    runInBuild(build, [&](auto built) QLUMEN_PASS {
        int leftBands[kBandsPerChannel];
        int rightBands[kBandsPerChannel];
        int leftCount = 0;
        int rightCount = 0;
        for (int k = 0; k < kBandsPerChannel; ++k) {
            if (bands.bandRuns(k)) leftBands[leftCount++] = k;
            if (bands.bandRuns(k + kBandsPerChannel)) rightBands[rightCount++] = k + kBandsPerChannel;
        }
        if (leftCount == rightCount) {
            switch (leftCount) {
                case 1:
                    runPaired<1, decltype(built)::value>(bands, state, leftBands, rightBands, left, right, frames);
                    return;
                case 2:
                    runPaired<2, decltype(built)::value>(bands, state, leftBands, rightBands, left, right, frames);
                    return;
                case 3:
                    runPaired<3, decltype(built)::value>(bands, state, leftBands, rightBands, left, right, frames);
                    return;
                case 4:
                    runPaired<4, decltype(built)::value>(bands, state, leftBands, rightBands, left, right, frames);
                    return;
                case 5:
                    runPaired<5, decltype(built)::value>(bands, state, leftBands, rightBands, left, right, frames);
                    return;
                case 6:
                    runPaired<6, decltype(built)::value>(bands, state, leftBands, rightBands, left, right, frames);
                    return;
                default:
                    return;
            }
        }
        for (int m = 0; m < leftCount; ++m)
            runSingle(bands, state, leftBands[m], left, frames);
        for (int m = 0; m < rightCount; ++m)
            runSingle(bands, state, rightBands[m], right, frames);
    });
}

}  // namespace qlumen
