// Save profile… and Load profile… say in the status line what they came to,
// so that no older note (a refused save) outlives them; the open recording
// is never written as a profile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>

#include "QtWait.h"
#include "RecordingWindow.h"
#include "SoundFiles.h"
#include "TestFiles.h"
#include "TuningPanel.h"
#include "WindowPhases.h"

namespace {

// The whole file as bytes; empty when nothing can be read, which the check on noise.json relies
// on.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(ProfileStatus, SavesAndLoadsAreSaidAndTheRecordingStays)
{
    TempDir dir;
    const std::string input = dir.File("noise.wav");
    // Fixed seed: 32000 samples, one channel at 16000 Hz (two seconds) of noise with deviation
    // 300.
    std::mt19937 gen(3);
    std::normal_distribution<double> noise(0.0, 300.0);
    std::vector<short> buf(16000 * 2);
    for (auto& v : buf) v = static_cast<short>(std::lround(noise(gen)));
    ASSERT_TRUE(WriteWav16(input, 16000, 1, buf));
    const std::string before = ReadAll(input);

    RecordingWindow w(dir.File("WaveletWorkbench.INI"), QAudioDevice());
    w.resize(1100, 900);
    w.show();
    ASSERT_TRUE(OpenAndWait(w, input));
    // The noise profile is learned from frames 1000 to 30000.
    w.model().select(1000, 30000);
    Child<QPushButton>(w, "learnNoise")->click();

    TuningPanel& panel = w.tuningPanel();
    QString answer;
    // Both dialogs are replaced and return whatever answer holds when the button is clicked.
    panel.askProfileSaveName = [&](const QString&) { return answer; };
    panel.askProfileLoadName = [&](const QString&) { return answer; };

    // The first name is the recording itself, so the save must be refused.
    answer = QString::fromStdString(input);
    Child<QPushButton>(w, "saveProfile")->click();
    EXPECT_TRUE(w.statusText().contains(QStringLiteral("Profile not saved"))) << w.statusText().toStdString();
    EXPECT_TRUE(ReadAll(input) == before) << "the recording was written";

    answer = QString::fromStdString(dir.File("noise.json"));
    Child<QPushButton>(w, "saveProfile")->click();
    EXPECT_TRUE(w.statusText().startsWith(QStringLiteral("Saved the noise profile to "))) << w.statusText().toStdString();
    EXPECT_FALSE(ReadAll(dir.File("noise.json")).empty());

    // answer still names noise.json, so the file just saved is loaded.
    Child<QPushButton>(w, "loadProfile")->click();
    EXPECT_TRUE(w.statusText().startsWith(QStringLiteral("Loaded the noise profile "))) << w.statusText().toStdString();
    w.close();
}
