#!/usr/bin/env python3
# Draws Tavrin.png, the one image the skin cuts its image parts from (run from this folder).
# Shapes are signed distance functions, so every edge is anti-aliased by its pixel coverage.
# The rectangles of the parts are listed in PARTS; Skins.xml names the same rectangles.
import math
import struct
import zlib

WIDTH, HEIGHT = 400, 192

# name: (x, y, width, height)
PARTS = {
    "Background": (0, 0, 295, 185),
    "ProductPicture": (300, 0, 72, 44),
    "Minus": (300, 48, 16, 16),  # normal, hover, pressed side by side
    "Plus": (300, 64, 16, 16),
    "Thumb": (348, 48, 10, 16),  # normal, hover, pressed side by side
    "Track": (300, 80, 8, 8),  # tiles across the slider
    "InfoIcon": (300, 96, 16, 16),
    "WarningIcon": (316, 96, 16, 16),
    "MismatchIcon": (332, 96, 16, 16),
    "Selected": (348, 96, 4, 4),  # tiles under a selected or hovered list row
    "MenuEdge": (356, 96, 1, 1),  # tiles along the popup menu's four edges
    "MenuCorner": (360, 96, 1, 1),
    # A combo box: left cap, centre (tiles across), right cap with the arrow; closed, then hot.
    "ComboClosed": (300, 116, 4, 20),  # l at x, c at x + 4, r (13 wide) at x + 8
    "ComboHot": (324, 116, 4, 20),
}

pixels = [[(0.0, 0.0, 0.0, 0.0) for _ in range(WIDTH)] for _ in range(HEIGHT)]


def rgb(hex_colour, alpha=1.0):
    return ((hex_colour >> 16 & 255) / 255, (hex_colour >> 8 & 255) / 255, (hex_colour & 255) / 255,
            alpha)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(4))


def blend(x, y, colour, coverage):
    """Source-over of a straight-alpha colour with the coverage."""
    if coverage <= 0 or not (0 <= x < WIDTH and 0 <= y < HEIGHT):
        return
    r, g, b, a = colour
    a *= min(coverage, 1.0)
    dr, dg, db, da = pixels[y][x]
    out = a + da * (1 - a)
    if out == 0:
        return
    pixels[y][x] = ((r * a + dr * da * (1 - a)) / out, (g * a + dg * da * (1 - a)) / out,
                    (b * a + db * da * (1 - a)) / out, out)


def fill(box, sdf, paint):
    """Paints every pixel of the box (x, y, w, h) that the shape sdf(px, py) covers; paint gives
    the colour at a pixel centre (relative to the box)."""
    x0, y0, w, h = box
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            px, py = x + 0.5 - x0, y + 0.5 - y0
            blend(x, y, paint(px, py), 0.5 - sdf(px, py))


def rounded_rect(x, y, w, h, r):
    def sdf(px, py):
        qx = abs(px - (x + w / 2)) - (w / 2 - r)
        qy = abs(py - (y + h / 2)) - (h / 2 - r)
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    return sdf


def circle(cx, cy, r):
    return lambda px, py: math.hypot(px - cx, py - cy) - r


def ring(cx, cy, r, width):
    return lambda px, py: abs(math.hypot(px - cx, py - cy) - r) - width / 2


def segment(ax, ay, bx, by, width):
    def sdf(px, py):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(px - ax - t * dx, py - ay - t * dy) - width / 2
    return sdf


def triangle(ax, ay, bx, by, cx, cy):
    points = [(ax, ay), (bx, by), (cx, cy)]

    def sdf(px, py):
        inside = True
        distance = 1e9
        for i in range(3):
            (x1, y1), (x2, y2) = points[i], points[(i + 1) % 3]
            distance = min(distance, segment(x1, y1, x2, y2, 0)(px, py))
            if (x2 - x1) * (py - y1) - (y2 - y1) * (px - x1) < 0:
                inside = False
        return -distance if inside else distance
    return sdf


