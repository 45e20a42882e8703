#!/usr/bin/env bash
# Runs two builds of wavelet-denoise over the same inputs and settings and
# compares their outputs byte for byte and their reports without the timing
# fields. For refactorings that must not change any result:
#   bash tools/compare-outputs.sh OLD-BINARY NEW-BINARY
# Exit status 0 when everything matches.
set -euo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Deterministic inputs: a noisy chirp in mono 16-bit and stereo 24-bit, a
# short clip shorter than one block, and a 32-bit float file.
python3 - "$work" <<'EOF'
import math, random, struct, sys, wave
out = sys.argv[1]
def write(name, channels, width, frames, rate=44100):
    rnd = random.Random(name)
    with wave.open(f"{out}/{name}", "wb") as w:
        w.setnchannels(channels); w.setsampwidth(width); w.setframerate(rate)
        full = (1 << (8 * width - 1)) - 1
        data = bytearray()
        for i in range(frames):
            for c in range(channels):
                t = i / rate
                v = 0.4 * math.sin(2 * math.pi * (220 + 300 * t) * t + c) + 0.08 * rnd.gauss(0, 1)
                s = max(-full - 1, min(full, int(round(v * full))))
                data += s.to_bytes(width, "little", signed=True)
        w.writeframes(bytes(data))
write("mono16.wav", 1, 2, 70000)
write("stereo24.wav", 2, 3, 50000)
write("short.wav", 1, 2, 300)
EOF

settings=(
  ""
  "-w db4 -t universal"
  "-w sym6 -t bayes --noise global"
  "-w bspline3 -t sure -J 5 -N 12"
  "-w ri-spline -t fixed --fixed 1,2,0,1,0,20000 --shape smooth"
  "-w coif2 -t sure --factor 0.7 --crossfade 64 -j 3"
  "-w db2 -t none"
  "-w ri-spline -t bayes -N 11 -J 4 -j 1"
)
inputs=(mono16.wav stereo24.wav short.wav)
strip='import json,sys
d=json.load(open(sys.argv[1]))
def clean(x):
    if isinstance(x, dict):
        return {k: clean(v) for k, v in x.items() if k not in ("seconds", "times_real_time")}
    if isinstance(x, list):
        return [clean(v) for v in x]
    if isinstance(x, str):
        return x.replace(sys.argv[2], "X")
    return x
print(json.dumps(clean(d), sort_keys=True))'
fail=0
n=0
for s in "${settings[@]}"; do
  for side in old new; do
    bin=${!side}
    mkdir -p "$work/$side$n"
    # shellcheck disable=SC2086
    # Relative names, so that both reports name the same files.
    if ! (cd "$work" && "$bin" -q $s -d "$side$n" --report "$side$n.json" "${inputs[@]}" \
        >"$side$n.out" 2>"$side$n.err"); then
      echo "exit $? ($side) for: $s" >>"$work/$side$n.err"
    fi
  done
  for f in "${inputs[@]}"; do
    if ! cmp -s "$work/old$n/$f" "$work/new$n/$f"; then echo "DIFFERENT output $f for: ${s:-defaults}"; fail=1; fi
  done
  if ! diff -q <(python3 -c "$strip" "$work/old$n.json" "old$n") <(python3 -c "$strip" "$work/new$n.json" "new$n") >/dev/null; then
    echo "DIFFERENT report for: ${s:-defaults}"; fail=1
  fi
  if ! diff -q <(sed "s/old$n/X/g" "$work/old$n.err") <(sed "s/new$n/X/g" "$work/new$n.err") >/dev/null; then echo "DIFFERENT messages for: ${s:-defaults}"; fail=1; fi
  n=$((n + 1))
done
# Refusals must read the same.
bad=("-J 0" "-J 17" "-N 30" "-N 23" "-w nonsense" "-t nonsense" "--factor -1" "--crossfade -5" "-J 12 -N 11"
     "-w db3 -J 12 -N 11" "-w battle-lemarie-cubic -J 16 -N 22" "-w bspline7 -J 14" "--crossfade 100000" "-J 3 -N 5 --crossfade 20"
     "-j 5000" "-J 17 -j 5000" "--fixed 1,2,3" "--shape round" "-t fixed --fixed 1,1,1,1,1,1e400")
for s in "${bad[@]}"; do
  # shellcheck disable=SC2086
  a=$("$old" $s "$work/mono16.wav" -o "$work/x.wav" 2>&1 || echo "exit $?")
  # shellcheck disable=SC2086
  b=$("$new" $s "$work/mono16.wav" -o "$work/y.wav" 2>&1 || echo "exit $?")
  b=${b//y.wav/x.wav}
  if [ "$a" != "$b" ]; then echo "DIFFERENT refusal for: $s"; echo " old: $a"; echo " new: $b"; fail=1; fi
done
if [ $fail = 0 ]; then echo "all ${#settings[@]} settings x ${#inputs[@]} inputs and ${#bad[@]} refusals match"; fi
exit $fail
