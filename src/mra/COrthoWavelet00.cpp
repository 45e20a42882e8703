// COrthoWavelet00: the built-in orthonormal scaling filters, their wavelet
// filters and the scaling function phi.
//
// Table coordinates: mask entry i (0..N-1) holds position t + i; below, h[i]
// is that entry and 0 outside 0..N-1. The mask is h = sqrt(2) * c, c the
// orthonormal filter (sum c = sqrt 2, sum c^2 = 1). The wavelet mask is
// g(k) = (-1)^(k+1) h[1 - k] for table positions k = 2-N..1, stored from
// entry 0; at true positions p this is (-1)^(p+t+1) h(1-p), so filters with
// odd t get the opposite overall sign.
//
// phi at the integers: phi is 0 at indices 0 and N-1; the values at 1..N-2
// solve  sum_i phi(i) = 1  (row 0) and, for e = 1..N-3,
//   phi(e+1) = sum_d h[2e - d + 1] phi(d+1),
// the refinement equation at the integers, through the inverse of that
// (N-2) x (N-2) matrix (its first column).
// Dyadic samples: after level-1 cascade passes the work array holds the
// coefficients a of H(z) H(z^2) ... H(z^(2^(level-1))), and
//   phi(p / 2^level) = sum_k a[k] phi(p - k).
// Every sum runs over ascending k into a running double that starts at 0.
#include "COrthoWavelet00.h"

#include <cstddef>
#include <new>

#include "CMatrix.h"

