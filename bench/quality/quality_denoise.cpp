// Runs the automatic threshold rules on the quality benchmark's noisy
// signals: each signal is one periodic block (no margins) through the
// transform and the rule directly, so it sees the same problem as the
// anchors. Reads DIR/cases.csv (signal, n, seed, clean file, noisy file),
// writes DIR/project.csv (signal, n, J, seed, rule/engine, SNR in dB).
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "AutoRules.h"
#include "Shrink.h"
#include "Transform.h"

namespace {

// One row of cases.csv: the clean and noisy files each hold n raw doubles, and seed is only copied
// to the output row.
struct Case {
    std::string signal;
    int n = 0;
    int seed = 0;
    std::string cleanFile;
    std::string noisyFile;
};

// label is the text written to project.csv; rule and engine are the names handed to the factories,
// and options go to the automatic rule unchanged.
struct Variant {
    std::string label;  // rule/engine
    std::string rule;
    std::string engine;
    denoise::AutoOptions options;
};

// The whole file is read as bytes and accepted only at exactly n doubles: for n = 1024 that means
// 8192 bytes, so a shorter or longer file fails instead of being cut or padded.
bool readDoubles(const std::string& path, int n, std::vector<double>& out)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && !in.good())
        return false;
    if (bytes.size() != static_cast<std::size_t>(n) * sizeof(double))
        return false;
    out.resize(n);
    std::memcpy(out.data(), bytes.data(), bytes.size());  // little-endian host, as written
    return true;
}

// Succeeds only when the whole cell is a number: "12" parses, but "12 " or an empty cell fails
// because the parse must end at the text's end.
bool parseInt(const std::string& text, int& value)
{
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && p == end;
}

// No header row is skipped. Any non-empty line without exactly five comma-separated cells, or with
// a non-integer n or seed, fails the whole list. The trailing '\r' is dropped so that files with
// CRLF line ends parse.
bool readCases(const std::string& path, std::vector<Case>& cases)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, ','))
            f.push_back(cell);
        Case c;
        if (f.size() != 5 || !parseInt(f[1], c.n) || !parseInt(f[2], c.seed))
            return false;
        c.signal = f[0];
        c.cleanFile = f[3];
        c.noisyFile = f[4];
        cases.push_back(c);
    }
    return true;
}

// Six decimals in fixed notation; "nan" only when the 64-byte buffer is too small for the text.
std::string formatDouble(double v)
{
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    return ec == std::errc() ? std::string(buf, p) : std::string("nan");
}

