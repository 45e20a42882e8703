#include "IniFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::vector<std::string> ReadLines(const std::string& sFileName)
{
    std::vector<std::string> lines;
    std::ifstream f(sFileName, std::ios::binary);
    std::string line;
    while (std::getline(f, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// "[name]" gives name; anything else is no section line.
bool SectionName(const std::string& sLine, std::string& sName)
{
    std::string t = Trim(sLine);
    if (t.size() < 2 || t.front() != '[') return false;
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    sName = Trim(t.substr(1, close - 1));
    return true;
}

// "key=value" gives key and value; comments and other lines give false.
bool KeyValue(const std::string& sLine, std::string& sKey, std::string& sValue)
{
    std::string t = Trim(sLine);
    if (t.empty() || t[0] == ';') return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    sKey = Trim(t.substr(0, eq));
    sValue = Trim(t.substr(eq + 1));
    return true;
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

// Rewrites the whole file in place (it is created when missing).
bool WriteInPlace(const std::string& sFileName, const std::string& sText)
{
    FILE* fp = std::fopen(sFileName.c_str(), "wb");
    bool bOk = fp != nullptr && std::fwrite(sText.data(), 1, sText.size(), fp) == sText.size();
    if (fp != nullptr && std::fclose(fp) != 0) bOk = false;
    return bOk;
}

// Replaces the contents of an existing file so that a failed write (a full
// disk) leaves the old contents whole: the text goes to a new file beside
// it, which then takes the old one's place. Where no file can be made
// beside it (a folder that is not writable) or the name is no plain file,
// the file is rewritten in place.
bool ReplaceContents(const std::string& sFileName, const std::string& sText)
{
    struct stat st {};
    if (::lstat(sFileName.c_str(), &st) != 0) {
        // A new file: none is left behind when it cannot be written whole.
        if (WriteInPlace(sFileName, sText)) return true;
        ::unlink(sFileName.c_str());
        return false;
    }
    if (!S_ISREG(st.st_mode)) return WriteInPlace(sFileName, sText);
    if (::access(sFileName.c_str(), W_OK) != 0) return false;
    std::string sTemp = sFileName + ".XXXXXX";
    int fd = ::mkstemp(sTemp.data());
    if (fd < 0) return WriteInPlace(sFileName, sText);
    bool bOk = ::fchmod(fd, st.st_mode & 07777) == 0 && WriteAll(fd, sText);
    if (::close(fd) != 0) bOk = false;
    if (bOk && std::rename(sTemp.c_str(), sFileName.c_str()) == 0) return true;
    ::unlink(sTemp.c_str());
    return false;
}

} // namespace

std::string TIniFile::ReadString(const std::string& sSection, const std::string& sKey, const std::string& sDefault) const
{
    bool bInSection = false;
    for (const auto& line : ReadLines(m_sFileName)) {
        std::string name, key, value;
        if (SectionName(line, name)) {
            bInSection = SameText(name, sSection);
        } else if (bInSection && KeyValue(line, key, value) && SameText(key, sKey)) {
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return value;
        }
    }
    return sDefault;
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
    std::vector<std::string> lines = ReadLines(m_sFileName);
    const std::string sNew = sKey + "=" + sValue;
    bool bInSection = false, bDone = false;
    size_t nSectionEnd = std::string::npos;   // where a new key of the section goes
    for (size_t i = 0; i < lines.size() && !bDone; ++i) {
        std::string name, key, value;
        if (SectionName(lines[i], name)) {
            if (bInSection) break;
            bInSection = SameText(name, sSection);
            if (bInSection) nSectionEnd = i + 1;
        } else if (bInSection) {
            if (KeyValue(lines[i], key, value) && SameText(key, sKey)) {
                lines[i] = sNew;
                bDone = true;
            } else if (!Trim(lines[i]).empty()) {
                nSectionEnd = i + 1;
            }
        }
    }
    if (!bDone) {
        if (nSectionEnd == std::string::npos) {
            lines.push_back("[" + sSection + "]");
            lines.push_back(sNew);
        } else {
            lines.insert(lines.begin() + static_cast<long>(nSectionEnd), sNew);
        }
    }
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";

    if (!ReplaceContents(m_sFileName, text)) throw EIniFileException("Unable to write to " + m_sFileName);
}

void TIniFile::WriteInteger(const std::string& sSection, const std::string& sKey, int nValue)
{
    WriteString(sSection, sKey, IntToStr(nValue));
}

void TIniFile::WriteFloat(const std::string& sSection, const std::string& sKey, double dValue)
{
    WriteString(sSection, sKey, FloatToStr(dValue));
}
