#!/usr/bin/env python3
"""Writes a seed of the font_file fuzz target: a font file, then a text in UTF-16LE, then the
size in tenths of a point less one as a little-endian 16-bit value (what the target reads from
the end of its input). Usage: FontSeed.py FONT OUT POINTS TEXT"""
import sys

font, out, points, text = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
with open(font, "rb") as f:
    data = f.read()
data += text.encode("utf-16-le") + (round(points * 10) - 1).to_bytes(2, "little")
with open(out, "wb") as f:
    f.write(data)
