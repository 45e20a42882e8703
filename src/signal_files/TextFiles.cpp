// Text sample files: reading as the C library's "%f" does, writing as its
// "%f" writes, independent of the process locale.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include <algorithm>
#include <cmath>
#include <charconv>

#include "SysUtils.h"
#include "TextSamples.h"

namespace {

constexpr size_t kChunkBytes = 65536;
constexpr size_t kFirstLineChars = 253;   // what the first-line read takes at most

// The text as characters with a one-character push-back and an end flag,
// as a C stream gives them to "%f".
class TCharStream {
public:
    // Chunks from a reader.
    explicit TCharStream(const TTextReadFn& read) : m_pRead(&read), m_buffer(kChunkBytes)
    {
        m_p = m_buffer.data();
        Refill();
    }
    // All of a text in memory, read in place.
    explicit TCharStream(std::string_view text) : m_p(text.data()), m_nLen(text.size()), m_bEnded(true) {}

    int Get()
    {
        if (m_nPos == m_nLen && (m_bEnded || !Refill())) {
            m_bEof = true;
            return EOF;
        }
        return static_cast<unsigned char>(m_p[m_nPos++]);
    }
    // Only right after a Get that gave a character.
    void Unget(int c)
    {
        if (c == EOF) return;
        --m_nPos;
        m_bEof = false;
    }
    bool Eof() const { return m_bEof; }
    // Back to the first character; possible while the first chunk is held.
    bool Rewind()
    {
        if (!m_bFirstChunk) return false;
        m_nPos = 0;
        m_bEof = false;
        return true;
    }

private:
    bool Refill()
    {
        if (m_bEnded) return false;
        if (m_nLen > 0) m_bFirstChunk = false;
        // Whole chunks, however the reader splits them: the first line then
        // always lies in the first chunk, and a short chunk is the last.
        m_nLen = 0;
        while (m_nLen < m_buffer.size()) {
            const size_t nGot = (*m_pRead)(m_buffer.data() + m_nLen, m_buffer.size() - m_nLen);
            if (nGot == 0) break;
            m_nLen += nGot;
        }
        m_nPos = 0;
        if (m_nLen < m_buffer.size()) m_bEnded = true;
        return m_nLen > 0;
    }

