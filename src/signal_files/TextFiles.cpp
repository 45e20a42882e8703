// Text sample files: one frame per line, one number, or two separated by a
// comma (left, right).
//
// Numbers are read the way the C library's "%f" conversion reads them
// (blanks and line ends skipped before a number, then a single-precision
// value) and written as "%f" writes a single-precision value, but always
// with a decimal point, whatever the user's locale says.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Main1.h"
#include "SysUtils.h"

namespace {

// Reads one "%f" number from the stream. Returns false, having consumed the
// blanks and at most the characters of a failed number, when none is there.
bool ScanFloat(FILE* fp, float& fValue)
{
    int c;
    do c = std::getc(fp);
    while (c != EOF && std::isspace(c));
    if (c == EOF) return false;

    std::string token;
    if (c == '+' || c == '-') {
        token += static_cast<char>(c);
        c = std::getc(fp);
    }
    if (c != EOF && std::isalpha(c)) {
        // "nan", "inf" and "infinity", in any case.
        std::string word;
        while (c != EOF && std::isalpha(c) && word.size() < 8) {
            word += static_cast<char>(std::tolower(c));
            c = std::getc(fp);
        }
        if (c != EOF) std::ungetc(c, fp);
        if (word != "nan" && word != "inf" && word != "infinity") return false;
        token += word;
    } else {
        bool bDigits = false, bPoint = false;
        while (c != EOF && (std::isdigit(c) || (c == '.' && !bPoint))) {
            if (c == '.') bPoint = true; else bDigits = true;
            token += static_cast<char>(c);
            c = std::getc(fp);
        }
        if (bDigits && (c == 'e' || c == 'E')) {
            std::string exponent(1, static_cast<char>(c));
            c = std::getc(fp);
            if (c == '+' || c == '-') {
                exponent += static_cast<char>(c);
                c = std::getc(fp);
            }
            bool bExpDigits = false;
            while (c != EOF && std::isdigit(c)) {
                bExpDigits = true;
                exponent += static_cast<char>(c);
                c = std::getc(fp);
            }
            if (bExpDigits) token += exponent;
        }
        if (c != EOF) std::ungetc(c, fp);
        if (!bDigits) return false;
    }
    const char* p = token.c_str();
    const char* e = p + token.size();
    if (*p == '+') ++p;
    auto [end, ec] = std::from_chars(p, e, fValue);
    if (ec == std::errc::result_out_of_range) {
        // As strtof: too large gives infinity, too small zero, with the sign.
        double dValue = 0.0;
        auto [dEnd, dEc] = std::from_chars(p, e, dValue);
        if (dEc == std::errc() && dEnd == e) {
            fValue = static_cast<float>(dValue);
        } else {
            bool bNeg = *p == '-';
            bool bTiny = token.find("e-") != std::string::npos || token.find("E-") != std::string::npos;
            fValue = bTiny ? (bNeg ? -0.0f : 0.0f) : (bNeg ? -HUGE_VALF : HUGE_VALF);
        }
        return true;
    }
    return ec == std::errc() && end == e;
}

// "%f" of a single-precision value: six digits after the point.
std::string FormatF(double dValue)
{
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<double>(static_cast<float>(dValue)),
                                   std::chars_format::fixed, 6);
    (void)ec;
    return std::string(buf, end);
}

} // namespace

bool TForm1::ReadTextFile(int count)
{
    count = std::min(count, kMaxSamples);
    m_fpText = std::fopen(OpenDialog1->FileName.c_str(), "r");
    if (m_fpText == nullptr) {
        Log("ファイルがオープンできません。エラー");
        return false;
    }
    char line[256];
    std::memset(line, 0, sizeof line);
    if (std::fgets(line, 254, m_fpText) == nullptr) {
        Log("読み出した個数 0");
        std::fclose(m_fpText);
        m_fpText = nullptr;
        return false;
    }
    m_nChannels = std::strchr(line, ',') != nullptr ? 2 : 1;
    std::rewind(m_fpText);

    m_dMin = 0.0;
    m_dMax = 0.0;
    int n = 0;
    for (int64_t nTries = 0; nTries < m_nFileSize && n < count; ++nTries) {
        float fLeft = 0.0f, fRight = 0.0f;
        if (!ScanFloat(m_fpText, fLeft)) break;
        if (m_nChannels == 2) {
            int c = std::getc(m_fpText);
            if (c == ',') {
                if (!ScanFloat(m_fpText, fRight)) fRight = 0.0f;
            } else if (c != EOF) {
                std::ungetc(c, m_fpText);
            }
        }
        dInput[0][n] = fLeft;
        UpdateRange(fLeft);
        if (m_nChannels == 2) {
            dInput[1][n] = fRight;
            UpdateRange(fRight);
        }
        ++n;
        if (std::feof(m_fpText)) break;
    }
    Log("読み出した個数 " + IntToStr(n));
    if (m_nChannels == 2) Log("channel数は2です。");
    std::fclose(m_fpText);
    m_fpText = nullptr;
    return true;
}

bool TForm1::WriteTextFile(int count)
{
    count = std::clamp(count, 0, kMaxSamples);
    const std::string sName = SaveDialog1->FileName;
    // Created exclusively: an existing file is never overwritten.
    FILE* fp = std::fopen(sName.c_str(), "wx");
    if (fp == nullptr) {
        Log("出力ファイルのオープンに失敗しました。エラー");
        return false;
    }
    bool bOk = true;
    for (int i = 0; i < count && bOk; ++i) {
        std::string sLine = FormatF(dOutput[0][i]);
        if (m_nChannels == 2) {
            sLine += ',';
            sLine += FormatF(dOutput[1][i]);
        }
        sLine += "\n";
        bOk = std::fwrite(sLine.data(), 1, sLine.size(), fp) == sLine.size();
    }
    if (std::fclose(fp) != 0) bOk = false;
    if (!bOk) {
        std::remove(sName.c_str());
        Log("出力ファイルの書き込みに失敗しました。エラー");
        return false;
    }
    Log("書き出した個数 " + IntToStr(count));
    return true;
}
