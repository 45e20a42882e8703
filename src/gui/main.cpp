// Starts the workbench: the Qt application, the platform, the main window.
#include <QApplication>

#include "Main1.h"
#include "MainWindow.h"
#include "QtPlatform.h"
#include "SysUtils.h"

int main(int argc, char** argv)
{
    KeepFreedMemory();
    QApplication qtApp(argc, argv);
    QApplication::setFont(MainWindow::WorkbenchFont());
    QtPlatform platform;
    TApplication app(platform);
    try {
        TForm1 form;  // shows the notice before the window appears
        MainWindow window(form, platform);
        window.show();
        QApplication::exec();
    } catch (const std::exception& e) {
        app.ShowException(e);
    }
    return 0;
}
