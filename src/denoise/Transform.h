#pragma once
// One interface over the wavelet engines, created by name: "ri-spline" (the
// complex RI(4,3)-spline), the orthonormal kinds ("db2"..., "sym4"...,
// "coif1"..., "battle-lemarie-linear" and "-cubic") and the B-spline kinds "bspline2"
// ... "bspline7". A real engine's coefficients have a zero imaginary part, so
// one threshold code serves all.
//
// Thread contract: an engine object holds scratch state and is used by one
// thread at a time; the core gives each worker an engine of its own.
// Engines of the same kind may run on several threads at once.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CoefPair.h"

namespace denoise {

class Transform {
public:
    virtual ~Transform() = default;

    // Lets the engine's kernels fuse multiply-adds where the CPU can
    // (simd::Fused): faster, within rounding of the exact kernels but not
    // their bits. Off unless asked for.
    void allowFused(bool on) { m_fused = on; }

    virtual const std::string& name() const = 0;
    virtual bool isComplex() const = 0;
    // Prepares for blocks of up to maxLength samples; false when storage
    // cannot be had.
    virtual bool init(int maxLength) = 0;
    // Periodic transform of length samples (a multiple of 2^levels) into
    // coef.re / coef.im in the pyramid layout, and back.
    virtual bool decompose(const CoefPair& coef, const double* signal, int levels, int length) = 0;
    virtual bool reconstruct(double* signal, const CoefPair& coef, int levels, int length) = 0;
    // How far one sample reaches through a decompose-threshold-reconstruct
    // pass at this depth, in samples to each side: the block margin.
    virtual int reach(int levels) const = 0;

    // Windowed use, for a caller that keeps only outputs [first, first +
    // count) of a reconstruction whose approximation and levels deeper than
    // `active` are zero: those outputs read detail level j (1 ... active)
    // only at band indices [lo, hi) of detailWindow. decomposeWindow writes
    // at least these coefficients (the same bits as decompose), and
    // reconstructWindow reads only these and writes at least the kept
    // outputs (the same bits as reconstruct with zeros elsewhere); both
    // compute only what reaches the kept outputs. Engines without it answer
    // false to hasWindow and to every call.
    virtual bool hasWindow() const { return false; }
    virtual bool detailWindow(int levels, int length, int active, int first, int count, int j, int& lo,
                              int& hi) const
    {
        (void)levels, (void)length, (void)active, (void)first, (void)count, (void)j, (void)lo, (void)hi;
        return false;
    }
    virtual bool decomposeWindow(const CoefPair& coef, const double* signal, int levels, int length, int active,
                                 int first, int count)
    {
        (void)coef, (void)signal, (void)levels, (void)length, (void)active, (void)first, (void)count;
        return false;
    }
    virtual bool reconstructWindow(double* signal, const CoefPair& coef, int levels, int length, int active,
                                   int first, int count)
    {
        (void)signal, (void)coef, (void)levels, (void)length, (void)active, (void)first, (void)count;
        return false;
    }

protected:
    bool m_fused = false;
};

// Every valid name, in the order a listing shows them.
std::vector<std::string> transformNames();
// Null with an error listing the valid names for an unknown one.
std::unique_ptr<Transform> makeTransform(std::string_view name, std::string& error);

} // namespace denoise
