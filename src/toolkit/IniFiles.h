#pragma once
// INI files, read whole once and written whole once.
//
// TIniText is the text itself: parsed from bytes (a UTF-8 byte-order mark
// and CR LF, LF or CR line ends all read), read and changed key by key,
// and written back with every other line as it was. Sections and keys
// match without regard to case, as the classic profile-file functions do;
// the first matching key of any matching section is the one read, and a
// key is written in the first matching section (or a new one at the end).
//
// TIniFile reads a file into a TIniText when it is made (only a plain
// file: a pipe, folder or device in its place reads as empty and is never
// opened for blocking reads) and writes it with UpdateFile, replacing the
// old file in one step so that a failed write leaves it whole.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SysUtils.h"

// A settings file that could not be written; the message names the file
// and the cause.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

class TIniText {
public:
    TIniText() = default;
    explicit TIniText(std::string_view text);

    std::optional<std::string> Get(std::string_view sSection, std::string_view sKey) const;
    void Set(const std::string& sSection, const std::string& sKey, const std::string& sValue);
    // The whole text, lines ended by CR LF, the byte-order mark kept.
    std::string Text() const;

private:
    struct TLine {
        size_t nBegin, nLength;
    };
    // A stretch of m_text (offsets: the text may move with the object).
    struct TSpan {
        size_t nBegin = 0, nLength = 0;
    };
    struct TKeyLine {
        uint64_t nHash;     // of the lower-case section and key
        size_t nLine;       // the key's line
        size_t nSection;    // its section's line
        TSpan name, key, value;   // the section's name, the key and its value, trimmed
    };
    struct TSet {
        std::string sSection, sKey, sValue;
        uint64_t nHash;   // as TKeyLine's
    };
    std::string_view Line(size_t i) const { return std::string_view(m_text).substr(m_lines[i].nBegin, m_lines[i].nLength); }
    std::string_view Span(TSpan s) const { return std::string_view(m_text).substr(s.nBegin, s.nLength); }

    std::string m_text;               // without a byte-order mark
    std::vector<TLine> m_lines;
    bool m_bBom = false;
    std::vector<TKeyLine> m_keys;     // sorted by hash, then line
    struct TSection {
        size_t nLine;       // the section's line
        size_t nLastLine;   // its last non-empty line
        TSpan name;
    };
    std::vector<TSection> m_sections; // in text order
    std::vector<TSet> m_set;          // keys set since parsing, in the order first set
};

class TIniFile {
public:
    explicit TIniFile(std::string sFileName);
    const std::string& FileName() const { return m_sFileName; }

    std::string ReadString(const std::string& sSection, const std::string& sKey, const std::string& sDefault) const;
    int ReadInteger(const std::string& sSection, const std::string& sKey, int nDefault) const;
    double ReadFloat(const std::string& sSection, const std::string& sKey, double dDefault) const;

    // In memory; UpdateFile writes them.
    void WriteString(const std::string& sSection, const std::string& sKey, const std::string& sValue);
    void WriteInteger(const std::string& sSection, const std::string& sKey, int nValue);
    void WriteFloat(const std::string& sSection, const std::string& sKey, double dValue);

    // Writes the file; throws EIniFileException naming the file and the
    // cause when it cannot. A name that is no plain file is refused.
    void UpdateFile();

private:
    std::string m_sFileName;
    TIniText m_text;
};
