#pragma once
// The Qt platform of a window test: the executable (and so the settings
// file) in a temporary folder of its own, and every message box answered
// with OK.
#include <string>

#include "QtPlatform.h"
#include "TestFiles.h"

struct QuietPlatform : QtPlatform {
    TempDir exeDir;
    std::string ExeName() override { return exeDir.File("WaveletWorkbench"); }
    int MessageBox(const std::string&, const std::string&, int) override { return IDOK; }
};
