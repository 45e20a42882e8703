#include "IniFiles.h"

#include "AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The C locale's white space and case, whatever the process's locale, so
// that the file reads the same everywhere; looked up in a table rather than
// compared, which keeps parsing cheap under coverage instrumentation.
struct TCharTable {
    bool blank[256];
    char lower[256];
};

constexpr TCharTable MakeCharTable()
{
    TCharTable t{};
    for (int c = 0; c < 256; ++c) {
        t.blank[c] = c == ' ' || (c >= '\t' && c <= '\r');
        t.lower[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return t;
}

constexpr TCharTable kChars = MakeCharTable();

bool IsBlank(char c)
{
    return kChars.blank[static_cast<unsigned char>(c)];
}

char LowerAscii(char c)
{
    return kChars.lower[static_cast<unsigned char>(c)];
}

// FNV-1a of the lower-case section, a line end and the lower-case key.
uint64_t KeyHash(std::string_view sSection, std::string_view sKey)
{
    uint64_t h = 14695981039346656037ull;
    auto add = [&h](char c) {
        h ^= static_cast<unsigned char>(LowerAscii(c));
        h *= 1099511628211ull;
    };
    for (char c : sSection) add(c);
    add('\n');
    for (char c : sKey) add(c);
    return h;
}

bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(LowerAscii(a[i]) ^ LowerAscii(b[i]));
    return diff == 0;
}

bool WriteAll(int fd, const std::string& sText)
{
    size_t nDone = 0;
    while (nDone < sText.size()) {
        ssize_t r = ::write(fd, sText.data() + nDone, sText.size() - nDone);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        nDone += static_cast<size_t>(r);
    }
    return true;
}

std::string Cause(int nErrno)
{
    return std::strerror(nErrno != 0 ? nErrno : EIO);
}

[[noreturn]] void Fail(const std::string& sFileName, const std::string& sCause)
{
    throw EIniFileException("Unable to write to " + sFileName + ": " + sCause);
}

// Rewrites an existing plain file in place; for a folder that takes no new
// file.
void WriteInPlace(const std::string& sFileName, const std::string& sText)
{
    int fd = ::open(sFileName.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) Fail(sFileName, Cause(errno));
    bool bOk = WriteAll(fd, sText);
    int nErr = errno;
    if (::close(fd) != 0 && bOk) {
        bOk = false;
        nErr = errno;
    }
    if (!bOk) Fail(sFileName, Cause(nErr));
}

} // namespace

TIniText::TIniText(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        m_bBom = true;
        text.remove_prefix(3);
    }
    m_text = text;
    // Lines end in CR LF, LF or CR; a last line without an end counts.
    const char* const p = m_text.data();
    const size_t n = m_text.size();
    auto next = [&](char c, size_t from) {
        const void* hit = from < n ? std::memchr(p + from, c, n - from) : nullptr;
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - p) : n;
    };
    // Room for every line and key at once: one allocation each.
    size_t nEnds = 0;
    for (size_t i = next('\n', 0); i < n; i = next('\n', i + 1)) ++nEnds;
    for (size_t i = next('\r', 0); i < n; i = next('\r', i + 1)) ++nEnds;
    m_lines.reserve(nEnds + 1);
    size_t nCr = next('\r', 0), nLf = next('\n', 0);
    size_t b = 0;
    while (b < n) {
        if (nCr < b) nCr = next('\r', b);
        if (nLf < b) nLf = next('\n', b);
        const size_t e = std::min(nCr, nLf);
        m_lines.push_back({b, e - b});
        if (e == n) break;
        b = e + ((e == nCr && nLf == e + 1) ? 2 : 1);
    }
    // Each line is looked at once: "[name]" opens a section, "key=value"
    // inside one is a key (";" starts a comment), anything else is kept as
    // it is. Blanks around names, keys and values do not count.
    auto trim = [p](TSpan s) {
        size_t e = s.nBegin + s.nLength;
        while (s.nBegin < e && IsBlank(p[s.nBegin])) ++s.nBegin;
        while (e > s.nBegin && IsBlank(p[e - 1])) --e;
        s.nLength = e - s.nBegin;
        return s;
    };
    auto find = [p](TSpan s, char c) {
        const void* hit = s.nLength > 0 ? std::memchr(p + s.nBegin, c, s.nLength) : nullptr;
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - p) : std::string_view::npos;
    };
    m_keys.reserve(m_lines.size());
    TSpan name;
    size_t nSection = 0;
    bool bSection = false;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const TSpan t = trim({m_lines[i].nBegin, m_lines[i].nLength});
        if (t.nLength == 0) continue;
        if (t.nLength >= 2 && p[t.nBegin] == '[') {
            if (const size_t close = find(t, ']'); close != std::string_view::npos) {
                name = trim({t.nBegin + 1, close - t.nBegin - 1});
                nSection = i;
                bSection = true;
                m_sections.push_back({i, i, name});
                continue;
            }
        }
        if (!bSection) continue;
        m_sections.back().nLastLine = i;
        if (p[t.nBegin] == ';') continue;
        const size_t eq = find(t, '=');
        if (eq == std::string_view::npos) continue;
        const TSpan key = trim({t.nBegin, eq - t.nBegin});
        const TSpan value = trim({eq + 1, t.nBegin + t.nLength - eq - 1});
        m_keys.push_back({KeyHash(Span(name), Span(key)), i, nSection, name, key, value});
    }
    std::sort(m_keys.begin(), m_keys.end(), [](const TKeyLine& x, const TKeyLine& y) {
        return x.nHash != y.nHash ? x.nHash < y.nHash : x.nLine < y.nLine;
    });
}

