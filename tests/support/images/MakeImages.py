#!/usr/bin/env python3
# Writes the small PNGs of the rendering tests (run from this folder). Every pixel is chosen so
# that a test can tell where it came from.
import struct
import zlib


def png(name, width, height, pixel, alpha):
    rows = b""
    for y in range(height):
        rows += b"\0" + b"".join(bytes(pixel(x, y)[: 4 if alpha else 3]) for x in range(width))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
    data += chunk(b"IEND", b"")
    with open(name, "wb") as f:
        f.write(data)
    return data


# Opaque, no alpha channel: red rises with x, green with y.
logo = png("Logo.png", 16, 12, lambda x, y: (x * 16, y * 20, 128, 255), False)
# Half-transparent, one colour.
png("HalfTransparent.png", 8, 8, lambda x, y: (200, 100, 50, 128), True)


# Four 10 x 10 quadrants (red, green, blue, yellow), each with a white top-left pixel.
def atlas(x, y):
    if x % 10 == 0 and y % 10 == 0:
        return (255, 255, 255, 255)
    return [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 0, 255)][
        (y // 10) * 2 + x // 10]


png("Atlas.png", 20, 20, atlas, True)
# A 10 x 10 tile whose every pixel differs: red 25 x column, green 25 x row.
png("Tile.png", 10, 10, lambda x, y: (x * 25, y * 25, 90, 255), True)

# Damaged inputs: empty, cut inside the image data, and with image data overwritten.
open("Empty.png", "wb").close()
with open("Truncated.png", "wb") as f:
    f.write(logo[:60])
corrupt = bytearray(logo)
for i in range(45, 70):
    corrupt[i] ^= 0x5A
with open("Corrupt.png", "wb") as f:
    f.write(bytes(corrupt))
