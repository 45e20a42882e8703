#pragma once
// The real window: one widget per control model, at the model's place and
// size, kept in step with the model both ways. No workbench logic here.
#include <QWidget>

#include "Forms.h"

class QtPlatform;
class QtCanvas;

class MainWindow : public QWidget {
public:
    MainWindow(TForm& form, QtPlatform& platform);

    // The font of every control: a Japanese gothic small enough that each
    // caption fits its control.
    static QFont WorkbenchFont();
    // Pixels of a control's width left for its caption.
    static int CaptionRoom(const QWidget* w, int nWidth);

protected:
    void closeEvent(QCloseEvent* pEvent) override;

private:
    void Bind(TControl& control);
    static void FitCaption(QWidget* w, const QString& sCaption, int nWidth);
    TForm& m_form;
    QtPlatform& m_platform;
};

// Shows a paint box's canvas; asks the model to paint when the window
// system needs the picture again.
class PaintBoxWidget : public QWidget {
public:
    PaintBoxWidget(TPaintBox& paintBox, QWidget* pParent);
    // The canvas changed: show it.
    void CanvasDrawn();

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    TPaintBox& m_paintBox;
    bool m_bPainting = false;
    bool m_bFresh = false;   // the canvas was drawn by a command since the last show
};
