#!/bin/bash
# Runs the Slurm recipe for real on this machine: munge, slurmctld and
# slurmd on 127.0.0.1 with a private configuration (no cgroups), ports,
# state, spool and munge key; an array job over a list with one damaged
# input, one requeued task, the re-run of the failed task and the merge.
# Checks that the outputs equal one plain run, that the merged reports
# cover the list, and that the failed task shows in sacct. Stops
# everything it started. Needs root (the daemons); installs its Debian
# packages when missing.
#
#   tools/slurm/test-local.sh PATH/TO/wavelet-denoise
set -euo pipefail
program=$(realpath "${1:?usage: test-local.sh PATH/TO/wavelet-denoise}")
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" -ne 0 ]; then
    echo "test-local.sh: skipped, needs root to start the Slurm daemons" >&2
    exit 0
fi
missing=()
for p in slurmctld slurmd slurm-client munge; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

work=$(mktemp -d /tmp/wb-slurm.XXXXXX)
chmod 755 "$work"
pids=()
stop() {
    local status=$?
    if [ "$status" -ne 0 ]; then
        squeue -a -o '%i %T %r' 2>&1 | tail -n 20 || true
    fi
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null || true
    done
    if [ "$status" -ne 0 ]; then
        for log in "$work"/slurmctld.log "$work"/slurmd.log "$work"/out/logs/*.log; do
            [ -f "$log" ] && { echo "--- $log"; grep -v "state file\|NOTE: Trying\|pmix" "$log" | tail -n 15; }
        done
    fi
    rm -rf "$work"
    exit "$status"
}
trap stop EXIT
trap "exit 143" TERM INT HUP
fail() { echo "test-local.sh: FAILED: $*" >&2; exit 1; }

# Free ports of our own, well away from Slurm's defaults.
port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
ctld_port=$(port)
slurmd_port=$(port)
while [ "$slurmd_port" = "$ctld_port" ]; do slurmd_port=$(port); done

# munge with a private key and socket.
mkdir -p "$work/munge"
chmod 700 "$work/munge"
dd if=/dev/urandom of="$work/munge/key" bs=1024 count=1 status=none
chmod 400 "$work/munge/key"
munged --force --key-file="$work/munge/key" --socket="$work/munge/socket" \
    --pid-file="$work/munge/pid" --log-file="$work/munge/log" --seed-file="$work/munge/seed"
for _ in $(seq 50); do [ -s "$work/munge/pid" ] && break; sleep 0.1; done
pids+=("$(cat "$work/munge/pid")")

mkdir -p "$work/state" "$work/spool"
cat > "$work/slurm.conf" <<CONF
ClusterName=wbtest
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
# A requeued job waits for the credentials of its first run to expire
# (cred_expire + 1 s); 120 s by default.
AuthInfo=socket=$work/munge/socket,cred_expire=5
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
MpiDefault=none
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
JobCompType=jobcomp/filetxt
JobCompLoc=$work/jobcomp.txt
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
ReturnToService=2
MinJobAge=600
SchedulerParameters=sched_interval=1
NodeName=localhost NodeAddr=127.0.0.1 CPUs=2 RealMemory=2000 State=UNKNOWN
PartitionName=test Nodes=localhost Default=YES MaxTime=10 State=UP
CONF
export SLURM_CONF=$work/slurm.conf
slurmctld -D -i -f "$SLURM_CONF" >/dev/null 2>&1 &
pids+=($!)
slurmd -D -N localhost -f "$SLURM_CONF" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    sinfo -h -o '%T' 2>/dev/null | grep -Eq '^(idle|mixed|allocated)' && break
    sleep 0.2
done
sinfo -h -o '%T' | grep -Eq '^idle' || fail "the node did not come up"

# Inputs: short noisy recordings, one of them damaged.
mkdir -p "$work/in/sub" "$work/out/logs" "$work/single"
python3 - "$work/in" <<'PY'
import math, random, struct, sys
folder = sys.argv[1]
def wav(path, frames, seed, channels):
    random.seed(seed)
    samples = []
    for i in range(frames):
        for c in range(channels):
            v = 6000 * math.sin(2 * math.pi * (220 + 110 * c) * i / 44100) + random.gauss(0, 400)
            samples.append(max(-32768, min(32767, int(round(v)))))
    data = struct.pack("<%dh" % len(samples), *samples)
    head = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, channels, 44100, 44100 * 2 * channels, 2 * channels, 16) + b"data" + struct.pack("<I", len(data))
    open(path, "wb").write(head + data)
for i in range(9):
    wav("%s/%s%d.wav" % (folder, "sub/" if i % 3 == 0 else "", i), 20000 + 3000 * i, i, 1 + i % 2)
open(folder + "/broken.wav", "wb").write(b"RIFF\x10\x00\x00\x00WAVEjunk and nothing else")
PY
"$here/make-list.sh" "$work/in" > "$work/list"
[ "$(wc -l < "$work/list")" -eq 10 ] || fail "the list does not hold the 10 inputs"
shards=4
options="-q -w db3 -J 5"

# One plain run: the reference.
"$program" $options --inputs-from "$work/list" -d "$work/single" 2>/dev/null && fail "the damaged input did not fail" || true

# The array: four tasks, one holding the damaged input. The first attempt
# of another task stops before its work until it is requeued, as a task
# pre-empted or lost with its node would.
broken_position=$(grep -n 'broken.wav' "$work/list" | cut -d: -f1)
failed_task=$(( (broken_position - 1) % shards ))
requeued=$(( (failed_task + 1) % shards ))
cat > "$work/program" <<WRAP
#!/bin/bash
if [ "\$SLURM_ARRAY_TASK_ID" = $requeued ] && [ "\${SLURM_RESTART_COUNT:-0}" = 0 ]; then
    touch "$work/requeue-me"
    sleep 120
fi
exec "$program" "\$@"
WRAP
chmod +x "$work/program"
export WAVELET_DENOISE=$work/program WD_OPTIONS=$options
job=$("$here/submit.sh" "$work/list" "$work/out" "$shards" --time=5)
job=${job%%;*}
scontrol show job "$job" | grep -q "MinMemoryNode=96M" || fail "submit.sh did not size the memory (96 MB expected)"
scontrol show job "$job" | grep -q "NumCPUs=2" || fail "submit.sh did not take the node's 2 CPUs"
wait_for() {
    for _ in $(seq 150); do
        [ -z "$(squeue -h -j "$1" 2>/dev/null)" ] && return 0
        sleep 0.2
    done
    fail "job $1 did not end"
}
for _ in $(seq 150); do [ -e "$work/requeue-me" ] && break; sleep 0.2; done
[ -e "$work/requeue-me" ] || fail "task $requeued did not start"
scontrol requeue "${job}_${requeued}"
wait_for "$job"

# The failed task as Slurm saw it: sacct reads the job-completion log,
# which names array tasks by their own job ids.
task_id=$(grep "ArrayJobId=$job ArrayTaskId=$failed_task " "$work/jobcomp.txt" | sed 's/^JobId=\([0-9]*\) .*/\1/')
[ -n "$task_id" ] || fail "task $failed_task is not in the job-completion log"
sacct -c -n -o JobID,State > "$work/sacct.txt" 2>/dev/null
grep -Eq "^ *$task_id +FAILED" "$work/sacct.txt" ||
    { cat "$work/sacct.txt" >&2; fail "sacct does not show task $failed_task (job $task_id) as failed"; }
"$program" merge-reports -q --inputs-from "$work/list" "$work/out"/reports/*.jsonl > "$work/merge1.txt" &&
    fail "merge-reports passed with a failed input"
grep -q "^failed: .*broken.wav" "$work/merge1.txt" || fail "merge-reports did not name the failed input"

# The requeued task's second attempt did its work.
[ -e "$work/out/reports/report-${job}_${requeued}-0.jsonl" ] && fail "the stopped attempt wrote a report"
grep -q '"result":"ok"' "$work/out/reports/report-${job}_${requeued}-1.jsonl" ||
    fail "the requeued task left no report"

# The damaged input mended, the failed task re-run alone.
cp "$work/in/1.wav" "$work/in/broken.wav"
cp "$work/in/1.wav" "$work/broken.wav.copy"
rerun=$(sbatch --parsable --array="$failed_task" --cpus-per-task=1 --mem=100M --time=5 \
    --output="$work/out/logs/wavelet-denoise-%A_%a.log" "$here/denoise-array.sbatch" "$work/list" "$work/out" "$shards")
rerun=${rerun%%;*}
wait_for "$rerun"
"$program" merge-reports --inputs-from "$work/list" "$work/out"/reports/*.jsonl > "$work/merge2.txt" ||
    { cat "$work/merge2.txt" >&2; fail "merge-reports after the re-run"; }
grep -q "inputs 10, done 10, failed 0, missing 0, duplicated 0" "$work/merge2.txt" || fail "coverage"

# Outputs equal to one plain run.
"$program" $options -o "$work/single/broken.wav" "$work/broken.wav.copy"
for f in "$work/single"/*.wav; do
    cmp -s "$f" "$work/out/$(basename "$f")" || fail "$(basename "$f") differs from the plain run"
done
[ "$(ls "$work/out" | grep -c '\.wav$')" -eq 10 ] || fail "not 10 outputs"
grep -q "attempt 1" "$work/out/logs/wavelet-denoise-${job}_${requeued}.log" || fail "the log was not appended to"
echo "test-local.sh: the Slurm array, requeue, re-run and merge passed"
