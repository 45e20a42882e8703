#pragma once
// Filter taps as the RI engine's fast analysis routes take them.

// Taps h[m] for m = nMin ... nMin + nCount - 1 (ascending).
struct RITaps {
    const double* h = nullptr;
    int nMin = 0;
    int nCount = 0;
};

// One half of the transform: its prefilter and decimating filters.
struct RIHalfTaps {
    RITaps pre, low, high;
};
