#include "effect/SignalStages.h"

#include <algorithm>

namespace qlumen {
namespace {

// Keeps decaying recursions away from subnormal numbers.
constexpr double kDenormalGuard = 1e-18;

// --- Allpass chain ----------------------------------------------------------

constexpr int kLastAllpass = kAllpassSections - 1;

struct AllpassPipeline {
  double p;
  double in[kAllpassSections];   // each section's previous input
  double out[kAllpassSections];  // each section's latest output

  // One step of the wavefront for sections lo..hi only (block edges).
  void partialStep(double* x, int t, int lo, int hi) noexcept {
    for (int j = hi; j >= lo; --j) {
      const double input = j == 0 ? x[t] : out[j - 1];
      const double y = p * (out[j] - input) + in[j];
      in[j] = input;
      out[j] = y;
      if (j == kLastAllpass) x[t - kLastAllpass] = y;
    }
  }
};

void runAllpassChain(AllpassChainState& state, double p, double* x, int n) noexcept {
  AllpassPipeline pipe;
  pipe.p = p;
  std::copy(state.allpassPrevIn.begin(), state.allpassPrevIn.end(), pipe.in);
  std::copy(state.allpassPrevOut.begin(), state.allpassPrevOut.end(), pipe.out);

  const int steps = n + kLastAllpass;
  int t = 0;
  for (; t < std::min(kLastAllpass, steps); ++t) pipe.partialStep(x, t, std::max(0, t - n + 1), t);
  if (t < n) {
    // Steady state: all twelve sections busy, each on its own frame.
    double in[kAllpassSections];
    double out[kAllpassSections];
    std::copy(pipe.in, pipe.in + kAllpassSections, in);
    std::copy(pipe.out, pipe.out + kAllpassSections, out);
    for (; t < n; ++t) {
#pragma GCC unroll 12
      for (int j = kLastAllpass; j > 0; --j) {
        const double input = out[j - 1];
        const double y = p * (out[j] - input) + in[j];
        in[j] = input;
        out[j] = y;
      }
      const double input = x[t];
      const double y = p * (out[0] - input) + in[0];
      in[0] = input;
      out[0] = y;
      x[t - kLastAllpass] = out[kLastAllpass];
    }
    std::copy(in, in + kAllpassSections, pipe.in);
    std::copy(out, out + kAllpassSections, pipe.out);
  }
  for (; t < steps; ++t) pipe.partialStep(x, t, std::max(0, t - n + 1), std::min(kLastAllpass, t));

  std::copy(pipe.in, pipe.in + kAllpassSections, state.allpassPrevIn.begin());
  std::copy(pipe.out, pipe.out + kAllpassSections, state.allpassPrevOut.begin());
}

// --- Band sections ----------------------------------------------------------

struct Section {
  double b0, b1, b2, a1, a2;
};

// Direct form II with the guard on the input: w = x − (a1·s1 + a2·s2),
// y = b0·w + b1·s1 + b2·s2.
inline double runSection(const Section& c, double& s1, double& s2, double input) noexcept {
  const double w = (input + kDenormalGuard) - (c.a1 * s1 + c.a2 * s2);
  const double y = c.b0 * w + c.b1 * s1 + c.b2 * s2;
  s2 = s1;
  s1 = w;
  return y;
}

// N sections per channel, left and right cascades side by side.
template <int N>
struct PairedCascade {
  Section left[N], right[N];
  double s1l[N], s2l[N], s1r[N], s2r[N];
  double yl[N], yr[N];  // each section's latest output

  void partialStep(double* l, double* r, int t, int lo, int hi) noexcept {
    for (int m = hi; m >= lo; --m) {
      const double inL = m == 0 ? l[t] : yl[m - 1];
      const double inR = m == 0 ? r[t] : yr[m - 1];
      yl[m] = runSection(left[m], s1l[m], s2l[m], inL);
      yr[m] = runSection(right[m], s1r[m], s2r[m], inR);
      if (m == N - 1) {
        l[t - (N - 1)] = yl[m];
        r[t - (N - 1)] = yr[m];
      }
    }
  }

