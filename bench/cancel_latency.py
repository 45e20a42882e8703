#!/usr/bin/python3
"""How soon wavelet-denoise ends after SIGTERM or SIGINT.

Runs the tool on a long 16-bit stereo WAV (2^23 frames by default) with the
largest blocks, signals it at several moments of the run, and prints the
time from the signal to the process's exit (wall clock, and the CPU time the
process spent after the signal, which a loaded machine does not inflate),
its exit code, and whether any file was left in the output folder. Peer: the
same run left to finish.

usage: bench/cancel_latency.py [--tool PATH] [--frames N] [--args "..."]
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np


def make_input(path, frames):
    rng = np.random.default_rng(7)
    t = np.arange(frames)
    tone = 8000.0 * np.sin(2 * np.pi * 440.0 * t / 44100.0)
    left = tone + rng.normal(0, 1500.0, frames)
    right = 0.5 * tone + rng.normal(0, 1500.0, frames)
    pcm = np.clip(np.stack([left, right], axis=1), -32768, 32767).astype('<i2')
    with wave.open(path, 'wb') as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(pcm.tobytes())


def run_once(cmd, out_dir, delay, sig):
    for name in os.listdir(out_dir):
        os.unlink(os.path.join(out_dir, name))
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    begun = time.monotonic()
    if delay is None:
        code = proc.wait()
        return time.monotonic() - begun, code, sorted(os.listdir(out_dir))
    time.sleep(delay)
    try:
        with open(f'/proc/{proc.pid}/stat') as f:
            fields = f.read().rsplit(')', 1)[1].split()
        before = (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')
    except (OSError, IndexError, ValueError):
        before = None
    sent = time.monotonic()
    # os.kill, not Popen.send_signal, which would reap a finished run and
    # leave nothing for wait4.
    os.kill(proc.pid, sig)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - sent
    proc.returncode = os.waitstatus_to_exitcode(status)
    cpu = usage.ru_utime + usage.ru_stime - before if before is not None else float('nan')
    return (wall, cpu), proc.returncode, sorted(os.listdir(out_dir))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument('--tool', default=os.path.join(here, '..', 'build', 'src', 'cli', 'wavelet-denoise'))
    ap.add_argument('--frames', type=int, default=1 << 23)
    ap.add_argument('--args', default='-N 22 -t fixed -j 1')
    ap.add_argument('--repeat', type=int, default=2)
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, 'long.wav')
        out = os.path.join(tmp, 'out')
        os.mkdir(out)
        make_input(src, a.frames)
        for wavelet in ('ri-spline', 'db3'):
            cmd = [a.tool, '-w', wavelet] + a.args.split() + ['-d', out, src]
            full, code, _ = run_once(cmd, out, None, None)
            print(f'{wavelet}: whole run {full:.2f} s (exit {code})')
            worst, worst_cpu = 0.0, 0.0
            for delay in np.linspace(0.05, max(0.1, full * 0.8), 8):
                for sig in (signal.SIGTERM, signal.SIGINT):
                    for _ in range(a.repeat):
                        (wall, cpu), code, left = run_once(cmd, out, float(delay), sig)
                        if code == 130:
                            worst, worst_cpu = max(worst, wall), max(worst_cpu, cpu)
                        print(f'  {signal.Signals(sig).name} at {delay:5.2f} s: exit {code} after '
                              f'{1000 * wall:6.1f} ms ({1000 * cpu:5.0f} ms CPU), left {left or "nothing"}')
            print(f'{wavelet}: worst latency {1000 * worst:.1f} ms, {1000 * worst_cpu:.0f} ms CPU after the signal')
    return 0


if __name__ == '__main__':
    sys.exit(main())
