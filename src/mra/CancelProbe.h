#pragma once
// How a long transform learns that its caller gave up. The engines ask
// between fixed amounts of work (before each level, and every kChunk
// outputs within one), never inside their kernels, so a cancel is seen
// after at most one chunk more; the transform then returns false.
#include <atomic>

class CancelProbe {
public:
    // A multiple of every kernel's block of outputs, so that cutting a run
    // of outputs into chunks changes no output's bits.
    static constexpr int kChunk = 1 << 15;

    CancelProbe() = default;
    explicit CancelProbe(const std::atomic<bool>* pFlag) : m_pFlag(pFlag) {}
    virtual ~CancelProbe() = default;

    // The flag to read; null: never cancelled.
    void SetFlag(const std::atomic<bool>* pFlag) { m_pFlag = pFlag; }
    virtual bool Cancelled() { return m_pFlag != nullptr && m_pFlag->load(std::memory_order_relaxed); }

private:
    const std::atomic<bool>* m_pFlag = nullptr;
};
