// The GUI tests share one QApplication, made before and gone after them.
#include <gtest/gtest.h>

#include <QApplication>

#include "MainWindow.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // No test needs a display, not even the listing of tests at build time.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(MainWindow::WorkbenchFont());
    return RUN_ALL_TESTS();
}
