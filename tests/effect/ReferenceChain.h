// A straightforward evaluation of the enhancer's signal chain: every stage a
// plain loop over the block, in the order and form of its definition, with
// the standard library's log10, pow and sqrt. The optimised effect must stay
// within 1e-6 of it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "effect/Coefficients.h"

namespace qlumen::testing {

class ReferenceChain {
 public:
  ReferenceChain(const ParameterValues& parameters, double rateHz) : rateHz(rateHz) {
    setParameters(parameters);
    compDelayLength = samplesForTime(5.0, rateHz);
    limDelayLength = samplesForTime(5.0, rateHz);
    limHoldLength = samplesForTime(25.0, rateHz);
    compDelayLeft.assign(compDelayLength, 0.0);
    compDelayRight.assign(compDelayLength, 0.0);
    limDelayLeft.assign(limDelayLength, 0.0);
    limDelayRight.assign(limDelayLength, 0.0);
    limPeakWindow.assign(limHoldLength, 0.0);
    limHoldCountdown = limHoldLength;
  }

  void setParameters(const ParameterValues& parameters) {
    set = designCoefficients(parameters, rateHz);
    width = parameters.width;
  }
  int latency() const { return compDelayLength - 1 + limDelayLength - 1; }

  void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int n) {
    std::vector<double> left(n), right(n);
    for (int i = 0; i < n; ++i) {
      left[i] = static_cast<double>(inLeft[i]) + 1e-18;
      right[i] = static_cast<double>(inRight[i]) + 1e-18;
    }
    applyWidth(left.data(), right.data(), n);
    applyCompressor(left.data(), right.data(), n);
    for (int k = 0; k < 6; ++k)
      if (set.bands.bandGainDb[k] != 0.0) applyBand(k, left.data(), n);
    for (int k = 6; k < 12; ++k)
      if (set.bands.bandGainDb[k] != 0.0) applyBand(k, right.data(), n);
    applyLimiter(left.data(), right.data(), n);
    for (int i = 0; i < n; ++i) {
      outLeft[i] = static_cast<float>(left[i]);
      outRight[i] = static_cast<float>(right[i]);
    }
  }

  CoefficientSet set;
  float width = 0.5f;

 private:
  void applyWidth(double* left, double* right, int n) {
    const double p = width < 0.9 ? static_cast<double>(width) : 0.9;
    for (int i = 0; i < n; ++i) {
      const double L = left[i], R = right[i];
      const double M = (L + R) * 0.5;
      const double S = (L - R) * width;
      right[i] = M - S;
      double x = M + S;
      for (int j = 0; j < 12; ++j) {
        const double y = p * (allpassPrevOut[j] - x) + allpassPrevIn[j];
        allpassPrevIn[j] = x;
        allpassPrevOut[j] = y;
        x = y;
      }
      left[i] = x;
    }
  }

  void applyBand(int band, double* buffer, int n) {
    double s1 = bandState1[band], s2 = bandState2[band];
    for (int i = 0; i < n; ++i) {
      const double w = (buffer[i] + 1e-18) - (set.bands.bandSections[band].a1 * s1 + set.bands.bandSections[band].a2 * s2);
      buffer[i] = set.bands.bandSections[band].b0 * w + set.bands.bandSections[band].b1 * s1 + set.bands.bandSections[band].b2 * s2;
      s2 = s1;
      s1 = w;
    }
    bandState1[band] = s1;
    bandState2[band] = s2;
  }

