#pragma once
// A platform for headless tests: dialogs answer from queues, message boxes
// and error displays are recorded, canvases record what is drawn.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "Forms.h"
#include "Graphics.h"

// One drawing operation with the pen and brush in force.
struct TCanvasOp {
    enum Kind { opRectangle, opLine, opCopyRect, opSetSize } kind;
    int x1, y1, x2, y2;
    TPen pen;
    TBrush brush;
};

class TRecordingCanvas : public TCanvas {
public:
    std::vector<TCanvasOp> ops;
    int width = 0, height = 0;
    TCanvas* lastCopySource = nullptr;

    void Rectangle(int x1, int y1, int x2, int y2) override { Record(TCanvasOp::opRectangle, x1, y1, x2, y2); }
    void LineTo(int x, int y) override
    {
        Record(TCanvasOp::opLine, m_nPenX, m_nPenY, x, y);
        m_nPenX = x;
        m_nPenY = y;
    }
    void CopyRect(const TRect& rcDest, TCanvas& source, const TRect&) override
    {
        // A copy covers what was drawn before: start a fresh record.
        ops.clear();
        lastCopySource = &source;
        Record(TCanvasOp::opCopyRect, rcDest.Left, rcDest.Top, rcDest.Right, rcDest.Bottom);
    }
    void SetSize(int w, int h) override
    {
        width = w;
        height = h;
        ops.clear();
        Record(TCanvasOp::opSetSize, 0, 0, w, h);
    }
    // Lines drawn with the given pen colour.
    std::vector<TCanvasOp> Lines(TColor color) const;

private:
    void Record(TCanvasOp::Kind k, int x1, int y1, int x2, int y2)
    {
        ops.push_back(TCanvasOp{k, x1, y1, x2, y2, Pen, Brush});
    }
};

struct TMessageBoxCall {
    std::string text, caption;
    int flags;
};

class TScriptedPlatform : public TPlatform {
public:
    // Answers of the next dialogs; std::nullopt is a cancel.
    std::deque<std::optional<std::string>> openAnswers;
    std::deque<std::optional<std::string>> saveAnswers;
    std::vector<TMessageBoxCall> messageBoxes;
    // Buttons the next message boxes answer with; when empty, OK (or No
    // for a yes/no box).
    std::deque<int> messageBoxAnswers;
    std::vector<std::string> exceptions;
    std::vector<std::string> saveDialogNames;  // names after the default extension
    int invalidations = 0;
    int closes = 0;
    bool closed = false;
    std::string exeName;  // full name of the executable; the settings file goes beside it

    bool ExecuteOpenDialog(TOpenDialog& dialog) override;
    bool ExecuteSaveDialog(TSaveDialog& dialog) override;
    int MessageBox(const std::string& sText, const std::string& sCaption, int nFlags) override
    {
        messageBoxes.push_back({sText, sCaption, nFlags});
        if (messageBoxAnswers.empty()) return nFlags == MB_YESNO ? IDNO : IDOK;
        int n = messageBoxAnswers.front();
        messageBoxAnswers.pop_front();
        return n;
    }
    void ShowException(const std::string& sMessage) override { exceptions.push_back(sMessage); }
    std::unique_ptr<TCanvas> CreateCanvas(TControl&, int nWidth, int nHeight) override
    {
        auto p = std::make_unique<TRecordingCanvas>();
        p->width = nWidth;
        p->height = nHeight;
        return p;
    }
    void Invalidate(TControl&) override { ++invalidations; }
    // Runs the close event as the window would; an exception keeps it open.
    void CloseForm(TForm& form) override;
    std::string ExeName() override { return exeName; }
};
