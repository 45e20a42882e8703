// The real window through the Qt binding, offscreen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <clocale>
#include <cmath>

#include "Main1.h"
#include "MainWindow.h"
#include "QtCanvas.h"
#include "QtPlatform.h"
#include "QuietPlatform.h"
#include "TestFiles.h"

namespace {

// The quiet platform that also keeps what it was shown.
class TestQtPlatform : public QuietPlatform {
public:
    // One entry per message box shown, caption and text joined by a colon, in the order the boxes
    // came.
    std::vector<std::string> boxes;
    // Each message handed to ShowException, in order; the tests count these to tell whether a step
    // failed.
    std::vector<std::string> errors;
    // Always answers IDOK, so code waiting on a box goes on without anyone there.
    int MessageBox(const std::string& sText, const std::string& sCaption, int) override
    {
        boxes.push_back(sCaption + ":" + sText);
        return IDOK;
    }
    void ShowException(const std::string& sMessage) override { errors.push_back(sMessage); }
};

// Members are built in declaration order: the platform exists before the application takes it, and
// the form before the window is built on it.
struct GuiWorkbench {
    TestQtPlatform platform;
    TApplication app{platform};
    TForm1 form;
    MainWindow window{form, platform};
};

// First child of type W with that object name, or null; callers that dereference the result at
// once rely on the name being there.
template <class W>
W* Widget(MainWindow& w, const char* name)
{
    return w.findChild<W*>(QString::fromLatin1(name));
}

} // namespace

TEST(MainWindow, EveryControlSitsAtItsPlaceWithItsCaptionWhole)
{
    GuiWorkbench g;
    EXPECT_EQ(g.window.width(), 704);
    EXPECT_EQ(g.window.height(), 481);
    // Building the workbench shows exactly one box, with this caption and an empty text.
    ASSERT_EQ(g.platform.boxes.size(), 1u);
    EXPECT_EQ(g.platform.boxes[0], "ご注意:");

    for (const auto& c : g.form.Controls()) {
        if (dynamic_cast<TLabel*>(c.get())) continue;  // found by their text below
        QWidget* w = g.window.findChild<QWidget*>(QString::fromStdString(c->Name()));
        // Image controls get no Qt widget under their name.
        if (dynamic_cast<TImage*>(c.get())) {
            EXPECT_EQ(w, nullptr);
            continue;
        }
        ASSERT_NE(w, nullptr) << c->Name();
        // Each widget keeps the form control's own rectangle, unscaled.
        EXPECT_EQ(w->geometry(), QRect(c->Left(), c->Top(), c->Width(), c->Height())) << c->Name();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // The caption must fit within CaptionRoom for the button at the control's width, and
            // the font may not shrink below 8 pixels to get there.
            EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(b->text()), MainWindow::CaptionRoom(b, c->Width()))
                << c->Name() << " " << b->text().toStdString();
            EXPECT_GE(b->font().pixelSize(), 8) << c->Name();
        }
    }
    // Every label shows its whole text within its own width.
    for (QLabel* label : g.window.findChildren<QLabel*>()) {
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->width())
            << label->text().toStdString();
    }
    // The state table's start: only Load and Exit enabled.
    for (const char* name : {"Button3", "Button4", "Button5", "Button6"})
        EXPECT_FALSE(Widget<QPushButton>(g.window, name)->isEnabled()) << name;
    EXPECT_TRUE(Widget<QPushButton>(g.window, "Button2")->isEnabled());
}

