#include "Shrink.h"

#include <cmath>

namespace denoise {

namespace {
constexpr double kPi = 3.141592653589793;
} // namespace

void shrinkBand(Shape shape, double t, const double* re, const double* im, double* outRe, double* outIm, int n)
{
    for (int k = 0; k < n; ++k) {
        const double a = re[k];
        const double b = im[k];
        const double m = std::sqrt(a * a + b * b);
        double r = 0.0, i = 0.0;
        switch (shape) {
        case Shape::Hard:
            if (m > t) {
                r = a;
                i = b;
            }
            break;
        case Shape::Soft:
            if (m > t && m > 0) {
                r = ((m - t) * a) / m;
                i = ((m - t) * b) / m;
            }
            break;
        case Shape::Smooth:
            if (!(m > 0)) {
                break;
            } else if (m <= t) {
                const double w = (1 - std::cos(kPi * m / t)) * 0.5;
                r = a * w;
                i = b * w;
            } else {
                r = a;
                i = b;
            }
            break;
        }
        outRe[k] = r;
        outIm[k] = i;
    }
}

} // namespace denoise
