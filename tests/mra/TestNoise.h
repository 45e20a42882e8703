#pragma once
// Pseudo-random test signals of the engine tests, the same for a seed on
// every run.
#include <cstdint>
#include <random>
#include <vector>

namespace lcg {

// Uniform over the range of 16-bit audio, from a 32-bit linear
// congruential generator.
inline std::vector<double> Noise(int n, std::uint32_t nSeed)
{
    std::vector<double> v(n);
    for (double& d : v) {
        nSeed = nSeed * 1664525u + 1013904223u;
        d = (static_cast<double>(nSeed >> 8) / 16777216.0 - 0.5) * 65536.0;
    }
    return v;
}

} // namespace lcg

namespace mt {

// Uniform over [-1, 1), from the Mersenne twister.
inline std::vector<double> Noise(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(n);
    for (auto& v : x)
        v = u(rng);
    return x;
}

} // namespace mt
