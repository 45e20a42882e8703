#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs each for a bounded
# time, starting from its seed corpus. Exits non-zero on any finding.
#
#   tools/run-fuzz.sh [seconds per target, default 30]
#
# New inputs go to build-fuzz/corpus/<target>; the seeds in tests/ are only
# read. A finding is saved as build-fuzz/findings/<target>/crash-... etc.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1; then
  bash tools/install-deps.sh
fi

cmake -S . -B build-fuzz -DWB_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j"$jobs" --target fuzz

status=0
for target in fuzz_wav_load fuzz_wav_save fuzz_text_load fuzz_settings; do
  work="build-fuzz/corpus/$target"
  findings="build-fuzz/findings/$target"
  # The target's temporary folder goes here, so that none is left in /tmp
  # when a finding ends the run early.
  tmp="build-fuzz/tmp/$target"
  mkdir -p "$work" "$findings" "$tmp"
  echo "== $target: ${seconds} s"
  if ! TMPDIR="$PWD/$tmp" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
       "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -max_len=70000 -print_final_stats=1 -artifact_prefix="$findings/" \
       "$work" "tests/fuzz/corpus/$target"; then
    echo "== $target: finding, see $findings" >&2
    status=1
  fi
  rm -rf "$tmp"
done
# The recordings layer (libsndfile from memory; writes no files).
target=fuzz_audio_read
work="build-fuzz/corpus/$target"
findings="build-fuzz/findings/$target"
mkdir -p "$work" "$findings"
echo "== $target: ${seconds} s"
if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
     LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/$target.supp:print_suppressions=0" \
     "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
     -max_len=70000 -print_final_stats=1 -artifact_prefix="$findings/" \
     "$work" "tests/fuzz/corpus/$target"; then
  echo "== $target: finding, see $findings" >&2
  status=1
fi
exit $status
