// The settings text after a write-then-read round trip.
//
// Input: the whole INI file. The sixteen keys are read, each is set to a
// new value, and the text is written and parsed again. Properties: every
// key reads back its new value, every other key line of any section reads
// as before, and every line of the old text that is not a line of one of
// the sixteen keys is still there, in the same order.
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "IniFiles.h"

namespace {

const char* const kKeys[] = {"KOSUU",     "BAIRITU",   "OFFSET",    "LEVEL",     "2NLEGNTH",     "THESHOLD1",
                             "THESHOLD2", "THESHOLD3", "THESHOLD4", "THESHOLD5", "KIZYUNCHI",    "STARTTIME",
                             "OVERLAP",   "THESHOLD4_ON", "THESHOLD5_ON", "MODE"};

// Lines split at CR LF, LF and CR, after a byte-order mark.
std::vector<std::string_view> Lines(std::string_view t)
{
    if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
    std::vector<std::string_view> lines;
    lines.reserve(t.size() / 4 + 1);
    while (!t.empty()) {
        const size_t e = std::min(t.find('\n'), std::min(t.find('\r'), t.size()));
        lines.push_back(t.substr(0, e));
        if (e == t.size()) break;
        t.remove_prefix(e + ((t[e] == '\r' && e + 1 < t.size() && t[e + 1] == '\n') ? 2 : 1));
    }
    return lines;
}

// White space and case as in the C locale, from tables (comparisons would
// each be traced by the fuzzer's instrumentation).
struct Chars {
    bool blank[256];
    char lower[256];
    constexpr Chars() : blank(), lower()
    {
        for (int c = 0; c < 256; ++c) {
            blank[c] = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
            lower[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        }
    }
};
constexpr Chars kChars;

bool Blank(char c)
{
    return kChars.blank[static_cast<unsigned char>(c)];
}

char Lower(char c)
{
    return kChars.lower[static_cast<unsigned char>(c)];
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
    return s;
}

bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool IsSetKey(std::string_view key)
{
    return std::any_of(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return SameText(key, k); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string_view text(reinterpret_cast<const char*>(pData), nSize);
    TIniText ini(text);

    std::vector<std::string> values;
    values.reserve(std::size(kKeys));
    for (size_t k = 0; k < std::size(kKeys); ++k) {
        values.push_back(std::to_string(k * 1000003u + nSize));
        ini.Set("MISC", kKeys[k], values.back());
    }
    const std::string written = ini.Text();
    const TIniText after(written);
    for (size_t k = 0; k < std::size(kKeys); ++k)
        FuzzCheck(after.Get("misc", kKeys[k]) == values[k], "a key set reads back its value");

    const std::vector<std::string_view> oldLines = Lines(text);
    const std::vector<std::string_view> newLines = Lines(written);
    std::string_view section;
    bool bSection = false;
    size_t j = 0;
    for (std::string_view line : oldLines) {
        const std::string_view t = Trim(line);
        if (t.size() >= 2 && t.front() == '[' && t.find(']') != std::string_view::npos) {
            section = Trim(t.substr(1, t.find(']') - 1));
            bSection = true;
        } else if (!t.empty() && t.front() != ';' && t.find('=') != std::string_view::npos) {
            const std::string_view key = Trim(t.substr(0, t.find('=')));
            if (IsSetKey(key)) continue;   // may have been replaced
            // Other keys read through the changes as they were.
            // (Keys not set read from ini as they were parsed.)
            if (bSection) FuzzCheck(after.Get(section, key) == ini.Get(section, key), "other keys read as before");
        }
        while (j < newLines.size() && newLines[j] != line) ++j;
        FuzzCheck(j < newLines.size(), "every other old line kept, in order");
        ++j;
    }
    return 0;
}
