#pragma once
// One periodic block through the analysis path: decompose, let the rule
// decide, shrink. The de-noising core's whole-block helper and the
// recording window's coefficient picture both see a block this way.
//
// Thread contract: the transform is used (one per thread); the rule is only
// read (Rule::decide is const and may run on several threads at once).
#include <vector>

#include "Rule.h"
#include "Status.h"

namespace denoise {

class Transform;

struct BlockAnalysis {
    // T's coefficients in the pyramid layout (approximation first, then
    // level J ... 1, level j at [length >> j, 2 (length >> j))).
    std::vector<double> re, im;
    // After the rule: the levels it switches on shrunk, the approximation
    // and the other levels as they were.
    std::vector<double> shrunkRe, shrunkIm;
    LevelThresholds thresholds;
};

// length: a multiple of 2^levels that the transform was initialised for.
// sigma: the noise level for the rule, NaN to estimate it from the block.
Status analyseBlock(Transform& transform, const Rule& rule, const double* signal, int length, int levels,
                    double sigma, BlockAnalysis& out);

} // namespace denoise
