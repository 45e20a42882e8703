#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs each for a bounded
# time, starting from its seed corpus. Exits non-zero on any finding.
#
#   tools/run-fuzz.sh [seconds per target, default 30] [target...]
#
# With target names (fuzz_settings, say) only those run.
# Each target runs in libFuzzer's fork mode with one worker per core
# (at most 2), on inputs of a fixed size limit (-len_control=0): WAV and
# text files up to 70000 bytes, so that real headers with data are reached,
# settings files up to 512 bytes. "tools/run-fuzz.sh 600" is the long run.
# The settings and recordings targets run as one plain fuzzing process per
# core sharing a corpus (-jobs): in a short run, fork mode spends much of
# its time restarting jobs and replaying the corpus (measured: fewer
# executions than a single process on these two).
#
# New inputs go to build-fuzz/corpus/<target>; the seeds in tests/ are only
# read. A finding is saved as build-fuzz/findings/<target>/crash-... etc.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift $(( $# > 0 ? 1 : 0 ))
only=" $* "
wanted() { [ "$only" = "  " ] || [[ "$only" == *" $1 "* ]]; }
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1; then
  bash tools/install-deps.sh
fi

cmake -S . -B build-fuzz -DWB_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j"$jobs" --target fuzz

status=0
root="$PWD"

# Runs $1 as $jobs fuzzing processes sharing build-fuzz/corpus/$1 (further
# arguments go to libFuzzer), then prints each process's final figures and
# the total. libFuzzer writes the processes' output to fuzz-<n>.log in the
# folder it runs in: build-fuzz/logs/$1.
run_parallel() {
  local target=$1; shift
  wanted "$target" || return 0
  local work="$root/build-fuzz/corpus/$target" findings="$root/build-fuzz/findings/$target"
  local logs="$root/build-fuzz/logs/$target"
  rm -rf "$logs"
  mkdir -p "$work" "$findings" "$logs"
  echo "== $target: ${seconds} s, $jobs processes"
  local rc=0
  (cd "$logs" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
     "$root/build-fuzz/tests/fuzz/$target" -jobs="$jobs" -workers="$jobs" -max_total_time="$seconds" \
     -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" "$@" \
     "$work" "$root/tests/fuzz/corpus/$target" >/dev/null 2>&1) || rc=1
  grep -h "DONE" "$logs"/fuzz-*.log || true
  awk '/stat::number_of_executed_units/ { n += $2 } /stat::average_exec_per_sec/ { r += $2 }
       END { printf "== total: %d executions, %d per second\n", n, r }' "$logs"/fuzz-*.log || true
  if [ "$rc" -ne 0 ]; then
    tail -n 60 "$logs"/fuzz-*.log >&2
    echo "== $target: finding, see $findings" >&2
    status=1
  fi
}

for target in fuzz_wav_load fuzz_wav_save fuzz_text_load; do
  wanted "$target" || continue
  work="build-fuzz/corpus/$target"
  findings="build-fuzz/findings/$target"
  # The target's temporary folder goes here, so that none is left in /tmp
  # when a finding ends the run early.
  tmp="build-fuzz/tmp/$target"
  mkdir -p "$work" "$findings" "$tmp"
  max_len=70000
  echo "== $target: ${seconds} s"
  if ! TMPDIR="$PWD/$tmp" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
       "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -max_len="$max_len" -len_control=0 -fork="$jobs" -print_final_stats=1 -artifact_prefix="$findings/" \
       "$work" "tests/fuzz/corpus/$target"; then
    echo "== $target: finding, see $findings" >&2
    status=1
  fi
  rm -rf "$tmp"
done
# The settings text (in memory; writes no files), with a dictionary of its
# tokens in place of comparison tracing.
run_parallel fuzz_settings -max_len=512 -len_control=0 -dict="$root/tests/fuzz/fuzz_settings.dict"
# The recordings layer (libsndfile from memory; writes no files). The
# decoders behind libsndfile write notes on damaged streams to stderr:
# -close_fd_mask=2 keeps them out of the logs (libFuzzer's own output and
# the sanitizers' reports still go to the log).
LSAN_OPTIONS="suppressions=$root/tests/fuzz/fuzz_audio_read.supp:print_suppressions=0" \
  run_parallel fuzz_audio_read -max_len=70000 -close_fd_mask=2
exit $status