// Energy ratio in decibels: a clean energy of 100 and an error energy of 1 give 10·log10(100) = 20
// dB. An exact estimate gives zero error and so +inf. estimate must be at least as long as clean.
double snrDb(const std::vector<double>& clean, const std::vector<double>& estimate)
{
    double signal = 0.0, error = 0.0;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        signal += clean[i] * clean[i];
        const double e = estimate[i] - clean[i];
        error += e * e;
    }
    return 10.0 * std::log10(signal / error);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: quality_denoise DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<Case> cases;
    if (!readCases(dir + "/cases.csv", cases)) {
        std::fprintf(stderr, "%s/cases.csv: cannot read the case list\n", dir.c_str());
        return 1;
    }
    std::vector<Variant> variants;
    // Two engines times three rules, each with default options, make the first six variants.
    for (const char* engine : {"ri-spline", "db3"})
        for (const char* rule : {"universal", "bayes", "sure"})
            variants.push_back({std::string(rule) + "/" + engine, rule, engine, {}});
    {
        // The plain soft SURE of the formula, without the shape choice.
        denoise::AutoOptions soft;
        soft.chooseShape = false;
        variants.push_back({"sure-soft/ri-spline", "sure", "ri-spline", soft});
        // The raised-cosine search on the whole band and a fine grid, the
        // reference of the faster search of "sure".
        denoise::AutoOptions exact;
        exact.exactSearch = true;
        variants.push_back({"sure-exact/ri-spline", "sure", "ri-spline", exact});
    }

    std::ofstream out(dir + "/project.csv");
    if (!out) {
        std::fprintf(stderr, "%s/project.csv: cannot write\n", dir.c_str());
        return 1;
    }
    // Keyed by file name, so a clean signal shared by several cases is read once for all variants
    // and levels. An empty vector means it has not been read yet.
    std::map<std::string, std::vector<double>> cleanCache;
    for (const Variant& v : variants) {
        // Each variant runs at 5 and at 7 levels, and each pair writes its own rows.
        for (int levels : {5, 7}) {
            std::unique_ptr<denoise::Transform> transform;
            std::unique_ptr<denoise::Rule> rule;
            int preparedLength = 0;
            for (const Case& c : cases) {
                std::string error;
                // The transform and rule are rebuilt only when n differs from the previous case's
                // n. Cases of equal length listed together therefore share one preparation, and
                // the order of cases.csv decides how often this runs.
                if (c.n != preparedLength) {
                    transform = denoise::makeTransform(v.engine, error);
                    if (!transform || !transform->init(c.n)) {
                        std::fprintf(stderr, "%s: %s\n", v.engine.c_str(), error.c_str());
                        return 1;
                    }
                    rule = denoise::makeAutomaticRule(v.rule, 1.0, v.options, error);
                    if (!rule || !rule->prepare(*transform, c.n, levels, error)) {
                        std::fprintf(stderr, "%s: %s\n", v.label.c_str(), error.c_str());
                        return 1;
                    }
                    preparedLength = c.n;
                }
                // operator[] inserts an empty vector on first use, which the read just below
                // fills.
                std::vector<double>& clean = cleanCache[c.cleanFile];
                std::vector<double> noisy;
                if ((clean.empty() && !readDoubles(dir + "/" + c.cleanFile, c.n, clean)) ||
                    !readDoubles(dir + "/" + c.noisyFile, c.n, noisy)) {
                    std::fprintf(stderr, "%s/%s: cannot read %d doubles\n", dir.c_str(), c.noisyFile.c_str(), c.n);
                    return 1;
                }
                std::vector<double> re(c.n), im(c.n), estimate(c.n);
                // The span views re and im directly, so the in-place shrinking below changes what
                // reconstruct reads.
                const denoise::CoefSpan coef{re, im};
                if (!transform->decompose(coef, noisy.data(), levels, c.n)) {
                    std::fprintf(stderr, "%s: decompose failed\n", v.engine.c_str());
                    return 1;
                }
                denoise::LevelThresholds lt;
                rule->decide(coef, c.n, levels, std::nan(""), lt);
                // Only levels the rule switched on in lt.on are shrunk; the others pass to
                // reconstruct untouched.
                for (int j = 1; j <= levels; ++j) {
                    if (!lt.on[j])
                        continue;
                    // Band j starts at offset b and is shrunk in place over b coefficients,
                    // because input and output point to the same place.
                    const int b = PyramidBandStart(c.n, j);
                    // Per-level shapes are used when the rule supplies them; otherwise one shape
                    // applies to every level.
                    const denoise::Shape shape = lt.shapes.empty() ? lt.shape : lt.shapes[j];
                    denoise::shrinkBand(shape, lt.t[j], re.data() + b, im.data() + b, re.data() + b, im.data() + b, b);
                }
                if (!transform->reconstruct(estimate.data(), coef, levels, c.n)) {
                    std::fprintf(stderr, "%s: reconstruct failed\n", v.engine.c_str());
                    return 1;
                }
                out << c.signal << ',' << c.n << ',' << levels << ',' << c.seed << ',' << v.label << ','
                    << formatDouble(snrDb(clean, estimate)) << '\n';
            }
        }
    }
    // The exit status is 1 if any write to project.csv failed along the way.
    return out.good() ? 0 : 1;
}
