#pragma once
// An INI file read and written key by key, the way the classic profile-file
// functions do it: sections and keys match without regard to case, a
// missing or unreadable value gives the caller's default, and writing a key
// rewrites that one line (or adds it) and keeps the rest of the file as it
// was. A write that fails leaves an existing file as it was (unless its
// folder takes no new file: then the file is rewritten in place).
#include <string>

#include "SysUtils.h"

// A settings file that could not be written; the message names the file.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

class TIniFile {
public:
    explicit TIniFile(std::string sFileName) : m_sFileName(std::move(sFileName)) {}
    const std::string& FileName() const { return m_sFileName; }

    std::string ReadString(const std::string& sSection, const std::string& sKey, const std::string& sDefault) const;
    int ReadInteger(const std::string& sSection, const std::string& sKey, int nDefault) const;
    double ReadFloat(const std::string& sSection, const std::string& sKey, double dDefault) const;

    // Throw EIniFileException when the file cannot be written.
    void WriteString(const std::string& sSection, const std::string& sKey, const std::string& sValue);
    void WriteInteger(const std::string& sSection, const std::string& sKey, int nValue);
    void WriteFloat(const std::string& sSection, const std::string& sKey, double dValue);

private:
    std::string m_sFileName;
};