TEST(MainWindow, LoadDrawsTheBlueCurveAndEnablesTheButtons)
{
    TempDir dir;
    WavSpec wav;
    // 3000 samples of a sine of amplitude 20000; at 0.01 radians a sample a cycle is about 628
    // samples, so nearly five cycles.
    for (int i = 0; i < 3000; ++i)
        wav.samples.push_back(static_cast<int16_t>(20000.0 * std::sin(i * 0.01)));
    std::string path = dir.File("sine.wav");
    WriteFileBytes(path, BuildWav(wav));

    GuiWorkbench g;
    g.window.show();
    // The queued answer stands in for the open dialog and is taken by the click.
    g.platform.openAnswers.push_back(path);
    Widget<QPushButton>(g.window, "Button2")->click();
    // Lets the repaint land before the window is grabbed below.
    QApplication::processEvents();

    EXPECT_TRUE(Widget<QPushButton>(g.window, "Button3")->isEnabled());
    EXPECT_TRUE(Widget<QPushButton>(g.window, "Button4")->isEnabled());
    // Saving stays off until an analysis has run.
    EXPECT_FALSE(Widget<QPushButton>(g.window, "Button5")->isEnabled());
    // The auto-scale reached the fields, with a decimal point whatever the
    // locale (the tests run in a comma one when it is installed).
    EXPECT_EQ(Widget<QLineEdit>(g.window, "Edit3")->text().toStdString(), g.form.Edit3->Text());
    // Load's auto-scale replaced the field's starting value.
    EXPECT_NE(g.form.Edit2->Text(), "0.05");
    EXPECT_EQ(Widget<QLineEdit>(g.window, "Edit2")->text().left(2), QStringLiteral("0."));

    QImage shot = g.window.grab().toImage();
    int nBlue = 0, nOutside = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y) == QColor(0, 0, 255)) {
                // The curve box starts at 112,160 and is 569 by 209; less a 10-pixel margin, x
                // runs 122 to 670 and y 170 to 359.
                bool bInside = x >= 112 + 10 && x < 112 + 569 - 10 && y >= 160 + 10 && y <= 160 + 209 - 10;
                (bInside ? nBlue : nOutside)++;
            }
    EXPECT_GT(nBlue, 500);
    EXPECT_EQ(nOutside, 0);
    // Grid pixels (black) inside the box too.
    EXPECT_EQ(shot.pixelColor(112 + 10, 160 + 186), QColor(0, 0, 0));
    ASSERT_TRUE(shot.save(QString::fromStdString(dir.File("loaded_window.png"))));
}

TEST(MainWindow, ConversionErrorIsShownAndTheWindowStaysUsable)
{
    TempDir dir;
    WavSpec wav;
    // 100 samples, all 5.
    wav.samples.assign(100, 5);
    std::string path = dir.File("a.wav");
    WriteFileBytes(path, BuildWav(wav));

    GuiWorkbench g;
    auto* edit = Widget<QLineEdit>(g.window, "Edit1");
    edit->setText("12x");
    // setText alone does not emit textEdited, so it is emitted by hand to pass the text on to the
    // form.
    emit edit->textEdited(edit->text());
    ASSERT_EQ(g.form.Edit1->Text(), "12x");
    g.platform.openAnswers.push_back(path);
    Widget<QPushButton>(g.window, "Button2")->click();
    // Load fails on converting "12x": one exception, quoting the text.
    ASSERT_EQ(g.platform.errors.size(), 1u);
    EXPECT_NE(g.platform.errors[0].find("'12x'"), std::string::npos);

    edit->setText("50");
    emit edit->textEdited(edit->text());
    g.platform.openAnswers.push_back(path);
    Widget<QPushButton>(g.window, "Button2")->click();
    // Still one error: the second Load went through with 50.
    EXPECT_EQ(g.platform.errors.size(), 1u);
    EXPECT_EQ(g.form.m_nCount, 50);
    EXPECT_TRUE(g.form.m_bLoaded);
}

TEST(MainWindow, RunsInTheLocaleOfTheEnvironment)
{
    // QApplication takes the process locale from the environment; under the
    // test's comma locale the C library itself writes "0,5".
    const char* lcAll = std::getenv("LC_ALL");
    // Runs only where LC_ALL is exactly that comma locale.
    if (lcAll == nullptr || std::string(lcAll) != "de_DE.UTF-8") GTEST_SKIP() << "not run in a comma locale";
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
}

