#!/usr/bin/env bash
# The threaded tests under ThreadSanitizer: the core's workers, the
# recording window's worker and player, and the command-line program that
# drives the core's workers. Only their targets are built, optimised, so the
# pass stays short. Any report fails the run: the first one ends its process
# (exit 66), and every report is also written to a log of its own, so that
# one from a child program whose exit status a test does not look at is
# caught as well. Usage: run-tsan.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tsan}
jobs=$(nproc)

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 log_path=$logs/tsan"
# Kernels with many bits of address randomisation break the sanitizer's
# fixed memory layout; without randomisation it always fits.
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then no_aslr=(setarch "$(uname -m)" -R); fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWB_TSAN=ON
"${no_aslr[@]}" cmake --build "$build" -j"$jobs" --target test_denoise test_recording test_cli wavelet-denoise
status=0
(cd "$build" && "${no_aslr[@]}" ctest --output-on-failure -j"$jobs") || status=$?
if compgen -G "$logs/tsan*" >/dev/null; then
  cat "$logs"/tsan* >&2
  echo "ThreadSanitizer reported the races above" >&2
  status=1
fi
exit "$status"
