/*
 * Picks the kernels' vector path once from CPU feature queries and keeps it in an atomic that
 * every kernel call reads and Use may overwrite. The fused multiply-add switch is separate: a
 * thread-local flag that FusedScope saves and restores, combined with a CPU check computed once.
 */
#include "SimdPath.h"

#include <atomic>

namespace simd {

namespace {

bool CpuHas(Path path)
{
#if defined(__x86_64__) && defined(__GNUC__)
    // __builtin_cpu_supports needs the CPU model data that __builtin_cpu_init fills in, so it runs
    // before every query here.
    __builtin_cpu_init();
    switch (path) {
    case Path::Sse2:
        return true;
    case Path::Avx2:
        return __builtin_cpu_supports("avx2") != 0;
    case Path::Avx512:
        // The AVX-512 path needs both the F and DQ subsets, the same pair WB_TARGET_AVX512
        // compiles its kernels for.
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512dq") != 0;
    }
    return false;
#else
    // Without GCC on x86-64 no feature query is made, so only SSE2 counts as runnable.
    return path == Path::Sse2;
#endif
}

Path Widest()
{
    if (CpuHas(Path::Avx512))
        return Path::Avx512;
    if (CpuHas(Path::Avx2))
        return Path::Avx2;
    return Path::Sse2;
}

// Read on every kernel call, possibly from worker threads.
std::atomic<int>& Chosen()
{
    // A function-local static is initialised once, thread-safely, on first use, so Widest runs
    // once and later Use calls only store into it.
    static std::atomic<int> nPath{static_cast<int>(Widest())};
    return nPath;
}

} // namespace

bool Supported(Path path)
{
    return CpuHas(path);
}

Path Best()
{
    static const Path best = Widest();
    return best;
}

Path Current()
{
    // Relaxed order is enough: the path is a lone int that publishes no other data with it.
    return static_cast<Path>(Chosen().load(std::memory_order_relaxed));
}

bool Use(Path path)
{
    if (!Supported(path))
        return false;
    Chosen().store(static_cast<int>(path), std::memory_order_relaxed);
    return true;
}

namespace {
thread_local bool t_bFused = false;
}

bool FusedSupported()
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool bHas = [] {
        __builtin_cpu_init();
        // An AVX-512 CPU counts as having FMA even if the fma flag is not reported.
        return __builtin_cpu_supports("fma") != 0 || CpuHas(Path::Avx512);
    }();
    return bHas;
#else
    return false;
#endif
}

bool FastPaths()
{
    return t_bFused;
}

bool Fused()
{
    // Needs both the thread's scope and the CPU; FastPaths, by contrast, ignores the CPU.
    return t_bFused && FusedSupported();
}

// Keeping the previous flag lets nested scopes restore each other's settings in reverse order.
FusedScope::FusedScope(bool bOn) : m_bSaved(t_bFused)
{
    t_bFused = bOn;
}

FusedScope::~FusedScope()
{
    t_bFused = m_bSaved;
}

const char* Name(Path path)
{
    switch (path) {
    case Path::Sse2:
        return "sse2";
    case Path::Avx2:
        return "avx2";
    case Path::Avx512:
        return "avx512";
    }
    return "?";
}

} // namespace simd
