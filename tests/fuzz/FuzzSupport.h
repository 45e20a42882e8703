#pragma once
// Shared pieces of the fuzz targets: one temporary folder per process
// (removed at exit), a headless application whose executable lies in that
// folder, a fresh main window per input, and a check that stops the run.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Main1.h"
#include "ScriptedPlatform.h"
#include "TestFiles.h"

class TFuzzBench {
public:
    static TFuzzBench& Get();

    std::string File(const std::string& sName) const { return m_dir.File(sName); }
    // A new window (the previous one goes first); the settings file, if
    // any, is read from the folder.
    TForm1& NewForm();
    TForm1& Form() { return *m_form; }
    TScriptedPlatform& Platform() { return m_platform; }
    // The last log line that starts with sPrefix, without the prefix.
    bool LastLine(const std::string& sPrefix, std::string& sRest) const;

private:
    TFuzzBench();
    TempDir m_dir;
    TScriptedPlatform m_platform;
    TApplication m_app{m_platform};
    std::unique_ptr<TForm1> m_form;
};

// Reads little-endian values from the front of a fuzz input; missing bytes
// read as zero.
class TPrefix {
public:
    TPrefix(const uint8_t* pData, size_t nSize) : m_p(pData), m_n(nSize) {}
    uint8_t U8();
    uint16_t U16();
    uint32_t U32();
    uint64_t U64();
    // The bytes not yet taken.
    std::vector<unsigned char> Rest() const { return {m_p, m_p + m_n}; }

private:
    const uint8_t* m_p;
    size_t m_n;
};

// Ends the run as a finding when bOk is false.
void FuzzCheck(bool bOk, const char* sWhat);
