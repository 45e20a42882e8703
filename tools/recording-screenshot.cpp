// Makes the README's picture of the recording window: a generated noisy
// recording (two seconds of noise alone, then notes with harmonics and a
// few clicks), its noise learnt from the start, a selection previewed with
// a changed setting, the spectrogram lane and the coefficient picture.
//
//   recording_screenshot OUT.png     (under Xvfb: tools/make-screenshot.sh)
#include <sndfile.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <random>

#include "RecordingWindow.h"

namespace {

// Twelve seconds at 44100 Hz gives 529200 stereo frames; music starts at 2 s, so the first 88200
// frames hold noise alone.
constexpr int kRate = 44100;
constexpr int kSeconds = 12;

// Returns false if the file cannot be opened or if fewer frames than asked for are written.
bool WriteScene(const std::string& path)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    // The fixed seed makes every run produce the same noise, so the picture does not change from
    // run to run.
    std::mt19937 gen(12);
    std::normal_distribution<double> white(0.0, 1.0);
    const double notes[] = {220.0, 277.2, 329.6, 440.0, 392.0, 329.6, 293.7, 246.9};
    // Interleaved left/right samples, 2 × 44100 × 12 = 1058400 shorts.
    std::vector<short> buf(2 * static_cast<size_t>(kRate) * kSeconds);
    double low[2] = {0, 0};
    for (int i = 0; i < kRate * kSeconds; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double music = 0.0;
        if (t >= 2.0) {
            // Each note lasts half a second: at t = 3.7 s, n = 3 and local = 0.2 s.
            const int n = static_cast<int>((t - 2.0) / 0.5);
            const double local = std::fmod(t - 2.0, 0.5);
            const double f0 = notes[n % 8];
            // A linear 5 ms attack (local × 200 reaches 1 at 0.005 s) followed by an exponential
            // decay, about 0.55 at local = 0.2 s.
            const double env = std::exp(-3.0 * local) * std::min(1.0, local * 200.0);
            for (int h = 1; h <= 8; ++h) music += env * 5000.0 / h * std::sin(2 * M_PI * f0 * h * t);
            // Every fourth note (n = 3, 7, …, first at t = 3.5 s) starts with a 2 ms click that
            // ramps down from 12000.
            if (n % 4 == 3 && local < 0.002) music += 12000.0 * (1.0 - local / 0.002);
        }
        for (int c = 0; c < 2; ++c) {
            // Each channel keeps its own leaky sum of white noise, so the rumble differs between
            // left and right.
            low[c] = 0.97 * low[c] + white(gen);  // a rumble under the hiss
            const double noise = 250.0 * white(gen) + 60.0 * low[c] + 400.0 * std::sin(2 * M_PI * 50.0 * t);
            buf[2 * static_cast<size_t>(i) + c] =
                static_cast<short>(std::lround(std::clamp(music * (c == 0 ? 1.0 : 0.8) + noise, -32768.0, 32767.0)));
        }
    }
    const bool ok = sf_writef_short(f, buf.data(), static_cast<sf_count_t>(kRate) * kSeconds) ==
                    static_cast<sf_count_t>(kRate) * kSeconds;
    sf_close(f);
    return ok;
}

// This version has no failure result; it simply stops after ms even if done never became true.
template <class F>
void TurnUntil(F&& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: recording_screenshot OUT.png\n");
        return 2;
    }
    QTemporaryDir dir;
    const std::string wav = dir.filePath(QStringLiteral("concert-hall-take-3.wav")).toStdString();
    if (!dir.isValid() || !WriteScene(wav)) {
        std::fprintf(stderr, "cannot write the recording in a temporary folder\n");
        return 1;
    }
    RecordingWindow w(dir.filePath(QStringLiteral("WaveletWorkbench.INI")).toStdString(), QAudioDevice());
    w.resize(1280, 980);
    w.show();
    if (!w.openFile(QString::fromStdString(wav))) return 1;
    TurnUntil([] { return false; }, 300);

    // 0.2 s to 1.8 s lies wholly in the noise-only lead-in, so the learnt profile holds no music.
    w.model().select(kRate / 5, kRate * 9 / 5);
    w.findChild<QPushButton*>(QStringLiteral("learnNoise"))->click();
    w.findChild<QCheckBox*>(QStringLiteral("useProfile"))->setChecked(true);
    w.model().select(kRate * 4, kRate * 8);
    w.model().setCursor(kRate * 4);
    auto* text = w.findChild<QLabel*>(QStringLiteral("previewText"));
    // Changing the factor while a selection is set brings a preview, whose text is awaited next.
    w.findChild<QDoubleSpinBox*>(QStringLiteral("factor"))->setValue(1.2);
    TurnUntil([&] { return !text->text().isEmpty(); }, 60000);
    TurnUntil([] { return false; }, 1500);  // spectrogram and coefficients settle
    // On a busy machine the coefficient picture (drawn on a worker against
    // the preview's thresholds) may come later.
    auto* coefficients = w.findChild<QWidget*>(QStringLiteral("coefficientPicture"));
    // Waits until the coefficient picture describes itself as drawn against the preview.
    TurnUntil([&] { return coefficients && coefficients->accessibleDescription().contains(QStringLiteral("preview")); },
              60000);

    const QImage shot = w.grab().toImage();
    if (!shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
