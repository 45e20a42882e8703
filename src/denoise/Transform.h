#pragma once
// One interface over the wavelet engines, created by name: "ri-spline" (the
// complex RI(4,3)-spline), the orthonormal kinds ("db2"..., "sym4"...,
// "coif1"..., "battle-lemarie-linear" and "-cubic") and the B-spline kinds "bspline2"
// ... "bspline7". A real engine's coefficients have a zero imaginary part, so
// one threshold code serves all.
//
// Thread contract: an engine object holds scratch state and is used by one
// thread at a time; the core gives each worker an engine of its own.
// Engines of the same kind may run on several threads at once. The cancel
// flag given to setCancel() may be set from any thread.
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CancelProbe.h"
#include "CoefPair.h"
#include "CoefSpan.h"
#include "IndexSpan.h"

namespace denoise {

// Which outputs of a windowed transform the caller keeps: a block of
// `length` samples at `levels` whose approximation and levels deeper than
// `active` are zero, of whose reconstruction only outputs [first, first +
// count) matter.
struct WindowSpec {
    int levels = 0;
    int length = 0;
    int active = 0;
    int first = 0;
    int count = 0;
};

// The public calls check what the interface can see (coefficient storage
// long enough for the block) and refuse before an engine is reached; the
// engines check the rest.
class Transform {
public:
    virtual ~Transform() = default;

    // Lets the engine's kernels fuse multiply-adds where the CPU can
    // (simd::Fused): faster, within rounding of the exact kernels but not
    // their bits. Off unless asked for.
    void allowFused(bool on) { m_fused = on; }
    bool fusedAllowed() const { return m_fused; }
    // The run's cancel flag (null: never). The engines read it between
    // chunks of work, so that even one long transform answers a cancel
    // within milliseconds; a cancelled call returns false.
    void setCancel(const std::atomic<bool>* cancel) { m_cancel.SetFlag(cancel); }

    virtual const std::string& name() const = 0;
    // True for the built-in engines, whose name (with fusedAllowed) says
    // all they compute, so that what is derived from them may be shared.
    virtual bool builtIn() const { return false; }
    virtual bool isComplex() const = 0;
    // Prepares for blocks of up to maxLength samples; false when storage
    // cannot be had.
    virtual bool init(int maxLength) = 0;
    // Periodic transform of length samples (a multiple of 2^levels) into
    // coef.re / coef.im in the pyramid layout, and back. False, touching
    // nothing, when coef holds fewer than length values.
    bool decompose(const CoefSpan& coef, const double* signal, int levels, int length)
    {
        return coef.holds(length) && runDecompose(coef, signal, levels, length);
    }
    bool reconstruct(double* signal, const CoefSpan& coef, int levels, int length)
    {
        return coef.holds(length) && runReconstruct(signal, coef, levels, length);
    }
    // How far one sample reaches through a decompose-threshold-reconstruct
    // pass at this depth, in samples to each side: the block margin.
    virtual int reach(int levels) const = 0;

    // Windowed use, for a caller that keeps only the outputs `win` names:
    // those outputs read detail level j (1 ... win.active) only at the band
    // indices detailWindow gives. decomposeWindow writes at least these
    // coefficients (the same bits as decompose), and reconstructWindow
    // reads only these and writes at least the kept outputs (the same bits
    // as reconstruct with zeros elsewhere); both compute only what reaches
    // the kept outputs. Engines without it answer false to hasWindow and to
    // every call; coef shorter than the block is refused as above.
    virtual bool hasWindow() const { return false; }
    bool detailWindow(const WindowSpec& win, int j, IndexSpan& band) const { return runDetailWindow(win, j, band); }
    bool decomposeWindow(const CoefSpan& coef, const double* signal, const WindowSpec& win)
    {
        return coef.holds(win.length) && runDecomposeWindow(coef, signal, win);
    }
    bool reconstructWindow(double* signal, const CoefSpan& coef, const WindowSpec& win)
    {
        return coef.holds(win.length) && runReconstructWindow(signal, coef, win);
    }

protected:
    // The engine's side of the calls above, reached only with storage that
    // fits.
    virtual bool runDecompose(const CoefPair& coef, const double* signal, int levels, int length) = 0;
    virtual bool runReconstruct(double* signal, const CoefPair& coef, int levels, int length) = 0;
    virtual bool runDetailWindow(const WindowSpec& win, int j, IndexSpan& band) const
    {
        (void)win, (void)j, (void)band;
        return false;
    }
    virtual bool runDecomposeWindow(const CoefPair& coef, const double* signal, const WindowSpec& win)
    {
        (void)coef, (void)signal, (void)win;
        return false;
    }
    virtual bool runReconstructWindow(double* signal, const CoefPair& coef, const WindowSpec& win)
    {
        (void)signal, (void)coef, (void)win;
        return false;
    }

    bool m_fused = false;
    CancelProbe m_cancel;
};

// Every valid name, in the order a listing shows them.
std::vector<std::string> transformNames();
// Null with an error listing the valid names for an unknown one.
std::unique_ptr<Transform> makeTransform(std::string_view name, std::string& error);

} // namespace denoise
