/*
 * Wraps one FFTW real-to-complex plan over input and output buffers allocated by FFTW; the caller
 * fills in() with n samples, and addPower() runs the plan and accumulates the n/2 + 1 power values
 * into the caller's array.
 */
#include "RealFft.h"

#include <cmath>

#include "FftwPlanner.h"

namespace recording {

RealFft::RealFft(int n) : m_n(n)
{
    m_in.reset(static_cast<double*>(fftw_malloc(sizeof(double) * n)));
    m_out.reset(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (n / 2 + 1))));
    // When either allocation fails no plan is made, and ok() reports false.
    if (!m_in || !m_out) return;
    const auto lock = LockFftwPlanner();
    m_plan = fftw_plan_dft_r2c_1d(n, m_in.get(), m_out.get(), FFTW_ESTIMATE);
}

RealFft::~RealFft()
{
    if (!m_plan) return;
    const auto lock = LockFftwPlanner();
    fftw_destroy_plan(m_plan);
}

void RealFft::addPower(double* power)
{
    fftw_execute(m_plan);
    const fftw_complex* o = m_out.get();
    // power must hold n/2 + 1 values, and it is added to, not overwritten, so repeated calls sum
    // over frames.
    for (int k = 0; k <= m_n / 2; ++k) power[k] += o[k][0] * o[k][0] + o[k][1] * o[k][1];
}

double hannAt(int i, int n)
{
    // The half-sample shift keeps the window symmetric about the centre of the n samples.
    return 0.5 - 0.5 * std::cos(2.0 * 3.141592653589793 * (i + 0.5) / n);
}

} // namespace recording
