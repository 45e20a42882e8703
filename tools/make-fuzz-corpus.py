#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into tests/fuzz/corpus/.

Small hand-made files: WAV files with the chunk layouts the reader meets and
cut short at every header field, text sample files and settings files. Each
target reads a few parameter bytes first (see the target's source)."""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fuzz", "corpus")


def wav(channels=1, rate=8000, bits=16, fmt_size=16, fact=False, lst=False, frames=16, trailing=b""):
    fmt = struct.pack("<HhiihhH", 1, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits, 0)
    fmt = (fmt + b"\0" * fmt_size)[:fmt_size]
    body = b"fmt " + struct.pack("<i", fmt_size) + fmt
    samples = b"".join(struct.pack("<h", (i * 977) % 65536 - 32768) for i in range(frames * channels))
    if fact:
        body += b"fact" + struct.pack("<ii", 4, frames)
    if lst:
        body += b"LIST" + struct.pack("<i", 10) + b"INFOabcdef"
    body += b"data" + struct.pack("<i", len(samples)) + samples + trailing
    return b"RIFF" + struct.pack("<i", len(body) + 4) + b"WAVE" + body


def wav_files():
    canonical = wav()
    files = {
        "canonical": canonical,
        "fmt18": wav(fmt_size=18),
        "fmt40": wav(fmt_size=40),
        "fact": wav(fact=True),
        "list": wav(lst=True),
        "stereo": wav(channels=2),
        "three_channels": wav(channels=3),
        "eight_bit": wav(bits=8),
        "trailing_chunk": wav(trailing=b"LIST\x02\0\0\0xy"),
        "no_data_chunk": canonical[:36] + b"junk" + canonical[40:],
    }
    # Cut short at each header field of the canonical header.
    for cut in (0, 4, 8, 12, 16, 20, 22, 24, 28, 32, 34, 36, 40, 44):
        files["cut_%02d" % cut] = canonical[:cut]
    return files


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    for name, data in wav_files().items():
        # fuzz_wav_load: count 2500 (2600 - 100), start time "0", right channel.
        write("fuzz_wav_load", name, struct.pack("<HBB", 2600, 0, 0) + data)
        # fuzz_wav_save: start 0, length 8, values 1.5 + 1000 i, saved as WAV.
        write("fuzz_wav_save", name, struct.pack("<iiddB", 0, 8, 1.5, 1000.0, 0) + data)
    write("fuzz_wav_load", "start_time", struct.pack("<HBB", 2600, 1, 1) + wav(channels=2, frames=32))
    write("fuzz_wav_save", "start_and_stretch", struct.pack("<iiddB", 3, 5, -40000.0, 9000.0, 0) + wav(frames=32))
    write("fuzz_wav_save", "as_text", struct.pack("<iiddB", 0, 4, 0.1, 0.5, 1) + wav(channels=2))

    texts = {
        "three_lines": b"1\n2\n3\n",
        "no_final_line_end": b"1\n2\n3",
        "two_columns": b"0.5,-0.25\n1,2\n3\n",
        "forms": b"  +.5e-3\r\n-7E+2\n1e40\n-inf\nNaN\n.5\n",
        "stops_at_text": b"1\n2\nabc\n4\n",
        "empty": b"",
        "long_first_line": b"1" * 300 + b",2\n3\n",
    }
    for name, data in texts.items():
        write("fuzz_text_load", name, struct.pack("<HB", 2600, 0) + data)

    defaults = (b"[MISC]\r\nKOSUU=2500\r\nBAIRITU=0.05\r\nOFFSET=-50\r\nLEVEL=7\r\n2NLEGNTH=11\r\n"
                b"THESHOLD1=0.1\r\nTHESHOLD2=0.1\r\nTHESHOLD3=0.1\r\nTHESHOLD4=1.1\r\nTHESHOLD5=1.1\r\n"
                b"KIZYUNCHI=32768\r\nSTARTTIME=0\r\nOVERLAP=128\r\nTHESHOLD4_ON=1\r\nTHESHOLD5_ON=1\r\nMODE=1\r\n")
    inis = {
        "defaults": defaults,
        "mode2": b"[misc]\nmode = 2\nTHESHOLD4_ON=2\n",
        "bad_values": b"[MISC]\nKOSUU=abc\nBAIRITU=\nLEVEL=7.5\nMODE=3\nKIZYUNCHI=nan\n",
        "extremes": (b"[MISC]\nKOSUU=2147483647\nOFFSET=-2147483648\nBAIRITU=1e-320\n"
                     b"THESHOLD1=1.7976931348623157e308\nTHESHOLD2=-1.79769313486231E308\nKIZYUNCHI=-0\n"
                     b"STARTTIME=4.9e-324\n"),
        "other_sections": b"; comment\n[OTHER]\nKOSUU=5\n[MISC]\n\nKOSUU=\"12\"\n[MISC]\nKOSUU=13\n",
        "no_line_end": b"[MISC]\nOVERLAP=64",
    }
    for name, data in inis.items():
        write("fuzz_settings", name, data)


if __name__ == "__main__":
    main()