def solid(colour):
    return lambda px, py: colour


def vertical(top, bottom, height):
    return lambda px, py: mix(top, bottom, max(0.0, min(1.0, py / height)))


# The window's background, light so that the skin's black text reads everywhere: a header band,
# the body, the properties card and the footer.
bx, by, bw, bh = PARTS["Background"]
fill((bx, by, bw, bh), lambda px, py: -1, vertical(rgb(0xF4F5F7), rgb(0xE9EBEE), bh))
fill((bx, by, bw, 58), lambda px, py: -1, vertical(rgb(0xFFFFFF), rgb(0xEEF2F6), 58))
fill((bx, by + 57, bw, 1), lambda px, py: -1, solid(rgb(0xB4B4B4)))
card = rounded_rect(5.5, 3.5, bw - 11, 97, 5)
fill((bx, by + 58, bw, 104), card, vertical(rgb(0xFFFFFF), rgb(0xF7F8FA), 104))
fill((bx, by + 58, bw, 104), lambda px, py: abs(card(px, py)) - 0.5, solid(rgb(0xC4C9CF)))
fill((bx, by + 163, bw, 22), lambda px, py: -1, solid(rgb(0xE2E5E9)))
fill((bx, by + 163, bw, 1), lambda px, py: -1, solid(rgb(0xD3D3D3)))

# The device: a dark box with a front panel, two knobs, a row of meters and the power light.
px0, py0, pw, ph = PARTS["ProductPicture"]
fill((px0, py0, pw, ph), rounded_rect(1, 4, pw - 2, ph - 8, 5), vertical(rgb(0x4A525C), rgb(0x24282E), ph))
fill((px0, py0, pw, ph), rounded_rect(4, 7, pw - 8, ph - 14, 3), vertical(rgb(0x2E333A), rgb(0x1A1D21), ph))
for kx in (15, 33):
    fill((px0, py0, pw, ph), circle(kx, 20, 7), vertical(rgb(0xC8CDD2), rgb(0x6E757D), 30))
    fill((px0, py0, pw, ph), segment(kx, 20, kx + 3.5, 15, 1.6), solid(rgb(0x1A1D21)))
for i in range(6):
    fill((px0, py0, pw, ph), rounded_rect(46 + i * 3.5, 12, 2, 14, 0.8),
         solid(rgb(0x39D98A) if i < 4 else rgb(0xF2C14E)))
fill((px0, py0, pw, ph), circle(60, 31, 2.2), solid(rgb(0x4FC3F7)))
fill((px0, py0, pw, ph), segment(10, 31, 40, 31, 1.2), solid(rgb(0x8A939C)))

EDGE = rgb(0x8A939C)
HOT_EDGE = rgb(0x3D7FD1)


def outline(box, shape, colour):
    fill(box, lambda px, py: abs(shape(px, py)) - 0.5, solid(colour))


def button(box, face_top, face_bottom, edge, glyph, shift):
    x, y, w, h = box
    shape = rounded_rect(0.5, 0.5, w - 1, h - 1, 3)
    fill(box, shape, vertical(face_top, face_bottom, h))
    outline(box, shape, edge)
    fill(box, segment(4.5, 8 + shift, 11.5, 8 + shift, 2), solid(rgb(0x1A1D21)))
    if glyph == "+":
        fill(box, segment(8, 4.5 + shift, 8, 11.5 + shift, 2), solid(rgb(0x1A1D21)))


# normal, hover, pressed
faces = [(rgb(0xFFFFFF), rgb(0xE3E7EB), EDGE, 0), (rgb(0xFFFFFF), rgb(0xDCE9F7), HOT_EDGE, 0),
         (rgb(0xC9D0D7), rgb(0xE3E7EB), HOT_EDGE, 0.5)]
for glyph, name in (("-", "Minus"), ("+", "Plus")):
    x, y, w, h = PARTS[name]
    for state, (top, bottom, edge, shift) in enumerate(faces):
        button((x + state * w, y, w, h), top, bottom, edge, glyph, shift)

