#pragma once
// A whole workbench without a window: the scripted platform, the
// application object and the main window, made in this order.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Main1.h"
#include "ScriptedPlatform.h"
#include "TestFiles.h"

struct TWorkbench {
    TempDir exeDir;   // the executable's folder, where the settings file goes
    TScriptedPlatform platform;
    TApplication app{platform};
    std::unique_ptr<TForm1> form;

    TWorkbench() : TWorkbench([](TWorkbench&) {}) {}
    // Runs beforeStart (a settings file written, say) once the executable's
    // folder is set and before the main window is made.
    explicit TWorkbench(const std::function<void(TWorkbench&)>& beforeStart)
        : form((platform.exeName = exeDir.File("WaveletWorkbench"), beforeStart(*this), std::make_unique<TForm1>()))
    {
    }

    // Loads sPath through the Load command's dialog.
    void Load(const std::string& sPath)
    {
        platform.openAnswers.push_back(sPath);
        form->Button2Click();
    }
    const std::vector<std::string>& LogLines() const { return form->Memo1->Lines.Lines(); }
    // True when the log holds the line whole, or a line that starts so.
    bool Logged(const std::string& sLine) const
    {
        const auto& l = LogLines();
        return std::find(l.begin(), l.end(), sLine) != l.end();
    }
    bool LoggedStart(const std::string& sStart) const
    {
        const auto& l = LogLines();
        return std::any_of(l.begin(), l.end(), [&](const std::string& x) { return x.rfind(sStart, 0) == 0; });
    }
    TRecordingCanvas& Screen() { return static_cast<TRecordingCanvas&>(form->PaintBox1->Canvas()); }
    TRecordingCanvas& Bitmap() { return static_cast<TRecordingCanvas&>(form->Image1->Canvas()); }
};