TEST(MainWindow, LoadAnalyzeOverlapSaveAndReadTheFileBack)
{
    TempDir dir;
    WavSpec wav;
    uint32_t x = 7;
    for (int i = 0; i < 3000; ++i) {
        // Linear congruential step modulo 2^32; x >> 23 lies in 0 to 511, so the noise added to
        // the sine is -256 to 255.
        x = x * 1664525u + 1013904223u;
        wav.samples.push_back(static_cast<int16_t>(9000.0 * std::sin(i * 0.02) + static_cast<int>(x >> 23) - 256));
    }
    std::string input = dir.File("noisy.wav");
    WriteFileBytes(input, BuildWav(wav));
    Bytes inputBefore = ReadFileBytes(input);

    GuiWorkbench g;
    g.window.show();
    g.platform.openAnswers.push_back(input);
    Widget<QPushButton>(g.window, "Button2")->click();
    auto* analyze = Widget<QPushButton>(g.window, "Button3");
    ASSERT_TRUE(analyze->isEnabled());
    analyze->click();
    auto* overlap = Widget<QPushButton>(g.window, "Button6");
    auto* save = Widget<QPushButton>(g.window, "Button5");
    ASSERT_TRUE(overlap->isEnabled());
    ASSERT_TRUE(save->isEnabled());
    overlap->click();
    // Given without extension; the saved file is read back as clean.wav.
    g.platform.saveAnswers.push_back(dir.File("clean"));   // the dialog adds ".wav"
    save->click();
    EXPECT_TRUE(g.platform.errors.empty());

    Bytes out = ReadFileBytes(dir.File("clean.wav"));
    // A 46-byte header and 3000 mono 16-bit samples, 6000 bytes.
    ASSERT_EQ(out.size(), 46u + 6000u);
    for (size_t i = 0; i < 3000; ++i) {
        // The analysed window holds the output; after it, the input as it was.
        int expected = i < 2048 ? static_cast<int>(std::trunc(dOutput[0][i])) : wav.samples[i];
        ASSERT_EQ(GetSample(out, 46 + 2 * i), expected) << i;
    }
    EXPECT_EQ(GetSample(out, 46), wav.samples[0]);  // the seam starts on the input
    // Saving left the input file byte for byte as it was.
    EXPECT_EQ(ReadFileBytes(input), inputBefore);

    // The red output curve is on screen.
    QImage shot = g.window.grab().toImage();
    int nRed = 0;
    // Only the curve box, x 112 to 680 and y 160 to 368, is searched.
    for (int y = 160; y < 369; ++y)
        for (int x2 = 112; x2 < 681; ++x2)
            if (shot.pixelColor(x2, y) == QColor(255, 0, 0)) ++nRed;
    EXPECT_GT(nRed, 200);
    EXPECT_TRUE(shot.save(QString::fromStdString(dir.File("analysed_window.png"))));
}

TEST(MainWindow, LengthLabelCoversNoOtherControl)
{
    GuiWorkbench g;
    g.window.show();
    // Captions from five to ten digits, so the label widens each time.
    for (const char* caption : {"16384", "32768", "1073741824"}) {
        g.form.Label13->SetCaption(caption);
        QApplication::processEvents();
        QLabel* label = nullptr;
        for (QLabel* l : g.window.findChildren<QLabel*>())
            if (l->text() == QString::fromLatin1(caption)) label = l;
        ASSERT_NE(label, nullptr) << caption;
        for (QWidget* w : g.window.findChildren<QWidget*>()) {
            // Compared only with visible direct children of the window.
            if (w == label || w->parentWidget() != &g.window || !w->isVisible()) continue;
            EXPECT_FALSE(label->geometry().intersects(w->geometry()))
                << caption << " covers " << w->objectName().toStdString() << " " << qobject_cast<QLabel*>(w);
        }
    }
}
