/*
 * Provides the workbench's window-system services on Qt Widgets: file dialogs, message boxes,
 * error reports, canvases, repaints, closing and the executable path. Dialogs and boxes use the
 * window given to SetMainWindow as their parent. Controls are paired with widgets through
 * SetWidgetOf, and Invalidate looks those pairs up, so a canvas from CreateCanvas repaints its
 * control's widgets whenever it reports a drawing.
 */
#include "QtPlatform.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "MainWindow.h"
#include "QtCanvas.h"

// Takes the parts two at a time as a label and a pattern, and drops an odd last part. Example:
// "Text|*.txt;*.log|All|*.*" gives "Text (*.txt *.log);;All (*)", because "*.*" becomes "*" and
// each semicolon becomes a space.
QString ToQtFilter(const std::string& sFilter)
{
    QStringList parts = QString::fromStdString(sFilter).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1] == "*.*" ? QStringLiteral("*") : parts[i + 1];
        filters << parts[i] + " (" + pattern.replace(';', ' ') + ")";
    }
    return filters.join(";;");
}

namespace {

// An empty name gives an empty folder and leaves the start folder to Qt; otherwise the dialog
// starts in the folder that holds the current name.
QString StartFolder(const std::string& sFileName)
{
    return sFileName.empty() ? QString() : QFileInfo(QString::fromStdString(sFileName)).absolutePath();
}

} // namespace

bool QtPlatform::ExecuteOpenDialog(TOpenDialog& dialog)
{
    QString name = QFileDialog::getOpenFileName(m_pWindow, QString(), StartFolder(dialog.FileName),
                                                ToQtFilter(dialog.Filter));
    // Cancelling returns an empty name, and FileName then keeps its old value.
    if (name.isEmpty()) return false;
    dialog.FileName = name.toStdString();
    return true;
}

bool QtPlatform::ExecuteSaveDialog(TSaveDialog& dialog)
{
    // The workbench refuses existing names itself, with its own message.
    QString name = QFileDialog::getSaveFileName(m_pWindow, QString(), StartFolder(dialog.FileName),
                                                ToQtFilter(dialog.Filter), nullptr,
                                                QFileDialog::DontConfirmOverwrite);
    if (name.isEmpty()) return false;
    dialog.FileName = AddDefaultExt(name.toStdString(), dialog.DefaultExt);
    return true;
}

int QtPlatform::MessageBox(const std::string& sText, const std::string& sCaption, int nFlags)
{
    // Both bits of MB_YESNO must be set. Any other flags give an OK-only box that always returns
    // IDOK. No is the default button, and every result other than Yes maps to IDNO.
    const bool bYesNo = (nFlags & MB_YESNO) == MB_YESNO;
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(sCaption), QString::fromStdString(sText),
                    bYesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, m_pWindow);
    if (bYesNo) box.setDefaultButton(QMessageBox::No);
    const int nPressed = box.exec();
    if (bYesNo) return nPressed == QMessageBox::Yes ? IDYES : IDNO;
    return IDOK;
}

void QtPlatform::ShowException(const std::string& sMessage)
{
    QMessageBox::critical(m_pWindow, QStringLiteral("Error"), QString::fromStdString(sMessage));
}

std::unique_ptr<TCanvas> QtPlatform::CreateCanvas(TControl& owner, int nWidth, int nHeight)
{
    auto canvas = std::make_unique<QtCanvas>(nWidth, nHeight);
    TControl* pOwner = &owner;
    // The canvas keeps pointers to its owner and to this platform, so both must outlive it.
    canvas->OnDrawn = [this, pOwner] { Invalidate(*pOwner); };
    return canvas;
}

void QtPlatform::SetWidgetOf(TControl& control, QWidget* pWidget)
{
    m_widgets.emplace_back(&control, pWidget);
}

void QtPlatform::Invalidate(TControl& control)
{
    // A control may have several widgets, and each one is repainted. A destroyed widget reads as
    // null through QPointer and is skipped. Paint boxes are told about the new drawing instead of
    // getting a plain update().
    for (auto& [pControl, pWidget] : m_widgets) {
        if (pControl != &control || !pWidget) continue;
        if (auto* pBox = dynamic_cast<PaintBoxWidget*>(pWidget.data()))
            pBox->CanvasDrawn();
        else
            pWidget->update();
    }
}

void QtPlatform::CloseForm(TForm&)
{
    if (m_pWindow) m_pWindow->close();
}

std::string QtPlatform::ExeName()
{
    return QCoreApplication::applicationFilePath().toStdString();
}
