#!/bin/sh
# Real-noise benchmark: speech (alsa-utils, espeak-ng), music, clicks and a
# sweep in white, pink and brown noise and mains hum, through this build's
# wavelet-denoise (blind, with a noise profile, with --hum auto, with --rumble
# and --rumble --subbands), an older
# build if given (blind, with the profile, with --rumble and both),
# PyWavelets and a numpy STFT Wiener de-noiser; prints the SNR table
# (markdown) against the clean signals. With HELDOUT=1 the cases
# are the held-out set (other voices, texts, seed and noise generators).
#   bench/quality/run_real.sh [build-dir] [older wavelet-denoise]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$root/build"}
older=${2:-}
python=/usr/bin/python3
script="$root/bench/quality/real_noise.py"

cmake --build "$build" -j2 --target wavelet-denoise >&2
work=$(mktemp -d "${TMPDIR:-/tmp}/wb-real.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
if [ "${HELDOUT:-0}" = 1 ]; then "$python" "$script" heldout "$work"; else "$python" "$script" make "$work"; fi
"$python" "$script" peers "$work"
tool="$build/src/cli/wavelet-denoise"
if [ -n "$older" ]; then
    "$python" "$script" run "$work" older "$older"
    "$python" "$script" run "$work" older-profile "$older" --noise-profile '{profile}'
    "$python" "$script" run "$work" older-rumble "$older" --rumble
    "$python" "$script" run "$work" older-rumble-profile "$older" --rumble --noise-profile '{profile}'
fi
"$python" "$script" run "$work" new "$tool"
"$python" "$script" run "$work" new-profile "$tool" --noise-profile '{profile}'
"$python" "$script" run "$work" new-hum "$tool" --hum auto
"$python" "$script" run "$work" new-rumble "$tool" --rumble
"$python" "$script" run "$work" new-rumble-profile "$tool" --rumble --noise-profile '{profile}'
"$python" "$script" run "$work" new-rumble-subbands "$tool" --rumble --subbands
"$python" "$script" table "$work"
