#!/usr/bin/env python3
# Writes the control panel's cursors and icon (run from this folder):
# - DropMove.png, DropCopy.png: 32 x 32 drag cursors, a black arrow with a white rim (its tip,
#   the hot spot, at 1,1) over a dotted page, the copy cursor with a plus box beside the page;
# - AppIcon.png: the 32 x 32 program icon, a dark rounded tile holding three level bars.
import struct
import zlib

CLEAR = (0, 0, 0, 0)
BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)


def canvas():
    return [[CLEAR] * 32 for _ in range(32)]


def arrow(image):
    # A left-pointing arrow: rows widen by one pixel down to row 12, then the tail.
    for y in range(1, 17):
        width = y if y <= 12 else 0
        for x in range(1, 1 + width):
            image[y][x] = BLACK
    for y in range(12, 20):
        for x in range(4 + (y - 12) // 2, 7 + (y - 12) // 2):
            image[y][x] = BLACK
    # The white rim: every clear pixel next to black.
    black = {(x, y) for y in range(32) for x in range(32) if image[y][x] == BLACK}
    for x, y in black:
        for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1)):
            nx, ny = x + dx, y + dy
            if 0 <= nx < 32 and 0 <= ny < 32 and (nx, ny) not in black:
                image[ny][nx] = WHITE


def dotted_box(image, left, top, right, bottom):
    for x in range(left, right + 1):
        for y in (top, bottom):
            image[y][x] = BLACK if (x + y) % 2 == 0 else WHITE
    for y in range(top, bottom + 1):
        for x in (left, right):
            image[y][x] = BLACK if (x + y) % 2 == 0 else WHITE


def plus_box(image, left, top):
    for y in range(top, top + 9):
        for x in range(left, left + 9):
            edge = x in (left, left + 8) or y in (top, top + 8)
            image[y][x] = BLACK if edge else WHITE
    for i in range(2, 7):
        image[top + 4][left + i] = BLACK
        image[top + i][left + 4] = BLACK


def icon():
    image = canvas()
    for y in range(32):
        for x in range(32):
            # A tile with corners cut round at radius 5.
            cx = min(x, 31 - x)
            cy = min(y, 31 - y)
            if cx < 5 and cy < 5 and (5 - cx) ** 2 + (5 - cy) ** 2 > 26:
                continue
            image[y][x] = (0x22, 0x2A, 0x35, 255)
    for bar, (left, height) in enumerate(((7, 12), (14, 20), (21, 8))):
        colour = ((0x3C, 0xC8, 0x8C, 255), (0xF0, 0xB4, 0x28, 255), (0x3C, 0xC8, 0x8C, 255))[bar]
        for y in range(26 - height, 26):
            for x in range(left, left + 4):
                image[y][x] = colour
    return image


def write(name, image):
    def chunk(kind, data):
        crc = struct.pack(">I", zlib.crc32(kind + data))
        return struct.pack(">I", len(data)) + kind + data + crc

    rows = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in image)
    header = struct.pack(">IIBBBBB", 32, 32, 8, 6, 0, 0, 0)
    with open(name, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


move = canvas()
dotted_box(move, 12, 18, 24, 28)
arrow(move)
write("DropMove.png", move)

copy = canvas()
dotted_box(copy, 12, 18, 24, 28)
plus_box(copy, 21, 21)
arrow(copy)
write("DropCopy.png", copy)

write("AppIcon.png", icon())
