#pragma once
// The vector width of the transform and threshold kernels, chosen once from
// the CPU at run time: SSE2 (every x86-64), AVX2 or AVX-512. Every path does
// the same multiplies and adds per output in the same order, with no fused
// multiply-add, so all give bit-identical results; only the speed differs.
namespace simd {

enum class Path { Sse2 = 0, Avx2 = 1, Avx512 = 2 };

// Whether this CPU can run the path (SSE2 always).
bool Supported(Path path);
// The widest path this CPU runs.
Path Best();
// The path the kernels take now: Best() unless Use() chose another.
Path Current();
// Makes the kernels take path (for comparisons and benchmarks); false, with
// nothing changed, when the CPU cannot run it.
bool Use(Path path);
// "sse2", "avx2" or "avx512".
const char* Name(Path path);

// Fused multiply-add in the kernels that have it (the RI engine's sums), on
// the AVX2 and AVX-512 paths of a CPU with FMA: fewer operations, results
// within rounding of the plain loops but not the same bits. Per thread and
// off unless a FusedScope turns it on, so the engines' exact paths stay the
// reference; every output is computed the same way wherever it falls in a
// vector, so windowed and whole transforms still agree bit for bit.
bool Fused();
// Whether this CPU has fused multiply-add on a path the kernels use.
bool FusedSupported();
// Whether a FusedScope has turned on the fast paths on this thread, with or
// without fused multiply-add: the RI engine then also analyses by FFT where
// that pays (results within rounding, the same on every CPU path).
bool FastPaths();
class FusedScope {
public:
    explicit FusedScope(bool bOn);
    ~FusedScope();
    FusedScope(const FusedScope&) = delete;
    FusedScope& operator=(const FusedScope&) = delete;

private:
    bool m_bSaved;
};

} // namespace simd
