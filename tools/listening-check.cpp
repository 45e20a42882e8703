// Plays through the real recording window into the system's default audio
// output, in a fixed order of takes, and writes what each take should have
// sounded like, so that a recording of the output can be compared frame for
// frame (tools/listening-check.sh does both, with a PulseAudio null sink).
//
//   listening_check IN.wav OUT.wav PLAN.txt
//
// IN.wav: 16-bit stereo; OUT.wav: the de-noised output is saved there.
// PLAN.txt gets a line per take: "name listen begin end [loop]"; the A/B
// take plays input, output, input from begin to end, switched by the
// window's A/B command. Between takes the output is silent for 0.8 s.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <cstdio>
#include <fstream>

#include "RecordingWindow.h"

namespace {

template <class F>
bool TurnUntil(F&& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void Turn(int ms)
{
    TurnUntil([] { return false; }, ms);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: listening_check IN.wav OUT.wav PLAN.txt\n");
        return 2;
    }
    const QString settings = QString::fromLocal8Bit(argv[3]) + QStringLiteral(".ini");
    RecordingWindow w(settings.toStdString());
    w.resize(1200, 900);
    w.show();
    if (!w.playbackAvailable()) {
        std::fprintf(stderr, "no audio output\n");
        return 1;
    }
    auto* preview = w.findChild<QCheckBox*>(QStringLiteral("preview"));
    auto* loop = w.findChild<QCheckBox*>(QStringLiteral("loop"));
    auto* stop = w.findChild<QPushButton*>(QStringLiteral("stop"));
    QRadioButton* listen[3] = {};
    for (auto* r : w.findChildren<QRadioButton*>()) {
        if (r->text() == QStringLiteral("Input")) listen[0] = r;
        if (r->text() == QStringLiteral("Output")) listen[1] = r;
        if (r->text() == QStringLiteral("Removed")) listen[2] = r;
    }
    if (!preview || !loop || !stop || !listen[0] || !listen[1] || !listen[2]) {
        std::fprintf(stderr, "the window's controls were not found\n");
        return 1;
    }
    // The whole run's output alone, no preview in its place.
    preview->setChecked(false);
    recording::Recording& m = w.model();
    if (!w.openFile(QString::fromLocal8Bit(argv[1])) || !TurnUntil([&] { return m.isOpen() && !m.busy(); }, 60000)) {
        std::fprintf(stderr, "could not open %s: %s\n", argv[1], w.statusText().toLocal8Bit().constData());
        return 1;
    }
    m.settings.rule = "fixed";
    w.startDenoise();
    if (!TurnUntil([&] { return !m.busy() && m.hasOutput(); }, 300000)) {
        std::fprintf(stderr, "de-noising failed: %s\n", w.statusText().toLocal8Bit().constData());
        return 1;
    }
    std::string error;
    if (!m.save(argv[2], true, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::int64_t rate = m.info().sampleRate, frames = m.frames();
    std::ofstream plan(argv[3]);
    auto playing = [&] { return stop->isEnabled(); };
    const char* names[] = {"input", "output", "removed"};
    // One take of [b, e) heard as listen; the window stops by itself after
    // the last frame has been played (drained).
    auto take = [&](const char* name, int which, std::int64_t b, std::int64_t e, const std::function<void()>& during) {
        listen[which]->setChecked(true);
        loop->setChecked(false);
        if (e > b) {
            m.select(b, e);
        } else {
            m.select(0, 0);
            m.setCursor(b);
            e = frames;
        }
        plan << name << ' ' << names[which] << ' ' << b << ' ' << e << '\n';
        w.play();
        if (during) during();
        if (!TurnUntil([&] { return !playing(); }, 60000)) std::fprintf(stderr, "%s did not end\n", name);
        std::fprintf(stderr, "%s: player underruns so far %lld; %s\n", name,
                     static_cast<long long>(w.playbackUnderruns()), w.statusText().toLocal8Bit().constData());
        Turn(800);
    };
    Turn(800);
    take("input", 0, 1 * rate, 3 * rate, {});
    take("output", 1, 3 * rate, 5 * rate, {});
    take("removed", 2, 5 * rate, 7 * rate, {});
    // A/B twice while playing.
    take("ab", 0, 7 * rate, 11 * rate, [&] {
        Turn(1300);
        w.toggleAB();
        Turn(1000);
        w.toggleAB();
    });
    // The window's thread blocked for 500 ms three times.
    take("blocked", 0, rate / 2, rate / 2 + 6 * rate, [&] {
        for (int i = 0; i < 3; ++i) {
            Turn(900);
            QThread::msleep(500);
        }
    });
    // Without a selection to the end of the recording.
    take("end", 1, frames - 3 * rate / 2, 0, {});
    // A half-second loop, stopped after about four rounds.
    listen[0]->setChecked(true);
    m.select(2 * rate, 2 * rate + rate / 2);
    loop->setChecked(true);
    plan << "loop input " << 2 * rate << ' ' << 2 * rate + rate / 2 << " loop\n";
    w.play();
    Turn(2100);
    w.stopPlayback();
    Turn(800);
    plan.close();
    // The output going away while playing, and coming back (the script's
    // null sink, through pactl): what the window says, and whether Play is
    // offered again. Not recorded.
    if (argc == 4 && qEnvironmentVariableIsSet("LISTENING_SINK_MODULE")) {
        auto* playButton = w.findChild<QPushButton*>(QStringLiteral("play"));
        m.select(0, 0);
        m.setCursor(0);
        w.play();
        Turn(1000);
        QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("unload-module"),
                                                     qEnvironmentVariable("LISTENING_SINK_MODULE")});
        Turn(3000);
        std::fprintf(stderr, "device gone: playing %s, Play %s; status: %s\n", playing() ? "yes" : "no",
                     playButton && playButton->isEnabled() ? "offered" : "not offered",
                     w.statusText().toLocal8Bit().constData());
        QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                                     QStringLiteral("sink_name=nul"), QStringLiteral("norewinds=1")});
        Turn(3000);
        std::fprintf(stderr, "device back: Play %s; status: %s\n",
                     playButton && playButton->isEnabled() ? "offered" : "not offered",
                     w.statusText().toLocal8Bit().constData());
    }
    std::fprintf(stderr, "played %lld frames at %lld Hz\n", static_cast<long long>(frames), static_cast<long long>(rate));
    return 0;
}
