#pragma once
// Text sample files as plain functions: one frame per line, one number, or
// two separated by a comma (left, right). Numbers are read exactly as the C
// library's "%f" conversion reads them in the C locale (into a float), and
// written as "%f" writes a single-precision value, whatever the locale.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Gives the next bytes of the text into the buffer; 0 at the end.
using TTextReadFn = std::function<size_t(char* pBuffer, size_t n)>;

struct TTextSamples {
    bool bOk = false;                  // false: the text has no first line
    int nChannels = 0;                 // 1 or 2 (0 when !bOk)
    int n = 0;                         // records stored
    std::vector<double> samples[2];    // n values each; right only for 2 channels
    double dMin = 0.0, dMax = 0.0;     // range over both channels, from 0.0
    std::vector<std::string> log;
};

// Reads at most count records (0..32768) in at most nMaxRecords tries.
TTextSamples ReadTextSamples(const TTextReadFn& read, int count, int64_t nMaxRecords);
TTextSamples ReadTextSamples(std::string_view text, int count, int64_t nMaxRecords);

// The text of count records; two columns when nChannels is 2.
std::string FormatTextSamples(const double* pLeft, const double* pRight, int nChannels, int count);
// The log line of a written text file.
std::string TextWrittenLine(int count);