std::optional<std::string> TIniText::Get(std::string_view sSection, std::string_view sKey) const
{
    const uint64_t h = KeyHash(sSection, sKey);
    for (auto it = m_set.rbegin(); it != m_set.rend(); ++it)
        if (it->nHash == h && SameText(it->sSection, sSection) && SameText(it->sKey, sKey)) return it->sValue;
    auto it = std::lower_bound(m_keys.begin(), m_keys.end(), h,
                               [](const TKeyLine& x, uint64_t v) { return x.nHash < v; });
    for (; it != m_keys.end() && it->nHash == h; ++it) {
        if (!SameText(Span(it->name), sSection) || !SameText(Span(it->key), sKey)) continue;
        std::string_view value = Span(it->value);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

void TIniText::Set(const std::string& sSection, const std::string& sKey, const std::string& sValue)
{
    const uint64_t h = KeyHash(sSection, sKey);
    for (auto& entry : m_set)
        if (entry.nHash == h && SameText(entry.sSection, sSection) && SameText(entry.sKey, sKey)) {
            entry.sValue = sValue;
            return;
        }
    if (m_set.empty()) m_set.reserve(16);
    m_set.push_back({sSection, sKey, sValue, h});
}

std::string TIniText::Text() const
{
    // What happens to the lines: a replacement, or new key lines after it.
    std::vector<std::pair<size_t, size_t>> replaced;   // (line, index into m_set)
    std::vector<std::pair<size_t, size_t>> inserted;   // (line after which, index into m_set)
    std::vector<size_t> appended;                      // m_set indices in new sections, grouped

    std::vector<size_t> firstOfSection;   // one m_set index per set section, in the order first set
    replaced.reserve(m_set.size());
    inserted.reserve(m_set.size());
    appended.reserve(m_set.size());
    firstOfSection.reserve(m_set.size());
    for (size_t k = 0; k < m_set.size(); ++k) {
        bool bSeen = false;
        for (size_t f : firstOfSection) bSeen = bSeen || SameText(m_set[f].sSection, m_set[k].sSection);
        if (!bSeen) firstOfSection.push_back(k);
    }
    for (size_t f : firstOfSection) {
        const std::string& sSection = m_set[f].sSection;
        const TSection* pSection = nullptr;
        for (const auto& sec : m_sections)
            if (SameText(Span(sec.name), sSection)) {
                pSection = &sec;
                break;
            }
        for (size_t k = 0; k < m_set.size(); ++k) {
            if (!SameText(m_set[k].sSection, sSection)) continue;
            if (pSection == nullptr) {
                appended.push_back(k);
                continue;
            }
            // The key's first line in this section, if any.
            size_t nLine = m_lines.size();
            auto it = std::lower_bound(m_keys.begin(), m_keys.end(), m_set[k].nHash,
                                       [](const TKeyLine& x, uint64_t v) { return x.nHash < v; });
            for (; it != m_keys.end() && it->nHash == m_set[k].nHash; ++it)
                if (it->nSection == pSection->nLine && SameText(Span(it->key), m_set[k].sKey)) {
                    nLine = it->nLine;
                    break;
                }
            if (nLine < m_lines.size())
                replaced.emplace_back(nLine, k);
            else
                inserted.emplace_back(pSection->nLastLine, k);
        }
    }
    // By line; keys after the same line come from one section, in the
    // order first set (ascending index).
    std::sort(replaced.begin(), replaced.end());
    std::sort(inserted.begin(), inserted.end());

    std::string text = m_bBom ? "\xEF\xBB\xBF" : "";
    text.reserve(m_text.size() + 2 * m_lines.size() + 64 * m_set.size() + 3);
    auto keyLine = [&](size_t k) {
        text += m_set[k].sKey;
        text += '=';
        text += m_set[k].sValue;
        text += "\r\n";
    };
    size_t r = 0, n = 0;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (r < replaced.size() && replaced[r].first == i) {
            keyLine(replaced[r++].second);
        } else {
            text += Line(i);
            text += "\r\n";
        }
        while (n < inserted.size() && inserted[n].first == i) keyLine(inserted[n++].second);
    }
    const std::string* pLast = nullptr;
    for (size_t k : appended) {
        if (pLast == nullptr || !SameText(m_set[k].sSection, *pLast)) {
            text += '[';
            text += m_set[k].sSection;
            text += "]\r\n";
            pLast = &m_set[k].sSection;
        }
        keyLine(k);
    }
    return text;
}

TIniFile::TIniFile(std::string sFileName) : m_sFileName(std::move(sFileName))
{
    // Never blocks: a pipe or device in the file's place is not read.
    int fd = ::open(m_sFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[65536];
        for (;;) {
            ssize_t r = ::read(fd, buf, sizeof buf);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            text.append(buf, static_cast<size_t>(r));
        }
    }
    ::close(fd);
    m_text = TIniText(text);
}

std::string TIniFile::ReadString(const std::string& sSection, const std::string& sKey, const std::string& sDefault) const
{
    return m_text.Get(sSection, sKey).value_or(sDefault);
}

int TIniFile::ReadInteger(const std::string& sSection, const std::string& sKey, int nDefault) const
{
    try {
        return StrToInt(ReadString(sSection, sKey, ""));
    } catch (const EConvertError&) {
        return nDefault;
    }
}

double TIniFile::ReadFloat(const std::string& sSection, const std::string& sKey, double dDefault) const
{
    try {
        return StrToFloat(ReadString(sSection, sKey, ""));
    } catch (const EConvertError&) {
        return dDefault;
    }
}

void TIniFile::WriteString(const std::string& sSection, const std::string& sKey, const std::string& sValue)
{
    m_text.Set(sSection, sKey, sValue);
}

void TIniFile::WriteInteger(const std::string& sSection, const std::string& sKey, int nValue)
{
    WriteString(sSection, sKey, IntToStr(nValue));
}

void TIniFile::WriteFloat(const std::string& sSection, const std::string& sKey, double dValue)
{
    WriteString(sSection, sKey, FloatToStr(dValue));
}

void TIniFile::UpdateFile()
{
    const std::string sText = m_text.Text();
    struct stat st {};
    const bool bExists = ::stat(m_sFileName.c_str(), &st) == 0;
    if (bExists && !S_ISREG(st.st_mode)) Fail(m_sFileName, "it is not a plain file");
    struct stat lst {};
    const bool bLink = ::lstat(m_sFileName.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    if (bLink) {
        // The link stays; the file it names is rewritten.
        WriteInPlace(m_sFileName, sText);
        return;
    }
    if (bExists && ::access(m_sFileName.c_str(), W_OK) != 0) Fail(m_sFileName, Cause(errno));

    // The text goes to a new file beside the old one, which then takes its
    // place: a failed write (a full disk) leaves the old file whole.
    files::WriteOptions options;
    options.replace = true;
    options.tempPrefix = "";
    if (bExists) options.mode = static_cast<int>(st.st_mode & 07777);
    const files::Outcome out = files::writeFileAtomically(m_sFileName, sText, options);
    // A folder that cannot be synced still holds the whole new file.
    if (out.ok() || out.failed == files::Step::SyncFolder) return;
    if (out.failed == files::Step::CreateTemp && bExists) {
        WriteInPlace(m_sFileName, sText);  // a folder that takes no new file
        return;
    }
    Fail(m_sFileName, Cause(out.error));
}
