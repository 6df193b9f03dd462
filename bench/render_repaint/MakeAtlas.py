#!/usr/bin/env python3
# Writes SceneAtlas.png, the image of the repaint benchmark's scene (run from this folder): 16
# cells of 32 x 32 pixels, four by four, each in its own colour with a white 8 x 8 mark four
# pixels in from its top-left corner.
import struct
import zlib


def pixel(x, y):
    cx, cy = x % 32, y % 32
    if 4 <= cx < 12 and 4 <= cy < 12:
        return (255, 255, 255, 255)
    c = (y // 32) * 4 + x // 32
    rgb = c * 0x0F0A05 + 0x203040
    return (rgb >> 16 & 255, rgb >> 8 & 255, rgb & 255, 255)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(128)) for y in range(128))
header = struct.pack(">IIBBBBB", 128, 128, 8, 6, 0, 0, 0)
with open("SceneAtlas.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))
