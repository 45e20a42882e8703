// Spline filter bank of order 4 (cubic) and 3 (quadratic).
//
// Every value is a decimal constant below, typed once: a table that is
// symmetric stores one half (the "stored" indices, ascending) and its other
// half is written by the table's mirror rule. Table t lives in slots
// [256 t, 256 t + 256) of one block of 2048 doubles, index k in slot 128 + k;
// the last 256 doubles belong to no table. Slots without a value read 0.0.
#include "CBSpline00.h"

#include <new>

namespace {

// How the unstored half of a table follows from its stored values v(k),
// k >= 0: v(c - k) = s v(k) with centre c and sign s.
enum class Mirror { None, EvenAbout0, EvenAboutHalf, OddAboutHalf, EvenAboutMinus1 };

// One row of a filter table: the index range the accessors accept, where the typed values go, and
// how Fill completes the other half. The seven rows of kOrder4 and kOrder3 follow the table order
// of SetOrder's apTable.
struct TableDef {
    // Lowest index the accessor accepts, copied into the class's Min bound by SetOrder. It may
    // reach past the written values, as ±17 does for the order-4 inverse, where the zeroed slot is
    // read.
    int nMin;
    int nMax;
    int nFirst;             // index of pValues[0]
    int nCount;             // stored values
    // nCount values, the first one at index nFirst.
    const double* pValues;
    // None means the stored values are the whole table and Fill writes nothing more.
    Mirror eMirror;
};

// Order 4 (cubic).
constexpr double kDecLow4[] = {   // k = 0 ... 37
    1.263123023929, 0.566648257953, -0.399107854109, -0.329405166632,
    0.182551735438, 0.178837838534, -0.093933246127, -0.096030209541,
    0.049817225355, 0.05144003034, -0.026609389196, -0.027539380933,
    0.0142365122, 0.014741872072, -0.007619648555, -0.00789115173,
    0.004078497759, 0.004224077333, -0.002183040415, -0.002261234915,
    0.001168375058, 0.0012107087, -0.000625105074, -0.000648654847,
    0.000334039977, 0.000348307047, -0.000177743582, -0.000188485192,
    9.3134094e-5, 0.000104692951, -4.5892022e-5, -6.3001374e-5, 1.545173e-5,
    4.5263764e-5, 2.4132083e-5, 5.324143e-6, 3.94271e-7, 3.18e-9};
// Mirrored about -2 by v(-2 - k) = v(k). Stored k = 0 ... 33 fill -2 ... -35, while -1 is its own
// image and holds only its stored value.
constexpr double kDecHigh4[] = {  // k = -1 ... 33
    0.614175730928, -0.194994482794, -0.308919674972, 0.143937155733,
    0.162242892853, -0.08192132313, -0.086457328462, 0.044448525483,
    0.046231289856, -0.023865675342, -0.024740861224, 0.012783812041,
    0.013242571125, -0.006844036508, -0.007088378368, 0.00366363598,
    0.003794216253, -0.00196113091, -0.002030887633, 0.001049835002,
    0.001086943371, -0.000562102051, -0.000581537629, 0.000301154337,
    0.000310759092, -0.000161709823, -0.000165359122, 8.7504723e-5,
    8.6672331e-5, -4.8571352e-5, -4.293298e-5, 2.8965983e-5, 1.6343928e-5,
    -1.8868339e-5, 4.717085e-6};
constexpr double kRecLow4[] = {   // k = -2 ... 2
    0.088388347648, 0.353553390593, 0.53033008589, 0.353553390593,
    0.088388347648};
constexpr double kRecHigh4[] = {  // k = -4 ... 6
    -5.9579244e-5, 0.007387826298, -0.099914392758, 0.470914347264,
    -1.101143593894, 1.445630784669, -1.101143593894, 0.470914347264,
    -0.099914392758, 0.007387826298, -5.9579244e-5};
// Used for both the phi row and the centred-phi row of kOrder4.
constexpr double kPhi4[] = {      // k = -1 ... 1; also the centred samples
    0.240721868973, 0.96288747589, 0.240721868973};
constexpr double kPhiInverse4[] = {  // k = 0 ... 16; +-17 stay 0.0
    1.199206086582, -0.321326302458, 0.086099123251, -0.023070190544,
    0.006181638925, -0.001656365158, 0.000443821706, -0.000118921668,
    3.1864965e-5, -8.538192e-6, 2.287802e-6, -6.13014e-7, 1.64256e-7,
    -4.4011e-8, 1.1789e-8, -3.144e-9, 7.86e-10};

constexpr TableDef kOrder4[CBSpline00::kTableCount] = {
    {-37, 37, 0, 38, kDecLow4, Mirror::EvenAbout0},
    {-35, 33, -1, 35, kDecHigh4, Mirror::EvenAboutMinus1},
    {-2, 2, -2, 5, kRecLow4, Mirror::None},
    {-4, 6, -4, 11, kRecHigh4, Mirror::None},
    {-1, 1, -1, 3, kPhi4, Mirror::None},
    {-1, 1, -1, 3, kPhi4, Mirror::None},
    {-17, 17, 0, 17, kPhiInverse4, Mirror::EvenAbout0},
};

// Order 3 (quadratic).
constexpr double kDecLow3[] = {   // k = 0 ... 35
    0.926791199152, 0.048053527291, -0.344757589865, -0.036679011431,
    0.146104169219, 0.016482116502, -0.062808010228, -0.007126488039,
    0.027039234841, 0.003069769822, -0.011642240637, -0.001321822399,
    0.005012853742, 0.000569146607, -0.002158410916, -0.000245060814,
    0.000929358571, 0.000105517646, -0.000400159019, -4.5434449e-5,
    0.000172298913, 1.956563e-5, -7.418837e-5, -8.430694e-6, 3.1945322e-5,
    3.644485e-6, -1.3758672e-5, -1.602759e-6, 5.932936e-6, 7.68143e-7,
    -2.573944e-6, -5.15531e-7, 1.128969e-6, 7.33632e-7, 1.47537e-7, 5.087e-9};
// Mirrored oddly about -1/2 by v(-1 - k) = -v(k). So v(-1) = -v(0) and v(-34) = -v(33), which
// gives the range -34 ... 33.
constexpr double kDecHigh3[] = {  // k = 0 ... 33
    -0.538837275001, -0.083989158759, 0.253673413647, 0.029784510337,
    -0.110159128836, -0.012549558151, 0.04747204029, 0.005391682418,
    -0.02044202421, -0.002321014914, 0.008801906395, 0.000999349767,
    -0.003789887114, -0.000430294355, 0.00163183208, 0.000185273939,
    -0.000702626628, -7.9774014e-5, 0.000302533605, 3.4347852e-5,
    -0.000130263282, -1.4787315e-5, 5.6087625e-5, 6.362354e-6, -2.4148709e-5,
    -2.728559e-6, 1.039496e-5, 1.149506e-6, -4.46911e-6, -4.36149e-7,
    1.908302e-6, 5.2652e-8, -7.74847e-7, 2.58282e-7};
constexpr double kRecLow3[] = {   // k = -1 ... 2
    0.176776695297, 0.53033008589, 0.53033008589, 0.176776695297};
constexpr double kRecHigh3[] = {  // k = -3 ... 4
    0.00348202646, -0.100978767343, 0.511857889634, -1.055054017409,
    1.055054017409, -0.511857889634, 0.100978767343, -0.00348202646};
constexpr double kPhi3[] = {      // k = 0 ... 1
    0.674199835179, 0.674199835179};
constexpr double kPhiCentered3[] = {  // k = -1 ... 1
    0.168549958795, 1.011299752769, 0.168549958795};
constexpr double kPhiInverse3[] = {   // k = 0 ... 15
    1.04880884817, -0.179947149672, 0.030874049863, -0.005297149506,
    0.000908847171, -0.000155933522, 2.6753963e-5, -4.590254e-6, 7.87563e-7,
    -1.35124e-7, 2.3184e-8, -3.978e-9, 6.82e-10, -1.17e-10, 2e-11, -3e-12};

// The analysis low-pass is mirrored evenly about -1/2, so k = 0 ... 35 fills -1 ... -36. Unlike
// order 4, phi and centred phi are separate tables here.
constexpr TableDef kOrder3[CBSpline00::kTableCount] = {
    {-36, 35, 0, 36, kDecLow3, Mirror::EvenAboutHalf},
    {-34, 33, 0, 34, kDecHigh3, Mirror::OddAboutHalf},
    {-1, 2, -1, 4, kRecLow3, Mirror::None},
    {-3, 4, -3, 8, kRecHigh3, Mirror::None},
    {0, 1, 0, 2, kPhi3, Mirror::None},
    {-1, 1, -1, 3, kPhiCentered3, Mirror::None},
    {-15, 15, 0, 16, kPhiInverse3, Mirror::EvenAbout0},
};

// Slot of index 0 in every table. Indices lie at most 37 away, so all writes fall in slots 91 ...
// 165 of the 256.
constexpr int kOrigin = 128;

// Writes the stored values of one table, then its mirrored half.
void Fill(double* pTable, const TableDef& def)
{
    for (int i = 0; i < def.nCount; ++i)
        pTable[kOrigin + def.nFirst + i] = def.pValues[i];

    int nCentre = 0;
    double dSign = 1.0;
    switch (def.eMirror) {
    case Mirror::None: return;
    case Mirror::EvenAbout0: nCentre = 0; break;
    case Mirror::EvenAboutHalf: nCentre = -1; break;
    case Mirror::OddAboutHalf: nCentre = -1; dSign = -1.0; break;
    case Mirror::EvenAboutMinus1: nCentre = -2; break;
    }
    const int nLast = def.nFirst + def.nCount - 1;
    // Only non-negative stored indices are mirrored. With the centres used here their images are
    // all negative, so the stored -1 of the order-4 high-pass keeps its value.
    for (int k = (def.nFirst > 0 ? def.nFirst : 0); k <= nLast; ++k) {
        // Example for EvenAbout0 with k = 5: the image is -5, and slot 123 gets the value from
        // slot 133.
        const int nImage = nCentre - k;
        if (nImage != k)   // the centre of an even table is its own image
            pTable[kOrigin + nImage] = dSign * pTable[kOrigin + k];
    }
}

} // namespace

