#pragma once
// One real-input FFT size through FFTW 3, for the spectrogram lane and its
// summary. FFTW's planner is not thread-safe, so planning and destroying
// take a lock; executing a plan does not.
#include <fftw3.h>

#include <memory>

namespace recording {

class RealFft {
public:
    explicit RealFft(int n);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;
    bool ok() const { return m_plan != nullptr; }
    int size() const { return m_n; }
    double* in() { return m_in.get(); }
    // |X_k|^2 for k = 0 ... n/2 added to power.
    void addPower(double* power);

private:
    struct Free {
        void operator()(void* p) const { fftw_free(p); }
    };
    int m_n;
    std::unique_ptr<double, Free> m_in;
    std::unique_ptr<fftw_complex, Free> m_out;
    fftw_plan m_plan = nullptr;
};

// The periodic-shifted Hann window the lane uses, w[i] = 0.5 - 0.5 cos(2 pi (i + 0.5) / n).
double hannAt(int i, int n);

} // namespace recording
