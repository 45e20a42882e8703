#pragma once
// The coefficients of one transform: real parts in `re`, imaginary parts in
// `im`, both of at least L doubles, in the pyramid layout:
//
//   [0, L >> J)               approximation of level J
//   [L >> j, L >> (j - 1))    detail of level j, j = 1 ... J (1 is the finest,
//                             the upper half)
//
// The pair only points at storage its owner keeps; a real-valued engine
// writes `re` and sets `im` to 0.0.
struct CoefPair {
    double* re = nullptr;
    double* im = nullptr;
};

// First index of the detail band of level j (its length is the same number);
// 0 once the shift empties the band.
inline int PyramidBandStart(int nLength, int nLevel)
{
    return (nLevel >= 0 && nLevel < 31) ? (nLength >> nLevel) : 0;
}
