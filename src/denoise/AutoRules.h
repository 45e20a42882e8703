#pragma once
// The automatic rules "universal", "bayes" and "sure": they estimate the
// noise level from the level-1 band through the transform's own noise model
// and soft-threshold every detail level ("sure" on a complex engine may pick
// the raised-cosine shape for a level when its risk estimate is lower).
//
// Thread contract: prepare() on the run's thread before any worker starts;
// after it the rule is only read, so decide() runs on every worker at once.
#include <memory>
#include <string>

#include "Rule.h"

namespace denoise {

// Variants of the automatic rules, for comparing them in the quality
// benchmark; the defaults are the product's rules.
struct AutoOptions {
    // SURE's cap and sparse fall-back: the universal threshold of the band's
    // own length (SureShrink) rather than of the block length.
    bool sureCapOnBand = true;
    // For a complex engine, let SURE choose per level between soft and
    // raised-cosine shrinking (a real engine's "sure" stays SureShrink).
    bool chooseShape = true;
    // The raised-cosine search range, in units of the soft cap: its fade
    // reaches about half way, so its best t lies well above soft's.
    double smoothCap = 3.0;
    // Also on levels that look sparse (there soft sits at the cap).
    bool shapeOnSparse = true;
    // The slow references: the raised-cosine search on the whole band and a
    // finer grid, instead of a sample of it and a few refined candidates;
    // SureShrink's minimum from the whole band sorted, instead of the
    // buckets near it.
    bool exactSearch = false;
    // Where SURE chooses the shape, its search on a long band reads a sample
    // of at most this many coefficients, one from each of as many equal
    // stretches of the band (0, or the exact search: the whole band); the
    // two shapes' risks at the thresholds found are then compared on the
    // whole band. The band's length still sets the cap and the sparse test
    // reads every coefficient.
    int sureSample = 4096;
};

bool isAutomaticRule(const std::string& name);
// Null with an error for a name that is not automatic.
std::unique_ptr<Rule> makeAutomaticRule(const std::string& name, double factor, std::string& error);
std::unique_ptr<Rule> makeAutomaticRule(const std::string& name, double factor, const AutoOptions& options,
                                        std::string& error);

} // namespace denoise
