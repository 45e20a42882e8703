// The settings text after a write-then-read round trip.
//
// Input: the whole INI file. The sixteen keys are read, each is set to a
// new value, and the text is written and parsed again. Properties: every
// key reads back its new value, every other key of any section reads as
// before, and every line of the old text that is not one of the replaced
// key lines is still there, in the same order.
#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "IniFiles.h"

namespace {

const char* const kKeys[] = {"KOSUU",     "BAIRITU",   "OFFSET",    "LEVEL",     "2NLEGNTH",  "THESHOLD1",
                             "THESHOLD2", "THESHOLD3", "THESHOLD4", "THESHOLD5", "KIZYUNCHI", "STARTTIME",
                             "OVERLAP",   "THESHOLD4_ON", "THESHOLD5_ON", "MODE"};

// Lines split at CR LF, LF and CR, after a byte-order mark.
std::vector<std::string> Lines(std::string_view t)
{
    if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
    std::vector<std::string> lines;
    while (!t.empty()) {
        const size_t e = std::min(t.find('\r'), t.find('\n'));
        if (e == std::string_view::npos) {
            lines.emplace_back(t);
            break;
        }
        lines.emplace_back(t.substr(0, e));
        t.remove_prefix(e + ((t[e] == '\r' && e + 1 < t.size() && t[e + 1] == '\n') ? 2 : 1));
    }
    return lines;
}

std::string LowerCase(std::string s)
{
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Whether the lower-case key is one of the sixteen.
bool IsSetKey(const std::string& sLowerKey)
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> v;
        for (const char* k : kKeys) v.push_back(LowerCase(k));
        return v;
    }();
    for (const auto& k : keys)
        if (k == sLowerKey) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string_view text(reinterpret_cast<const char*>(pData), nSize);
    TIniText ini(text);

    std::vector<std::string> values;
    for (size_t k = 0; k < std::size(kKeys); ++k) {
        (void)ini.Get("MISC", kKeys[k]);
        values.push_back(std::to_string(k * 1000003u + nSize));
        ini.Set("MISC", kKeys[k], values.back());
    }
    const std::string written = ini.Text();
    const TIniText after(written);

    for (size_t k = 0; k < std::size(kKeys); ++k)
        FuzzCheck(after.Get("misc", kKeys[k]) == values[k], "a key set reads back its value");

    // Other keys: every key line of the old text, looked up again.
    const std::vector<std::string> oldLines = Lines(text);
    const std::vector<std::string> newLines = Lines(written);
    std::string section;
    for (const auto& line : oldLines) {
        const size_t b = line.find_first_not_of(" \t\v\f");
        if (b != std::string::npos && line[b] == '[') {
            const size_t e = line.find(']', b);
            if (e != std::string::npos) {
                section = line.substr(b + 1, e - b - 1);
                while (!section.empty() && std::isspace(static_cast<unsigned char>(section.back()))) section.pop_back();
                while (!section.empty() && std::isspace(static_cast<unsigned char>(section.front()))) section.erase(0, 1);
            }
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
        while (!key.empty() && std::isspace(static_cast<unsigned char>(key.front()))) key.erase(0, 1);
        const bool bSet = IsSetKey(LowerCase(key)) && LowerCase(section) == "misc";
        // Keys not set read through the changes as they were.
        if (!bSet) FuzzCheck(after.Get(section, key) == ini.Get(section, key), "other keys read as before");
    }

    // Old lines in order: all but the key lines of the keys set (which may
    // have been replaced) are still there, in the same order.
    size_t j = 0;
    for (const auto& line : oldLines) {
        const size_t b = line.find_first_not_of(" \t\n\v\f\r");
        const size_t eq = line.find('=');
        if (b != std::string::npos && line[b] != ';' && eq != std::string::npos) {
            std::string key = line.substr(b, eq - b);
            while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
            const bool bSetKey = IsSetKey(LowerCase(key));
            if (bSetKey) continue;
        }
        while (j < newLines.size() && newLines[j] != line) ++j;
        FuzzCheck(j < newLines.size(), "every other old line kept, in order");
        ++j;
    }
    return 0;
}
