#pragma once
// A windowed transform: what its caller keeps (WindowSpec) and what the
// engine computes for it (WindowPlan).
#include "IndexSpan.h"

// Which outputs of a windowed transform a caller keeps: a signal of nCoarse *
// 2^nLevel values whose approximation and detail levels deeper than nActive
// (0 ... nLevel) are zero, of whose reconstruction only outputs [nFirst,
// nFirst + nCount) matter. Named fields, so that call sites spell out which
// number is which.
struct WindowSpec {
    int nLevel = 0;
    int nCoarse = 0;
    int nActive = 0;
    int nFirst = 0;
    int nCount = 0;
};

// What a windowed transform computes, level by level (index j), worked out
// from the kept outputs backwards. Each engine fills the ranges its passes
// need and leaves the others empty.
struct WindowPlan {
    static constexpr int kMaxLevels = 32;

    int nActive = 0;
    // The kept outputs.
    IndexSpan out;
    // The detail band indices the window reads or writes.
    IndexSpan detail[kMaxLevels + 1];
    // The analysis outputs computed at level j, both bands at once
    // (orthogonal engine; index 0 unused).
    IndexSpan analysis[kMaxLevels + 1];
    // The approximation of level j the analysis needs (RI engine; index 0:
    // the prefiltered signal).
    IndexSpan approx[kMaxLevels + 1];
    // The synthesis outputs h of level j (values 2h and 2h + 1 of level
    // j - 1).
    IndexSpan synth[kMaxLevels + 1];
    // The values of level j - 1 the synthesis needs (RI engine; index 0:
    // before the final filter).
    IndexSpan level[kMaxLevels + 1];

    // The detail band indices of level j (1 ... nActive); false outside.
    bool Detail(int j, IndexSpan& band) const
    {
        if (j < 1 || j > nActive)
            return false;
        band = detail[j];
        return true;
    }
};
