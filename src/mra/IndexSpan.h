#pragma once
// An index range [lo, hi) within a sequence; lo >= hi: none.
struct IndexSpan {
    int lo = 0;
    int hi = 0;
    bool Empty() const { return lo >= hi; }
};
