#pragma once
// Tests that switch the kernels' vector path: the path taken before the
// test comes back however the test ends (a failed ASSERT or a skip too), so
// that no later test runs on another path unawares.
#include "SimdPath.h"

class PathGuard {
public:
    PathGuard() = default;
    PathGuard(const PathGuard&) = delete;
    PathGuard& operator=(const PathGuard&) = delete;
    ~PathGuard() { simd::Use(m_saved); }

private:
    simd::Path m_saved = simd::Current();
};