  void run(double* l, double* r, int n) noexcept {
    constexpr int kLast = N - 1;
    const int steps = n + kLast;
    int t = 0;
    for (; t < std::min(kLast, steps); ++t) partialStep(l, r, t, std::max(0, t - n + 1), t);
    for (; t < n; ++t) {
#pragma GCC unroll 6
      for (int m = kLast; m > 0; --m) {
        yl[m] = runSection(left[m], s1l[m], s2l[m], yl[m - 1]);
        yr[m] = runSection(right[m], s1r[m], s2r[m], yr[m - 1]);
      }
      yl[0] = runSection(left[0], s1l[0], s2l[0], l[t]);
      yr[0] = runSection(right[0], s1r[0], s2r[0], r[t]);
      l[t - kLast] = yl[kLast];
      r[t - kLast] = yr[kLast];
    }
    for (; t < steps; ++t) partialStep(l, r, t, std::max(0, t - n + 1), std::min(kLast, t));
  }
};

Section sectionOf(const CoefficientSet& set, int band) noexcept {
  return {set.bandB0[band], set.bandB1[band], set.bandB2[band], set.bandA1[band], set.bandA2[band]};
}

template <int N>
void runPaired(const CoefficientSet& set, BandState& state, const int* leftBands, const int* rightBands, double* l,
               double* r, int n) noexcept {
  PairedCascade<N> cascade;
  for (int m = 0; m < N; ++m) {
    const int bl = leftBands[m];
    const int br = rightBands[m];
    cascade.left[m] = sectionOf(set, bl);
    cascade.right[m] = sectionOf(set, br);
    cascade.s1l[m] = state.bandState1[bl];
    cascade.s2l[m] = state.bandState2[bl];
    cascade.s1r[m] = state.bandState1[br];
    cascade.s2r[m] = state.bandState2[br];
    cascade.yl[m] = 0.0;
    cascade.yr[m] = 0.0;
  }
  cascade.run(l, r, n);
  for (int m = 0; m < N; ++m) {
    state.bandState1[leftBands[m]] = cascade.s1l[m];
    state.bandState2[leftBands[m]] = cascade.s2l[m];
    state.bandState1[rightBands[m]] = cascade.s1r[m];
    state.bandState2[rightBands[m]] = cascade.s2r[m];
  }
}

// One band over one channel; the plain form, used when the two channels do
// not run the same number of bands.
void runSingle(const CoefficientSet& set, BandState& state, int band, double* x, int n) noexcept {
  const Section c = sectionOf(set, band);
  double s1 = state.bandState1[band];
  double s2 = state.bandState2[band];
  for (int i = 0; i < n; ++i) x[i] = runSection(c, s1, s2, x[i]);
  state.bandState1[band] = s1;
  state.bandState2[band] = s2;
}

}  // namespace

void processWidth(AllpassChainState& state, float width, double* left, double* right, int frames) noexcept {
  if (frames <= 0) return;
  const double side = width;
  for (int i = 0; i < frames; ++i) {
    const double l = left[i];
    const double r = right[i];
    const double mid = (l + r) * 0.5;
    const double difference = (l - r) * side;
    right[i] = mid - difference;
    left[i] = mid + difference;
  }
  // The allpass coefficient stops at 0.9 while the side gain keeps growing.
  const double p = width < 0.9 ? static_cast<double>(width) : 0.9;
  runAllpassChain(state, p, left, frames);
}

void processBands(const CoefficientSet& set, BandState& state, double* left, double* right, int frames) noexcept {
  if (frames <= 0) return;
  int leftBands[kBandsPerChannel];
  int rightBands[kBandsPerChannel];
  int leftCount = 0;
  int rightCount = 0;
  for (int k = 0; k < kBandsPerChannel; ++k) {
    if (set.bandRuns(k)) leftBands[leftCount++] = k;
    if (set.bandRuns(k + kBandsPerChannel)) rightBands[rightCount++] = k + kBandsPerChannel;
  }
  if (leftCount == rightCount) {
    switch (leftCount) {
      case 1: runPaired<1>(set, state, leftBands, rightBands, left, right, frames); return;
      case 2: runPaired<2>(set, state, leftBands, rightBands, left, right, frames); return;
      case 3: runPaired<3>(set, state, leftBands, rightBands, left, right, frames); return;
      case 4: runPaired<4>(set, state, leftBands, rightBands, left, right, frames); return;
      case 5: runPaired<5>(set, state, leftBands, rightBands, left, right, frames); return;
      case 6: runPaired<6>(set, state, leftBands, rightBands, left, right, frames); return;
      default: return;
    }
  }
  for (int m = 0; m < leftCount; ++m) runSingle(set, state, leftBands[m], left, frames);
  for (int m = 0; m < rightCount; ++m) runSingle(set, state, rightBands[m], right, frames);
}

}  // namespace qlumen
