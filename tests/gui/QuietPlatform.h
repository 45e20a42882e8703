#pragma once
// The Qt platform of a window test: the executable (and so the settings
// file) in a temporary folder of its own, every message box answered with
// OK, and the file dialogs answered from lists (cancelled when the list is
// empty), so that no test waits for a modal window.
#include <deque>
#include <string>

#include "Dialogs.h"
#include "QtPlatform.h"
#include "TestFiles.h"

struct QuietPlatform : QtPlatform {
    TempDir exeDir;
    std::deque<std::string> openAnswers;
    std::deque<std::string> saveAnswers;   // the dialog adds the default extension
    std::string ExeName() override { return exeDir.File("WaveletWorkbench"); }
    int MessageBox(const std::string&, const std::string&, int) override { return IDOK; }
    bool ExecuteOpenDialog(TOpenDialog& d) override
    {
        if (openAnswers.empty()) return false;
        d.FileName = openAnswers.front();
        openAnswers.pop_front();
        return true;
    }
    bool ExecuteSaveDialog(TSaveDialog& d) override
    {
        if (saveAnswers.empty()) return false;
        d.FileName = AddDefaultExt(saveAnswers.front(), d.DefaultExt);
        saveAnswers.pop_front();
        return true;
    }
};