namespace {

constexpr int kFilterKinds = COrthoWavelet00::kKinds;

struct FilterTable {
    int nTaps;
    int nOffset;         // position of the first tap
    bool bMask;          // values are mask values h (else orthonormal c)
    const double* pValues;
};

// BEGIN GENERATED FILTER TABLES (tools/gen_ortho_filters.py)
// kind 0: db2, 4 taps from position 0, orthonormal c; sum h - 2 = 1.28e-12
const double kFilter00[4] = {
    0.482962913145, 0.836516303738, 0.224143868042,
    -0.129409522551,
};
// kind 1: db3, 6 taps from position 0, orthonormal c; sum h - 2 = -5.79e-12
const double kFilter01[6] = {
    0.33267055295, 0.806891509311, 0.459877502118,
    -0.13501102001, -0.085441273882, 0.035226291882,
};
// kind 2: db4, 8 taps from position 0, orthonormal c; sum h - 2 = 1.28e-12
const double kFilter02[8] = {
    0.230377813309, 0.714846570553, 0.630880767930,
    -0.027983769417, -0.187034811719, 0.030841381836,
    0.032883011667, -0.010597401785,
};
// kind 3: db5, 10 taps from position 0, orthonormal c; sum h - 2 = -1.55e-12
const double kFilter03[10] = {
    0.160102397974, 0.603829269797, 0.724308528438,
    0.138428145901, -0.242294887066, -0.032244869585,
    0.077571493840, -0.006241490213, -0.012580751999,
    0.003335725285,
};
// kind 4: db6, 12 taps from position 0, orthonormal c; sum h - 2 = -1.34e-13
const double kFilter04[12] = {
    0.111540743350, 0.494623890398, 0.751133908021,
    0.315250351709, -0.226264693965, -0.129766867567,
    0.097501605587, 0.027522865530, -0.031582039317,
    0.000553842201, 0.004777257511, -0.001077301085,
};
// kind 5: db7, 14 taps from position 0, orthonormal c; sum h - 2 = -1.55e-12
const double kFilter05[14] = {
    0.077852054085, 0.396539319482, 0.729132090846,
    0.469782287405, -0.143906003929, -0.224036184994,
    0.071309219267, 0.080612609151, -0.038029936935,
    -0.016574541631, 0.012550998556, 0.000429577973,
    -0.001801640704, 0.000353713800,
};
// kind 6: db8, 16 taps from position 0, orthonormal c; sum h - 2 = -2.96e-12
const double kFilter06[16] = {
    0.054415842243, 0.312871590914, 0.675630736297,
    0.585354683654, -0.015829105256, -0.284015542962,
    0.000472484574, 0.128747426620, -0.017369301002,
    -0.044088253931, 0.013981027917, 0.008746094047,
    -0.004870352993, -0.000391740373, 0.000675449406,
    -0.000117476784,
};
// kind 7: db9, 18 taps from position 0, orthonormal c; sum h - 2 = 1.28e-12
const double kFilter07[18] = {
    0.038077947364, 0.243834674613, 0.604823123690,
    0.657288078051, 0.133197385825, -0.293273783279,
    -0.096840783223, 0.148540749338, 0.030725681479,
    -0.067632829061, 0.000250947115, 0.022361662124,
    -0.004723204758, -0.004281503682, 0.001847646883,
    0.000230385764, -0.000251963189, 0.000039347320,
};
// kind 8: db10, 20 taps from position 0, orthonormal c; sum h - 2 = 4.11e-12
const double kFilter08[20] = {
    0.026670057901, 0.188176800078, 0.527201188932,
    0.688459039454, 0.281172343661, -0.249846424327,
    -0.195946274377, 0.127369340336, 0.093057364604,
    -0.071394147166, -0.029457536822, 0.033212674059,
    0.003606553567, -0.010733175483, 0.001395351747,
    0.001992405295, -0.000685856695, -0.000116466855,
    0.000093588670, -0.000013264203,
};
// kind 9: coif1, 6 taps from position -2, orthonormal c; sum h - 2 = 1.48e-13
const double kFilter09[6] = {
    -0.0727326195125, 0.337897662457, 0.852572020212,
    0.384864846865, -0.0727326195125, -0.0156557281358,
};
// kind 10: coif2, 12 taps from position -4, orthonormal c; sum h - 2 = -6.44e-13
const double kFilter10[12] = {
    0.0163873364632, -0.0414649367869, -0.0673725547237,
    0.386110066823, 0.812723635449, 0.417005184423,
    -0.0764885990783, -0.0594344186464, 0.0236801719468,
    0.00561143481937, -0.00182320887091, -0.00072054944552,
};
// kind 11: coif3, 18 taps from position -6, mask h; sum h - 2 = -6.82e-13
const double kFilter11[18] = {
    -0.00536483734184, 0.0110062534157, 0.0331671209583,
    -0.0930155289575, -0.0864415271204, 0.573006670547,
    1.12257051374, 0.605967143546, -0.10154028151,
    -0.116392501523, 0.0488681886423, 0.0224584819241,
    -0.0127392020221, -0.00364091783113, 0.00158041020192,
    0.000659330347586, -0.000100385549107, -4.89314685106e-05,
};
// kind 12: coif4, 24 taps from position -8, mask h; sum h - 2 = 7.26e-13
const double kFilter12[24] = {
    0.00126192242286, -0.00230445028754, -0.0103890503269,
    0.0227249229665, 0.0377344771391, -0.114928483804,
    -0.0793053059249, 0.587334810032, 1.10625291008,
    0.614314619336, -0.0942254750478, -0.136076229356,
    0.0556272739169, 0.0354716628454, -0.0215126323102,
    -0.0080020216899, 0.00530532982706, 0.00179118785539,
    -0.000833000390188, -0.000367659233427, 8.81604532319e-05,
    4.41656938246e-05, -4.60983832535e-06, -2.52435835999e-06,
};
// kind 13: coif5, 30 taps from position -10, mask h; sum h - 2 = 1.82e-12
const double kFilter13[30] = {
    -0.000299929045669, 0.000507105504716, 0.00308057345199,
    -0.00588215632807, -0.0143282246988, 0.033104366613,
    0.039838034396, -0.129996756509, -0.0736051069489,
    0.596191802917, 1.09501654271, 0.619400518157,
    -0.0877346296565, -0.149288840266, 0.0583893855506,
    0.0462091445541, -0.0279425853728, -0.012953499503,
    0.00956223359826, 0.00343876696877, -0.00234989586883,
    -0.000901644480139, 0.000426891595017, 0.000198493822797,
    -5.82936877724e-05, -3.0080635964e-05, 5.23361932003e-06,
    2.91500584271e-06, -2.29639929981e-07, -1.35821213546e-07,
};
// kind 14: sym4, 8 taps from position -3, mask h; sum h - 2 = 1.10e-12
const double kFilter14[8] = {
    -0.107148901418, -0.0419109651251, 0.703739068655,
    1.13665824341, 0.421234534204, -0.140317624179,
    -0.0178247014417, 0.0455703458959,
};
// kind 15: sym5, 10 taps from position -4, mask h; sum h - 2 = -2.00e-12
const double kFilter15[10] = {
    0.0386547959549, 0.0417468644216, -0.0553441861167,
    0.281990696855, 1.02305296689, 0.896581648382,
    0.0234789231361, -0.247951362614, -0.0298424998688,
    0.0276321529579,
};
// kind 16: sym6, 12 taps from position -5, mask h; sum h - 2 = 1.82e-12
const double kFilter16[12] = {
    0.0217847003266, 0.00493661237184, -0.166863215412,
    -0.0683231215865, 0.694457972957, 1.11389278393,
    0.477904371332, -0.102724969862, -0.0297837512984,
    0.0632505626599, 0.00249992209278, -0.0110318675094,
};
// kind 17: sym7, 14 taps from position -8, mask h; sum h - 2 = -1.44e-12
const double kFilter17[14] = {
    0.0037926585342, -0.0014812259146, -0.0178704316511,
    0.0431554525821, 0.0960147679357, -0.0700782912221,
    0.0246656594886, 0.758162601965, 1.08578270981,
    0.408183939726, -0.198056706807, -0.152463871896,
    0.00567134268576, 0.014521394762,
};
// kind 18: sym8, 16 taps from position -8, mask h; sum h - 2 = 1.80e-12
const double kFilter18[16] = {
    0.0026727933928, -0.00042839430024, -0.0211456865284,
    0.00538638875376, 0.0694904659112, -0.0384935212633,
    -0.0734625087608, 0.515398670373, 1.09910663054,
    0.680745347189, -0.0866536154056, -0.202648655286,
    0.0107586117505, 0.0448236230436, -0.00076669089622,
    -0.0047834585115,
};
// kind 19: sym9, 18 taps from position -9, mask h; sum h - 2 = -3.67e-12
const double kFilter19[18] = {
    0.00151248730936, -0.000669141509131, -0.0145155785529,
    0.0125288962419, 0.0877912515543, -0.0257864459294,
    -0.270893783504, 0.0498828309581, 0.873048407349,
    1.01525979083, 0.337658923602, -0.0771721610975,
    0.000825140928711, 0.0427444336025, -0.0163033512256,
    -0.0187693968364, 0.000876502538903, 0.00198119373649,
};
// kind 20: sym10, 20 taps from position -9, mask h; sum h - 2 = 2.44e-12
const double kFilter20[20] = {
    0.00108917044724, 0.000135245019942, -0.0122206426341,
    -0.00207236392055, 0.064950924603, 0.0164188694163,
    -0.22555897232, -0.100240215013, 0.667071338429,
    1.08825153074, 0.542813011103, -0.0502565403406,
    -0.0452407723042, 0.0707035675623, 0.00815281678378,
    -0.0287862319439, -0.00113753531067, 0.00649572837868,
    8.06612029979e-05, -0.000649589896782,
};
// kind 21: bl2, 37 taps from position -18, mask h; sum h - 2 = 5.56e-07
const double kFilter21[37] = {
    -1.24770159258e-06, 2.63837016257e-06, 4.92117905297e-06,
    -1.05279065482e-05, -1.9542734391e-05, 4.24422257477e-05,
    7.82856648651e-05, -0.00017350463597, -0.000317202855547,
    0.00072356251301, 0.00130584362611, -0.00311402901546,
    -0.00549176158313, 0.0141288346914, 0.0240006843916,
    -0.0734618133555, -0.09772354848, 0.561862928588,
    1.15632663045, 0.561862928588, -0.09772354848,
    -0.0734618133555, 0.0240006843916, 0.0141288346914,
    -0.00549176158313, -0.00311402901546, 0.00130584362611,
    0.00072356251301, -0.000317202855547, -0.00017350463597,
    7.82856648651e-05, 4.24422257477e-05, -1.9542734391e-05,
    -1.05279065482e-05, 4.92117905297e-06, 2.63837016257e-06,
    -1.24770159258e-06,
};
// kind 22: bl4, 61 taps from position -30, mask h; sum h - 2 = 2.61e-06
const double kFilter22[61] = {
    -7.57744077884e-06, 1.14467590893e-05, 1.46073867893e-05,
    -2.22283943141e-05, -2.82171646498e-05, 4.33039957778e-05,
    5.46341264354e-05, -8.46821755378e-05, -0.000106063789238,
    0.00016635055029, 0.000206534392921, -0.000328588694393,
    -0.000403593525426, 0.000653529622141, 0.000791869995113,
    -0.00131125702104, -0.00156092382332, 0.00266173875568,
    0.00309247829086, -0.0054905784655, -0.00615725880956,
    0.0115986402962, 0.0122828617179, -0.0254308422142,
    -0.0242909783204, 0.0594936331541, 0.0453692402954,
    -0.155615843768, -0.0709959598849, 0.613659273443,
    1.08347151257, 0.613659273443, -0.0709959598849,
    -0.155615843768, 0.0453692402954, 0.0594936331541,
    -0.0242909783204, -0.0254308422142, 0.0122828617179,
    0.0115986402962, -0.00615725880956, -0.0054905784655,
    0.00309247829086, 0.00266173875568, -0.00156092382332,
    -0.00131125702104, 0.000791869995113, 0.000653529622141,
    -0.000403593525426, -0.000328588694393, 0.000206534392921,
    0.00016635055029, -0.000106063789238, -8.46821755378e-05,
    5.46341264354e-05, 4.33039957778e-05, -2.82171646498e-05,
    -2.22283943141e-05, 1.46073867893e-05, 1.14467590893e-05,
    -7.57744077884e-06,
};

const FilterTable kFilters[kFilterKinds] = {
    {4, 0, false, kFilter00},
    {6, 0, false, kFilter01},
    {8, 0, false, kFilter02},
    {10, 0, false, kFilter03},
    {12, 0, false, kFilter04},
    {14, 0, false, kFilter05},
    {16, 0, false, kFilter06},
    {18, 0, false, kFilter07},
    {20, 0, false, kFilter08},
    {6, -2, false, kFilter09},
    {12, -4, false, kFilter10},
    {18, -6, true, kFilter11},
    {24, -8, true, kFilter12},
    {30, -10, true, kFilter13},
    {8, -3, true, kFilter14},
    {10, -4, true, kFilter15},
    {12, -5, true, kFilter16},
    {14, -8, true, kFilter17},
    {16, -8, true, kFilter18},
    {18, -9, true, kFilter19},
    {20, -9, true, kFilter20},
    {37, -18, true, kFilter21},
    {61, -30, true, kFilter22},
};
// END GENERATED FILTER TABLES

}  // namespace

