#pragma once
// Which outputs of a windowed transform a caller keeps: a signal of nCoarse *
// 2^nLevel values whose approximation and detail levels deeper than nActive
// (0 ... nLevel) are zero, of whose reconstruction only outputs [nFirst,
// nFirst + nCount) matter. Named fields, so that call sites spell out which
// number is which.
struct WindowSpec {
    int nLevel = 0;
    int nCoarse = 0;
    int nActive = 0;
    int nFirst = 0;
    int nCount = 0;
};
