#!/usr/bin/env bash
# Makes docs/recording-window.png: the recording window with a spectrogram,
# a learnt noise profile and a preview, drawn under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target recording_screenshot -j2
xvfb-run -a -s "-screen 0 1400x1100x24" build/src/gui/recording_screenshot docs/recording-window.png
echo "wrote docs/recording-window.png"
