#!/usr/bin/env bash
# Listening check, by hand (not part of the tests): plays a generated
# recording through the real recording window into a private PulseAudio
# server's null sink, records the sink's monitor with parec, and compares
# what arrived with the input, the output and the removed part frame for
# frame: single takes drained to their last frame, the A/B switch, a loop,
# and a take during which the window's thread is blocked three times for
# 500 ms. Needs pulseaudio, pactl/parec, xvfb-run and python3 with numpy.
#
#   bash tools/listening-check.sh [BUILD_DIR]     (KEEP=1: keep the files)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target listening_check -j2 >/dev/null
py=/usr/bin/python3
# Raised priority where allowed (root), else as is.
boost=""
if [ -n "${RT:-}" ] && chrt -r 5 true 2>/dev/null; then boost="chrt -r 5"; elif nice -n -10 true 2>/dev/null; then boost="nice -n -10"; fi
work=$(mktemp -d)
parec_pid=""
cleanup() {
  [ -n "$parec_pid" ] && kill "$parec_pid" 2>/dev/null && wait "$parec_pid" 2>/dev/null || true
  PULSE_SERVER="unix:$work/native" pactl exit 2>/dev/null || true
  if [ -n "${KEEP:-}" ]; then echo "files kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

# 16 s of stereo 44.1 kHz 16-bit: tones over noise, never a silent frame.
"$py" - "$work/in.wav" <<'PY'
import sys, wave
import numpy as np
rate, n = 44100, 16 * 44100
t = np.arange(n) / rate
rng = np.random.default_rng(5)
x = np.stack([6000 * np.sin(2 * np.pi * 220 * t) * (0.6 + 0.4 * np.sin(2 * np.pi * 0.3 * t)),
              4000 * np.sin(2 * np.pi * 330 * t + 1.0)], axis=1) + rng.normal(0, 600, (n, 2))
x = np.clip(np.round(x), -32768, 32767).astype("<i2")
x[x == 0] = 1
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate); w.writeframes(x.tobytes())
PY

export XDG_RUNTIME_DIR="$work" HOME="$work" PULSE_SERVER="unix:$work/native"
# The server and the recorder run before the other work of a busy machine,
# so that what is measured is the window's playback, not their own lag.
$boost pulseaudio -D --system=false --exit-idle-time=-1 -n --use-pid-file=false \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$work/native" \
  --load="module-null-sink sink_name=nul rate=44100 channels=2 format=s16le norewinds=1" 2>/dev/null
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink nul
# The window's last take unloads the sink while playing and loads it again.
export LISTENING_SINK_MODULE
LISTENING_SINK_MODULE=$(pactl list short modules | awk '$2 == "module-null-sink" {print $1; exit}')
# The recording ends with the takes: the last take removes the sink.
$boost parec --latency-msec=200 --device=nul.monitor --format=s16le --rate=44100 --channels=2 --raw >"$work/rec.raw" &
parec_pid=$!
sleep 0.5
$boost xvfb-run -a -s "-screen 0 1400x1000x24" "$build/src/gui/listening_check" "$work/in.wav" "$work/out.wav" "$work/plan.txt" \
  2>&1 | grep -E "device|played|did not" || true
kill "$parec_pid" 2>/dev/null || true
wait "$parec_pid" 2>/dev/null || true
parec_pid=""
"$py" tools/listening-check.py "$work/in.wav" "$work/out.wav" "$work/plan.txt" "$work/rec.raw"
