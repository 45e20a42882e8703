// Starts the workbench: the Qt application, the platform, the main window.
#include <QApplication>

#include "Main1.h"
#include "MainWindow.h"
#include "RecordingWindow.h"
#include "QtPlatform.h"
#include "SysUtils.h"

int main(int argc, char** argv)
{
    KeepFreedMemory();
    QApplication qtApp(argc, argv);
    QApplication::setFont(MainWindow::WorkbenchFont());
    QtPlatform platform;
    TApplication app(platform);
    // --recording FILE: the recording window alone.
    const QStringList args = QApplication::arguments();
    if (const auto i = args.indexOf(QStringLiteral("--recording")); i >= 0)
        return RunRecordingWindow(i + 1 < args.size() ? args[i + 1] : QString(), SettingsFileName());
    try {
        TForm1 form;  // shows the notice before the window appears
        MainWindow window(form, platform);
        BindRecordingButton(*form.Button7, SettingsFileName());
        window.show();
        QApplication::exec();
    } catch (const std::exception& e) {
        app.ShowException(e);
    }
    return 0;
}
