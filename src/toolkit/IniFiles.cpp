#include "IniFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool IsBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view Trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "[name]" gives name; anything else is no section line.
bool SectionName(std::string_view sLine, std::string_view& sName)
{
    std::string_view t = Trim(sLine);
    if (t.size() < 2 || t.front() != '[') return false;
    size_t close = t.find(']');
    if (close == std::string_view::npos) return false;
    sName = Trim(t.substr(1, close - 1));
    return true;
}

// "key=value" gives key and value; comments and other lines give false.
bool KeyValue(std::string_view sLine, std::string_view& sKey, std::string_view& sValue)
{
    std::string_view t = Trim(sLine);
    if (t.empty() || t[0] == ';') return false;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    sKey = Trim(t.substr(0, eq));
    sValue = Trim(t.substr(eq + 1));
    return true;
}

std::string IndexKey(std::string_view sSection, std::string_view sKey)
{
    return Lower(sSection) + '\n' + Lower(sKey);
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
    // Lines end in CR LF, LF or CR; a last line without an end counts.
    const char* const p = text.data();
    const size_t n = text.size();
    auto next = [&](char c, size_t from) {
        const void* hit = from < n ? std::memchr(p + from, c, n - from) : nullptr;
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - p) : n;
    };
    size_t nCr = next('\r', 0), nLf = next('\n', 0);
    size_t b = 0;
    while (b < n) {
        if (nCr < b) nCr = next('\r', b);
        if (nLf < b) nLf = next('\n', b);
        const size_t e = std::min(nCr, nLf);
        m_lines.emplace_back(text.substr(b, e - b));
        if (e == n) break;
        b = e + ((e == nCr && nLf == e + 1) ? 2 : 1);
    }
    std::string_view sSection;
    bool bSection = false;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        std::string_view name, key, value;
        if (SectionName(m_lines[i], name)) {
            sSection = name;
            bSection = true;
        } else if (bSection && KeyValue(m_lines[i], key, value)) {
            m_first.emplace(IndexKey(sSection, key), i);
        }
    }
}

std::optional<std::string> TIniText::Get(const std::string& sSection, const std::string& sKey) const
{
    const std::string sLowerSection = Lower(sSection), sLowerKey = Lower(sKey);
    for (auto it = m_set.rbegin(); it != m_set.rend(); ++it)
        if ((*it)[3] == sLowerSection && (*it)[4] == sLowerKey) return (*it)[2];
    auto found = m_first.find(sLowerSection + '\n' + sLowerKey);
    if (found == m_first.end()) return std::nullopt;
    std::string_view key, value;
    KeyValue(m_lines[found->second], key, value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

void TIniText::Set(const std::string& sSection, const std::string& sKey, const std::string& sValue)
{
    const std::string sLowerSection = Lower(sSection), sLowerKey = Lower(sKey);
    for (auto& entry : m_set)
        if (entry[3] == sLowerSection && entry[4] == sLowerKey) {
            entry[2] = sValue;
            return;
        }
    m_set.push_back({sSection, sKey, sValue, sLowerSection, sLowerKey});
}

std::string TIniText::Text() const
{
    std::vector<std::string> lines = m_lines;
    std::map<size_t, std::vector<std::string>> inserts;   // new lines after a line
    std::vector<std::string> appended;
    std::vector<bool> done(m_set.size(), false);

    // Each set section in the order first set: its keys go into the first
    // matching section of the text.
    std::vector<std::string> sections;
    for (const auto& e : m_set)
        if (std::find(sections.begin(), sections.end(), e[3]) == sections.end()) sections.push_back(e[3]);
    for (const auto& sLowerSection : sections) {
        size_t nHeader = lines.size();
        for (size_t i = 0; i < m_lines.size(); ++i) {
            std::string_view name;
            if (SectionName(m_lines[i], name) && Lower(name) == sLowerSection) {
                nHeader = i;
                break;
            }
        }
        if (nHeader == lines.size()) {
            bool bHeader = false;
            for (size_t k = 0; k < m_set.size(); ++k) {
                if (m_set[k][3] != sLowerSection) continue;
                if (!bHeader) appended.push_back("[" + m_set[k][0] + "]");
                bHeader = true;
                appended.push_back(m_set[k][1] + "=" + m_set[k][2]);
            }
            continue;
        }
        size_t nEnd = nHeader;   // the last non-empty line of the section
        std::vector<std::string> replaced;
        for (size_t i = nHeader + 1; i < m_lines.size(); ++i) {
            std::string_view name, key, value;
            if (SectionName(m_lines[i], name)) break;
            if (KeyValue(m_lines[i], key, value)) {
                for (size_t k = 0; k < m_set.size(); ++k) {
                    if (done[k] || m_set[k][3] != sLowerSection || m_set[k][4] != Lower(key)) continue;
                    if (std::find(replaced.begin(), replaced.end(), Lower(key)) != replaced.end()) continue;
                    lines[i] = m_set[k][1] + "=" + m_set[k][2];
                    replaced.push_back(Lower(key));
                    done[k] = true;
                }
            }
            if (!Trim(m_lines[i]).empty()) nEnd = i;
        }
        for (size_t k = 0; k < m_set.size(); ++k)
            if (!done[k] && m_set[k][3] == sLowerSection)
                inserts[nEnd].push_back(m_set[k][1] + "=" + m_set[k][2]);
    }

    std::string text = m_bBom ? "\xEF\xBB\xBF" : "";
    for (size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        text += "\r\n";
        if (auto it = inserts.find(i); it != inserts.end())
            for (const auto& l : it->second) text += l + "\r\n";
    }
    for (const auto& l : appended) text += l + "\r\n";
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
    std::string sTemp = m_sFileName + ".XXXXXX";
    int fd = ::mkstemp(sTemp.data());
    if (fd < 0) {
        const int nErr = errno;
        if (bExists) {
            WriteInPlace(m_sFileName, sText);   // a folder that takes no new file
            return;
        }
        Fail(m_sFileName, Cause(nErr));
    }
    const mode_t mode = bExists ? (st.st_mode & 07777) : static_cast<mode_t>(0666 & ~[] {
        mode_t m = ::umask(0);
        ::umask(m);
        return m;
    }());
    bool bOk = ::fchmod(fd, mode) == 0 && WriteAll(fd, sText) && ::fsync(fd) == 0;
    int nErr = errno;
    if (::close(fd) != 0 && bOk) {
        bOk = false;
        nErr = errno;
    }
    if (bOk && std::rename(sTemp.c_str(), m_sFileName.c_str()) == 0) return;
    if (bOk) nErr = errno;
    ::unlink(sTemp.c_str());
    Fail(m_sFileName, Cause(nErr));
}