  void applyCompressor(double* left, double* right, int n) {
    const int delaySamples = compDelayLength - 1;
    for (int i = 0; i < n; ++i) {
      const double L = left[i], R = right[i];
      compDelayLeft[compWritePos] = L;
      compDelayRight[compWritePos] = R;
      int r = compWritePos - delaySamples;
      if (r < 0) r += compDelayLength;
      const double dL = compDelayLeft[r], dR = compDelayRight[r];
      const double x = R < L ? L : R;
      compRmsPrev = compRms;
      compMeanSquare = set.compressor.compRmsIn * (x * x) + set.compressor.compRmsMem * compMeanSquare + 1e-18;
      compRms = std::sqrt(compMeanSquare);
      if (++compWritePos == compDelayLength) compWritePos = 0;
      if (compRms > compRmsPrev && compEnvelope < compRms) {
        compBallisticIn = set.compressor.compAttackIn;
        compBallisticMem = set.compressor.compAttackMem;
      } else if (compRms <= compRmsPrev && compEnvelope >= compRms) {
        compBallisticIn = set.compressor.compReleaseIn;
        compBallisticMem = set.compressor.compReleaseMem;
      }
      compEnvelope = compRms * compBallisticIn + compEnvelope * compBallisticMem;
      const double e = compEnvelope;
      const double d = 20.0 * std::log10(e);
      const double v = e * set.compressor.compThresholdInv;
      double g;
      if (e <= set.compressor.compKneeLow)
        g = 1.0;
      else if (e <= set.compressor.compKneeHigh)
        g = std::pow(v, (set.compressor.compLowerA * d + set.compressor.compLowerB) * d + set.compressor.compLowerC);
      else
        g = std::pow(v, (set.compressor.compUpperA * std::min(d, set.compressor.compCurveTopDb) + set.compressor.compUpperB) *
                                std::min(d, set.compressor.compCurveTopDb) +
                            set.compressor.compUpperC);
      if (set.compressor.musicMode != 0) {
        left[i] = dL * g * set.compressor.makeupGain;
        right[i] = dR * g * set.compressor.makeupGain;
      } else {
        double q;
        if (compRms < 0.0003162)
          q = 0.0;
        else if (compRms < 0.032)
          q = compRms * (813.80208 * compRms + 5.2083333) - 1.2698176e-15;
        else
          q = 1.0;
        left[i] = (q * set.compressor.makeupGain) * (dL * g);
        right[i] = (q * set.compressor.makeupGain) * (dR * g);
      }
    }
  }

  double windowMax() const {
    double peak = 0.0;
    for (double value : limPeakWindow) peak = value > peak ? value : peak;
    return peak;
  }

  void applyLimiter(double* left, double* right, int n) {
    const int delaySamples = limDelayLength - 1;
    for (int i = 0; i < n; ++i) {
      const double k = set.limiter.limCeilingInv * set.limiter.boostGain;
      const double sL = left[i] * k, sR = right[i] * k;
      limDelayLeft[limWritePos] = sL;
      limDelayRight[limWritePos] = sR;
      int r = limWritePos - delaySamples;
      if (r < 0) r += limDelayLength;
      const double dL = limDelayLeft[r], dR = limDelayRight[r];
      // Peak detector on the larger magnitude of the two channels.
      const double x = std::fmax(std::fabs(sL), std::fabs(sR));
      limPeakPrev = limPeak;
      limPeakWindow[limWindowPos] = x;
      if (x > limPeakPrev) {
        limPeak = x;
        if (limHoldCountdown == 0) limPeak = windowMax();
        limHoldCountdown = limHoldLength;
      } else if (limHoldCountdown != 0) {
        --limHoldCountdown;
      } else {
        limPeak = windowMax();
        limHoldCountdown = limHoldLength;
      }
      if (++limWritePos == limDelayLength) limWritePos = 0;
      if (++limWindowPos == limHoldLength) limWindowPos = 0;
      if (limPeak > limPeakPrev && limEnvelope < limPeak) {
        limBallisticIn = set.limiter.limAttackIn;
        limBallisticMem = set.limiter.limAttackMem;
      } else if (limPeak <= limPeakPrev && limEnvelope >= limPeak) {
        limBallisticIn = set.limiter.limReleaseIn;
        limBallisticMem = set.limiter.limReleaseMem;
      }
      limEnvelope = limBallisticMem * limEnvelope + limBallisticIn * limPeak;
      const double e = limEnvelope;
      const double d = 20.0 * std::log10(e);
      double g;
      if (e == 0.0 || d <= -3.0)
        g = 1.0;
      else if (d <= 0.0)
        g = std::pow(e, -((d + 3.0) * (d + 3.0)) * 0.05555555555555555);
      else if (d <= 3.0)
        g = std::pow(e, (d * 0.05555555555555555 - 0.3333333333333333) * d - 0.5);
      else
        g = 1.0 / e;
      left[i] = dL * set.limiter.limCeiling * g;
      right[i] = dR * set.limiter.limCeiling * g;
    }
  }

  double rateHz;
  std::array<double, 12> allpassPrevIn{}, allpassPrevOut{}, bandState1{}, bandState2{};
  std::vector<double> compDelayLeft, compDelayRight, limDelayLeft, limDelayRight, limPeakWindow;
  int compDelayLength = 0, compWritePos = 0, limDelayLength = 0, limWritePos = 0;
  int limHoldLength = 0, limWindowPos = 0, limHoldCountdown = 0;
  double compMeanSquare = 0, compRms = 0, compRmsPrev = 0, compEnvelope = 0, compBallisticIn = 0,
         compBallisticMem = 0;
  double limPeak = 0, limPeakPrev = 0, limEnvelope = 0, limBallisticIn = 0, limBallisticMem = 0;
};

}  // namespace qlumen::testing
