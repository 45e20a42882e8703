#pragma once
// The reduction limit: no coefficient keeps less than `keep` of itself
// (keep = 10^(-dB / 20) for a limit of dB decibels).
namespace denoise {

// orig: the band before removal; d: the part removed from it (c - T(c), as
// removeBand leaves it), reduced in place so that |orig - d| >= keep |orig|.
// Every shape scales a coefficient by a real gain, so d runs along orig.
// im and origIm are null for a real engine.
void limitRemoval(const double* origRe, const double* origIm, double* dRe, double* dIm, int n, double keep);

} // namespace denoise