CBSpline00::~CBSpline00()
{
    FreeTable();
}

void CBSpline00::FreeTable()
{
    delete[] m_pTable;
    m_pTable = nullptr;
    // Nulling the views makes every accessor read 0.0 until SetOrder builds a new block.
    m_pDecLow = m_pDecHigh = m_pRecLow = m_pRecHigh = nullptr;
    m_pPhi = m_pPhiCentered = m_pPhiInverse = nullptr;
}

bool CBSpline00::SetOrder(int nOrder)
{
    // The old block is released before the new one is requested, so a failed allocation leaves the
    // views null rather than pointing at freed memory.
    FreeTable();
    // With nothrow, a failed allocation gives nullptr and so the false result, instead of an
    // exception.
    double* pBlock = new (std::nothrow) double[kBlockSlots];
    if (pBlock == nullptr)
        return false;
    m_pTable = pBlock;
    // Only the seven tables' slots are cleared. Fill writes just the stored and mirrored slots, so
    // every other slot, inside the bounds or not, must already read 0.0.
    for (int i = 0; i < kTableCount * kTableSlots; ++i)
        m_pTable[i] = 0.0;

    double* const apTable[kTableCount] = {
        m_pTable, m_pTable + kTableSlots, m_pTable + 2 * kTableSlots, m_pTable + 3 * kTableSlots,
        m_pTable + 4 * kTableSlots, m_pTable + 5 * kTableSlots, m_pTable + 6 * kTableSlots};
    m_pDecLow = apTable[0];
    m_pDecHigh = apTable[1];
    m_pRecLow = apTable[2];
    m_pRecHigh = apTable[3];
    m_pPhi = apTable[4];
    m_pPhiCentered = apTable[5];
    m_pPhiInverse = apTable[6];

    // Choosing the rows here also sets the bounds, which keeps the tables and their ranges from
    // the same order.
    const TableDef* pDefs = nOrder == 4 ? kOrder4 : nOrder == 3 ? kOrder3 : nullptr;
    if (pDefs == nullptr)
        return true;

    // Row t points at the Min, Max and Org members of table t, in the same order as apTable and
    // the TableDef arrays, so one loop sets all seven.
    int* const apBounds[kTableCount][3] = {
        {&m_nDecLowMin, &m_nDecLowMax, &m_nDecLowOrg},
        {&m_nDecHighMin, &m_nDecHighMax, &m_nDecHighOrg},
        {&m_nRecLowMin, &m_nRecLowMax, &m_nRecLowOrg},
        {&m_nRecHighMin, &m_nRecHighMax, &m_nRecHighOrg},
        {&m_nPhiMin, &m_nPhiMax, &m_nPhiOrg},
        {&m_nPhiCenteredMin, &m_nPhiCenteredMax, &m_nPhiCenteredOrg},
        {&m_nPhiInverseMin, &m_nPhiInverseMax, &m_nPhiInverseOrg},
    };
    // Each table's bounds come from its definition, and its origin is kOrigin, which matches where
    // Fill wrote index 0.
    for (int t = 0; t < kTableCount; ++t) {
        *apBounds[t][0] = pDefs[t].nMin;
        *apBounds[t][1] = pDefs[t].nMax;
        *apBounds[t][2] = kOrigin;
        Fill(apTable[t], pDefs[t]);
    }
    return true;
}
