#pragma once
// The window-system services of the workbench, on Qt 6 Widgets.
#include <QPointer>
#include <QWidget>

#include "Forms.h"

class QtPlatform : public TPlatform {
public:
    bool ExecuteOpenDialog(TOpenDialog& dialog) override;
    bool ExecuteSaveDialog(TSaveDialog& dialog) override;
    int MessageBox(const std::string& sText, const std::string& sCaption, int nFlags) override;
    void ShowException(const std::string& sMessage) override;
    std::unique_ptr<TCanvas> CreateCanvas(TControl& owner, int nWidth, int nHeight) override;
    void Invalidate(TControl& control) override;
    void CloseForm(TForm& form) override;
    std::string ExeName() override;

    // The main window, once it exists: parent of the dialogs and boxes.
    void SetMainWindow(QWidget* pWindow) { m_pWindow = pWindow; }
    // The widget that shows a control, for repaints.
    void SetWidgetOf(TControl& control, QWidget* pWidget);

private:
    QPointer<QWidget> m_pWindow;
    std::vector<std::pair<TControl*, QPointer<QWidget>>> m_widgets;
};

// "label|pattern|..." as a Qt name filter ("label (pattern);;...").
QString ToQtFilter(const std::string& sFilter);