    const TTextReadFn* m_pRead = nullptr;
    std::vector<char> m_buffer;
    const char* m_p = nullptr;
    size_t m_nPos = 0, m_nLen = 0;
    bool m_bEof = false, m_bEnded = false, m_bFirstChunk = true;
};

bool IsSpaceC(int c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(int c)
{
    return c >= '0' && c <= '9';
}

bool IsXDigit(int c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int Lower(int c)
{
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

locale_t CLocale()
{
    static locale_t loc = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// The C library's conversion of the collected characters; it may use only
// a prefix of them ("1e" gives 1). False when it uses none.
bool Convert(const std::string& sText, float& fValue)
{
    char* pEnd = nullptr;
    const float f = ::strtof_l(sText.c_str(), &pEnd, CLocale());
    if (pEnd == sText.c_str()) return false;
    fValue = f;
    return true;
}

enum ScanResult { kInputFailure, kNoMatch, kConverted };

// One "%f" conversion with no field width, character by character as the
// C library takes them: blanks skipped, then the longest run that can
// start a number, the first character after it pushed back. A run that
// turns out not to be a number is consumed all the same.
ScanResult ScanFloat(TCharStream& s, float& fValue)
{
    int c;
    do c = s.Get();
    while (IsSpaceC(c));
    if (c == EOF) return kInputFailure;

    std::string buf;
    size_t nSign = 0;
    if (c == '-' || c == '+') {
        buf += static_cast<char>(c);
        nSign = 1;
        c = s.Get();
        if (c == EOF) return kNoMatch;
    }
    // Takes the next character when it is one of the word's letters.
    auto expect = [&](char letter) {
        c = s.Get();
        if (c == EOF || Lower(c) != letter) return false;
        buf += static_cast<char>(c);
        return true;
    };
    if (Lower(c) == 'n') {
        buf += static_cast<char>(c);
        if (!expect('a') || !expect('n')) return kNoMatch;
        return Convert(buf, fValue) ? kConverted : kNoMatch;
    }
    if (Lower(c) == 'i') {
        buf += static_cast<char>(c);
        if (!expect('n') || !expect('f')) return kNoMatch;
        c = s.Get();
        if (c != EOF) {
            if (Lower(c) == 'i') {
                buf += static_cast<char>(c);
                for (char letter : {'n', 'i', 't', 'y'})
                    if (!expect(letter)) return kNoMatch;
            } else {
                s.Unget(c);
            }
        }
        return Convert(buf, fValue) ? kConverted : kNoMatch;
    }

    bool bHex = false, bDigit = false, bDot = false, bExp = false;
    int expChar = 'e';
    if (c == '0') {
        buf += '0';
        c = s.Get();
        if (Lower(c) == 'x') {
            buf += static_cast<char>(c);
            bHex = true;
            expChar = 'p';
            c = s.Get();
        } else {
            bDigit = true;
        }
    }
    for (;;) {
        if (IsDigit(c)) {
            buf += static_cast<char>(c);
            bDigit = true;
        } else if (!bExp && bHex && IsXDigit(c)) {
            buf += static_cast<char>(c);
            bDigit = true;
        } else if (bExp && buf.back() == expChar && (c == '-' || c == '+')) {
            buf += static_cast<char>(c);
        } else if (bDigit && !bExp && Lower(c) == expChar) {
            buf += static_cast<char>(expChar);
            bExp = bDot = true;
        } else if (!bDot && c == '.') {
            buf += '.';
            bDot = true;
        } else {
            s.Unget(c);
            break;
        }
        c = s.Get();
        if (c == EOF) break;
    }
    if (buf.size() == nSign || (bHex && buf.size() == 2 + nSign)) return kNoMatch;
    return Convert(buf, fValue) ? kConverted : kNoMatch;
}

std::string FormatF(double dValue)
{
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<double>(static_cast<float>(dValue)),
                                   std::chars_format::fixed, 6);
    if (ec != std::errc()) return "nan";
    return std::string(buf, end);
}

void Widen(TTextSamples& r, double d)
{
    // The range is of finite values only: the view scales to it.
    if (std::isfinite(d)) {
        if (d > r.dMax) r.dMax = d; else if (d < r.dMin) r.dMin = d;
    }
}

} // namespace

namespace {

TTextSamples ReadRecords(TCharStream& s, int count, int64_t nMaxRecords)
{
    TTextSamples r;
    count = std::clamp(count, 0, 32768);

    // The first line (at most 253 characters) decides the columns: a comma
    // in it, before any zero byte, means two.
    size_t nTaken = 0;
    bool bComma = false, bZero = false;
    while (nTaken < kFirstLineChars) {
        const int c = s.Get();
        if (c == EOF) break;
        ++nTaken;
        if (c == 0) bZero = true;
        if (c == ',' && !bZero) bComma = true;
        if (c == '\n') break;
    }
    if (nTaken == 0) {
        r.log.push_back("読み出した個数 0");
        return r;
    }
    r.nChannels = bComma ? 2 : 1;
    s.Rewind();

    const bool bStereo = r.nChannels == 2;
    int n = 0;
    for (int64_t nTries = 0; nTries < nMaxRecords && n < count; ++nTries) {
        float fLeft = 0.0f, fRight = 0.0f;
        if (ScanFloat(s, fLeft) != kConverted) break;
        if (bStereo) {
            const int c = s.Get();
            if (c == ',') {
                if (ScanFloat(s, fRight) != kConverted) fRight = 0.0f;
            } else {
                s.Unget(c);
            }
        }
        r.samples[0].push_back(fLeft);
        Widen(r, fLeft);
        if (bStereo) {
            r.samples[1].push_back(fRight);
            Widen(r, fRight);
        }
        ++n;
        if (s.Eof()) break;
    }
    r.n = n;
    r.log.push_back("読み出した個数 " + IntToStr(n));
    if (bStereo) r.log.push_back("channel数は2です。");
    r.bOk = true;
    return r;
}

} // namespace

TTextSamples ReadTextSamples(const TTextReadFn& read, int count, int64_t nMaxRecords)
{
    TCharStream s(read);
    return ReadRecords(s, count, nMaxRecords);
}

TTextSamples ReadTextSamples(std::string_view text, int count, int64_t nMaxRecords)
{
    TCharStream s(text);
    return ReadRecords(s, count, nMaxRecords);
}

std::string FormatTextSamples(const double* pLeft, const double* pRight, int nChannels, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += FormatF(pLeft[i]);
        if (nChannels == 2) {
            text += ',';
            text += FormatF(pRight[i]);
        }
        text += '\n';
    }
    return text;
}

std::string TextWrittenLine(int count)
{
    return "書き出した個数 " + IntToStr(count);
}
