#pragma once
// A whole workbench without a window: the scripted platform, the
// application object and the main window, made in this order.
#include <memory>

#include "Main1.h"
#include "ScriptedPlatform.h"
#include "TestFiles.h"

struct TWorkbench {
    TempDir exeDir;   // the executable's folder, where the settings file goes
    TScriptedPlatform platform;
    TApplication app{platform};
    std::unique_ptr<TForm1> form;

    TWorkbench() : form((platform.exeName = exeDir.File("WaveletWorkbench"), std::make_unique<TForm1>())) {}

    // Loads sPath through the Load command's dialog.
    void Load(const std::string& sPath)
    {
        platform.openAnswers.push_back(sPath);
        form->Button2Click();
    }
    const std::vector<std::string>& LogLines() const { return form->Memo1->Lines.Lines(); }
    TRecordingCanvas& Screen() { return static_cast<TRecordingCanvas&>(form->PaintBox1->Canvas()); }
    TRecordingCanvas& Bitmap() { return static_cast<TRecordingCanvas&>(form->Image1->Canvas()); }
};