x, y, w, h = PARTS["Thumb"]
for state, (top, bottom, edge, _) in enumerate(faces):
    box = (x + state * w, y, w, h)
    shape = rounded_rect(0.5, 0.5, w - 1, h - 1, 2.5)
    fill(box, shape, vertical(top, bottom, h))
    outline(box, shape, edge)
    fill(box, segment(5, 4, 5, 12, 1), solid(rgb(0x3D7FD1)))

# The slider's track: a sunken band whose colours change only from row to row, so that it tiles.
x, y, w, h = PARTS["Track"]
for row, colour in ((2, 0x9AA3AC), (3, 0xC9CFD5), (4, 0xD5DAE0), (5, 0xF0F2F4)):
    fill((x, y + row, w, 1), lambda px, py: -1, solid(rgb(colour)))

x, y, w, h = PARTS["InfoIcon"]
fill((x, y, w, h), circle(8, 8, 7), solid(rgb(0x3D8FD1)))
fill((x, y, w, h), circle(8, 4.6, 1.2), solid(rgb(0xFFFFFF)))
fill((x, y, w, h), segment(8, 7.5, 8, 12, 2), solid(rgb(0xFFFFFF)))

x, y, w, h = PARTS["WarningIcon"]
fill((x, y, w, h), triangle(8, 1, 15.5, 14.5, 0.5, 14.5), solid(rgb(0xF2C14E)))
fill((x, y, w, h), segment(8, 5.5, 8, 9.5, 2), solid(rgb(0x1A1D21)))
fill((x, y, w, h), circle(8, 12.2, 1.1), solid(rgb(0x1A1D21)))

x, y, w, h = PARTS["MismatchIcon"]
fill((x, y, w, h), circle(8, 8, 7), solid(rgb(0xE0533D)))
fill((x, y, w, h), segment(4.5, 6, 11.5, 6, 1.6), solid(rgb(0xFFFFFF)))
fill((x, y, w, h), segment(4.5, 10, 11.5, 10, 1.6), solid(rgb(0xFFFFFF)))
fill((x, y, w, h), segment(10, 3.5, 6, 12.5, 1.4), solid(rgb(0xFFFFFF)))

fill(PARTS["Selected"], lambda px, py: -1, solid(rgb(0xC5DCF5)))
fill(PARTS["MenuEdge"], lambda px, py: -1, solid(EDGE))
fill(PARTS["MenuCorner"], lambda px, py: -1, solid(rgb(0x8A939C, 0.55)))


# A combo box is one rounded field cut in three: the left cap, a centre strip that tiles across
# (its colours change only from row to row) and the right cap that holds the arrow.
def combo(name, face_top, face_bottom, edge):
    x, y, w, h = PARTS[name]
    pieces = ((x, 4, 0.5), (x + 4, 4, -40), (x + 8, 13, 12.5 - 60))
    for left, width, shape_left in pieces:
        box = (left, y, width, h)
        shape = rounded_rect(shape_left, 0.5, 60, h - 1, 3)
        fill(box, shape, vertical(face_top, face_bottom, h))
        outline(box, shape, edge)
    fill((x + 8, y, 13, h), segment(0.5, 4, 0.5, 16, 1), solid(mix(edge, rgb(0xFFFFFF), 0.4)))
    fill((x + 8, y, 13, h), triangle(3.5, 8.5, 10.5, 8.5, 7, 12.5), solid(rgb(0x2B3038)))


combo("ComboClosed", rgb(0xFFFFFF), rgb(0xE6E9ED), EDGE)
combo("ComboHot", rgb(0xFFFFFF), rgb(0xDCE9F7), HOT_EDGE)


def write_png(name):
    rows = b""
    for row in pixels:
        rows += b"\0" + b"".join(bytes(round(max(0.0, min(1.0, c)) * 255) for c in p) for p in row)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)
    with open(name, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
                + chunk(b"IEND", b""))


write_png("Tavrin.png")
