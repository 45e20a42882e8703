#!/usr/bin/python3
"""Compares what reached an audio sink (raw s16le stereo, as parec records
a null sink's monitor) with what the recording window's takes should have
played (the plan written by listening_check): every frame heard is traced
back to its place in the input, the output or the removed part, so that a
lost, doubled or foreign frame shows, and where an A/B switch happened.

    listening-check.py IN.wav OUT.wav PLAN.txt RECORDED.raw
"""
import sys
import wave

import numpy as np


def read_wav(path):
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2, path + ": not 16-bit"
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
        return data.reshape(-1, w.getnchannels()).astype(np.int64), w.getframerate()


def keys(x):
    """Two consecutive stereo frames as one 64-bit number (for each frame)."""
    u = ((x[:, 0] & 0xFFFF) << 16 | (x[:, 1] & 0xFFFF)).astype(np.uint64)
    return u[:-1] << np.uint64(32) | u[1:]


def segments(rec, min_gap):
    """Stretches of sound separated by at least min_gap silent frames."""
    loud = np.flatnonzero(np.any(rec != 0, axis=1))
    if loud.size == 0:
        return []
    cut = np.flatnonzero(np.diff(loud) > min_gap)
    starts = np.concatenate(([loud[0]], loud[cut + 1]))
    ends = np.concatenate((loud[cut], [loud[-1]])) + 1
    return list(zip(starts, ends))


def main():
    inp, rate = read_wav(sys.argv[1])
    out, _ = read_wav(sys.argv[2])
    rec = np.frombuffer(open(sys.argv[4], "rb").read(), dtype="<i2").astype(np.int64)
    rec = rec[: len(rec) // 2 * 2].reshape(-1, 2)
    removed = np.clip(inp - out, -32768, 32767)
    names = ["input", "output", "removed"]
    signals = [inp, out, removed]
    # Where each two-frame pattern of each signal lies.
    where = []
    for s in signals:
        k = keys(s)
        order = np.argsort(k, kind="stable")
        where.append((k[order], order))

    def trace(seg):
        """Per heard frame: (signal, position) or (-1, -1) when foreign."""
        k = keys(seg)
        sig = np.full(len(k), -1)
        pos = np.full(len(k), -1)
        for i, (sk, order) in enumerate(where):
            j = np.searchsorted(sk, k)
            j = np.minimum(j, len(sk) - 1)
            hit = (sk[j] == k) & (sig < 0)
            sig[hit] = i
            pos[hit] = order[j[hit]]
        return sig, pos

    plan = [line.split() for line in open(sys.argv[3]) if line.strip()]
    segs = segments(rec, rate // 4)
    print(f"recorded {len(rec)} frames ({len(rec) / rate:.2f} s): {len(segs)} takes heard, {len(plan)} played")
    failures = 0
    for k, take in enumerate(plan):
        name, listen, b, e = take[0], take[1], int(take[2]), int(take[3])
        loop = len(take) > 4
        if k >= len(segs):
            print(f"{name}: not heard")
            failures += 1
            continue
        s0, s1 = segs[k]
        heard = rec[s0:s1]
        sig, pos = trace(heard)
        # A frame whose pair spans a switch or a loop's return is not found
        # as a pair; it is the old signal's next frame when it equals it.
        for j in np.flatnonzero(pos < 0):
            if j == 0 or pos[j - 1] < 0:
                continue
            p = pos[j - 1] + 1
            if loop and p == e:
                p = b
            if p < len(signals[sig[j - 1]]) and np.array_equal(heard[j], signals[sig[j - 1]][p]):
                sig[j], pos[j] = sig[j - 1], p
        # The expected position of each frame follows the one before (a
        # loop goes back to its start); a break is a lost or foreign frame.
        nxt = pos[:-1] + 1
        if loop:
            nxt = np.where(nxt == e, b, nxt)
        breaks = np.flatnonzero((pos[1:] != nxt) | (pos[1:] < 0) | (pos[:-1] < 0))
        foreign = int(np.sum(sig < 0))
        switches = np.flatnonzero((sig[1:] != sig[:-1]) & (sig[1:] >= 0) & (sig[:-1] >= 0) & (pos[1:] == nxt))
        first, last = pos[0], pos[-1] + 1  # the last frame: its pair ends one later
        want = names.index(listen)
        ok = len(breaks) == 0 and first == b
        what = []
        if name == "ab":
            seq = [names[sig[0]]] + [names[sig[i + 1]] for i in switches]
            what.append("heard " + " > ".join(seq) + " switched at " +
                        ", ".join(f"{(pos[i + 1] - b) / rate:.3f} s" for i in switches))
            ok = ok and seq == ["input", "output", "input"] and last == e - 1
        elif not loop:
            ok = ok and len(switches) == 0 and sig[0] == want and last == e - 1
        else:
            rounds = (len(heard)) / (e - b)
            what.append(f"{rounds:.2f} rounds")
            ok = ok and len(switches) == 0 and rounds >= 3
        if not loop:
            # The heard end: the frame after the last pair is the last of the take.
            end_ok = last == e - 1 and np.array_equal(heard[-1], signals[sig[-1]][e - 1])
            what.append("to the last frame" if end_ok else f"ends at {(last + 1 - b) / rate:.3f} s of {(e - b) / rate:.3f}")
            ok = ok and end_ok
        if breaks.size:
            lost = int(np.sum(np.clip(pos[breaks + 1] - nxt[breaks], 0, None)[pos[breaks + 1] >= 0]))
            what.append(f"{len(breaks)} breaks, first at {(pos[breaks[0]] - b) / rate:.3f} s, "
                        f"{foreign} foreign frames, about {lost} frames skipped")
        print(f"{name} ({listen} {b / rate:.3f}-{e / rate:.3f} s, {len(heard)} frames heard): "
              + ("every frame exact, in order" if ok else "NOT exact") + "; " + "; ".join(what))
        failures += not ok
    print("all takes exact" if failures == 0 else f"{failures} take(s) failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
