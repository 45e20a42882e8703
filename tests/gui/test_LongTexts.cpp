// Long texts (a deep path in an error, a long preview description) never
// make the recording window wider than it is: they are cut to the room
// there is, and the whole text stays in the label's tool tip.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <filesystem>
#include <fstream>

#include "QtWait.h"
#include "RecordingWindow.h"
#include "TestFiles.h"
#include "WindowPhases.h"

TEST(LongTexts, AnErrorWithADeepPathKeepsTheWindowsWidth)
{
    TempDir dir;
    std::string folder = dir.Path();
    for (int i = 0; i < 6; ++i) folder += "/a-rather-long-folder-name-for-a-recording-" + std::to_string(i);
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/not-a-recording.wav";
    std::ofstream(path) << "this is text, not sound";

    RecordingWindow w(dir.File("WaveletWorkbench.INI"), QAudioDevice());
    w.resize(900, 800);
    w.show();
    QApplication::processEvents();
    const int width = w.width();
    w.openFile(QString::fromStdString(path));
    WaitForPhase(w);
    QApplication::processEvents();

    ASSERT_TRUE(w.statusText().contains(QStringLiteral("a-rather-long-folder-name-for-a-recording-5")))
        << w.statusText().toStdString();
    EXPECT_LE(w.minimumSizeHint().width(), width);
    EXPECT_EQ(w.width(), width);
    auto* status = w.findChild<QLabel*>(QStringLiteral("status"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->toolTip(), w.statusText());
    w.close();
}