COrthoWavelet00::~COrthoWavelet00()
{
    FreeSampleBlock();
    FreeFilterBlock();
}

void COrthoWavelet00::FreeFilterBlock()
{
    delete[] m_pFilterBlock;
    m_pFilterBlock = nullptr;
    m_pWorkA = m_pWorkB = m_pH = m_pG = m_pPhiInt = nullptr;
}

void COrthoWavelet00::FreeSampleBlock()
{
    m_pPhi = nullptr;
    delete[] m_pSampleBlock;
    m_pSampleBlock = nullptr;
}

void COrthoWavelet00::LoadFilter(unsigned kind)
{
    const FilterTable& f = kFilters[kind < static_cast<unsigned>(kFilterKinds) ? kind : 0u];
    m_nOffset = f.nOffset;
    m_nTaps = f.nTaps;
    if (!m_pH)
        return;
    for (int i = 0; i < f.nTaps; ++i)
        m_pH[i] = f.bMask ? f.pValues[i] : std::sqrt(2.0) * f.pValues[i];
}

bool COrthoWavelet00::Setup(int kind, int level)
{
    CMatrix matrix;
    m_nMaxTaps = matrix.MaxSize();
    if (level < 0 || level > kMaxLevel)
        return false;

    m_nKind = kind;
    m_nLevel = level;
    FreeFilterBlock();
    const size_t nWork = (size_t{1} << (level + 1)) * static_cast<size_t>(m_nMaxTaps);
    m_pFilterBlock = new (std::nothrow) double[2 * nWork + 3 * static_cast<size_t>(m_nMaxTaps)];
    if (!m_pFilterBlock) {
        m_pPhi = nullptr;
        return false;
    }
    m_pWorkA = m_pFilterBlock;
    m_pWorkB = m_pWorkA + nWork;
    m_pH = m_pWorkB + nWork;
    m_pG = m_pH + m_nMaxTaps;
    m_pPhiInt = m_pG + m_nMaxTaps;

    for (int i = 0; i < m_nMaxTaps; ++i)
        m_pH[i] = m_pG[i] = 0.0;
    LoadFilter(static_cast<unsigned>(kind));
    const int N = m_nTaps;
    const double* h = m_pH;

    if (!matrix.IsValid())
        return false;

    // Scaling function at the integers.
    for (int e = 0; e < N - 2; ++e) {
        double* row = matrix.GetRow(e);
        for (int d = 0; d < N - 2; ++d) {
            const int i = 2 * e - d + 1;
            row[d] = (i >= 0 && i < m_nMaxTaps) ? h[i] : 0.0;
        }
        row[e] = h[e + 1] - 1.0;
    }
    for (int d = 0; d < N - 2; ++d)
        matrix.GetRow(0)[d] = 1.0;
    matrix.Invert(N - 2);
    for (int i = 0; i < m_nMaxTaps; ++i)
        m_pPhiInt[i] = 0.0;
    for (int i = 1; i <= N - 2; ++i)
        m_pPhiInt[i] = matrix.GetInvRow(i - 1)[0];

    // Cascade: workA = H(z) H(z^2) ... H(z^(2^(level-1))).
    for (int i = 0; i < N; ++i)
        m_pWorkA[i] = h[i];
    int cap = N - 1;
    for (int pass = 2; pass <= level; ++pass) {
        const int last = 2 * cap + N - 1;
        for (int i = 0; i <= last; ++i) {
            // k with 0 <= i - 2k <= N - 1 and 0 <= k <= cap, ascending.
            int kFirst = i - (N - 1) <= 0 ? 0 : (i - (N - 1) + 1) / 2;
            int kLast = i / 2 < cap ? i / 2 : cap;
            double s = 0.0;
            for (int k = kFirst; k <= kLast; ++k)
                s += h[i - 2 * k] * m_pWorkA[k];
            m_pWorkB[i] = s;
        }
        cap = last;
        for (int i = 0; i <= cap; ++i)
            m_pWorkA[i] = m_pWorkB[i];
    }

    m_nPhiRate = 1 << level;
    m_nPhiCount = m_nPhiRate * (N - 1);
    m_nPhiStart = 0;
    m_nPhiEnd = m_nPhiCount;
    FreeSampleBlock();
    m_pSampleBlock = new (std::nothrow) double[m_nPhiCount > 0 ? m_nPhiCount : 1];
    if (!m_pSampleBlock)
        return false;
    m_pPhi = m_pSampleBlock;

    // phi at spacing 2^-level, table coordinates.
    if (level < 1) {
        for (int i = 0; i < m_nPhiCount; ++i)
            m_pPhi[i] = m_pPhiInt[i];
    } else {
        for (int p = 0; p < m_nPhiCount; ++p) {
            const int kFirst = p - (N - 1) > 0 ? p - (N - 1) : 0;
            const int kLast = p < cap ? p : cap;
            double s = 0.0;
            for (int k = kFirst; k <= kLast; ++k)
                s += m_pWorkA[k] * m_pPhiInt[p - k];
            m_pPhi[p] = s;
        }
    }

    // Wavelet mask; k & 1 is the low bit, so negative odd k count as odd.
    for (int k = 2 - N; k <= 1; ++k)
        m_pG[k - (2 - N)] = (k & 1) ? h[1 - k] : -h[1 - k];

    const int t = m_nOffset;
    m_nHStart = t;
    m_nHEnd = N - 1 + t;
    m_nGStart = 2 - N - t;
    m_nGEnd = 1 - t;
    m_nPhiStart = m_nPhiRate * t;
    m_nPhiEnd = m_nPhiRate * (N - 1 + t);
    m_nPhiLevel = level;
    return true;
}
