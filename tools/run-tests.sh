#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the normal
# build (with the Qt window tests, offscreen), the Slurm recipe on a private
# one-node cluster, the fuzz targets for half a
# minute each, the non-GUI tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the threaded tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$jobs"
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs")

# The Slurm array recipe on a private one-node cluster (root only; bounded).
timeout 300 bash tools/slurm/test-local.sh build/src/cli/wavelet-denoise

# Each reader and the WAV writer under libFuzzer for a bounded time.
bash tools/run-fuzz.sh 30

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DWB_SANITIZE=ON -DWB_GUI=OFF -DWB_BENCH=OFF
cmake --build build-sanitize -j"$jobs"
(cd build-sanitize && ctest --output-on-failure -j"$jobs")

bash tools/run-tsan.sh build-tsan
