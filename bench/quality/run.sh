#!/bin/sh
# Builds the C++ half of the quality benchmark, makes the noisy signals and
# the PyWavelets anchors in a temporary folder, runs the project's rules on
# them and writes the table to bench/QUALITY.md.
#   bench/quality/run.sh [build-dir]     (default: build)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-"$root/build"}
python=/usr/bin/python3

cmake --build "$build" -j2 --target quality_denoise
work=$(mktemp -d "${TMPDIR:-/tmp}/wb-quality.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
"$python" "$root/bench/quality/quality.py" anchors "$work"
"$build/bench/quality/quality_denoise" "$work"
"$python" "$root/bench/quality/quality.py" table "$work" "$root/bench/QUALITY.md"
echo "wrote $root/bench/QUALITY.md"
