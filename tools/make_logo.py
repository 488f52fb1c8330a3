#!/usr/bin/env python3
"""Draws the program's 256x256 logo and writes it as src/ui/logo_png.cpp.

A dark slate-blue disc with transparent corners carries a light branch
symbol: two ring-shaped nodes joined by a vertical stem, and a second stem
curving from the lower node up and to the right into a filled orange node.
Shapes are drawn from distance functions, so their edges are antialiased.

    python3 tools/make_logo.py   (from the repository root)
"""
import math
import struct
import sys
import zlib

SIZE = 256
DISC = (41, 58, 86)
LIGHT = (233, 239, 247)
ORANGE = (245, 142, 44)


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def cubic(p0, p1, p2, p3, n):
    pts = []
    for i in range(n + 1):
        t = i / n
        u = 1 - t
        x = u * u * u * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t * t * t * p3[0]
        y = u * u * u * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t * t * t * p3[1]
        pts.append((x, y))
    return pts


upper = (98.0, 76.0)
lower = (98.0, 180.0)
orange = (166.0, 104.0)
node_r, ring_w = 17.0, 8.0
stem_w = 11.0
curve = cubic((98.0, 163.0), (98.0, 128.0), (166.0, 150.0), (166.0, 121.0), 48)


def shapes(x, y):
    """Returns (disc, light, orange) signed distances at pixel centre x, y."""
    d_disc = math.hypot(x - 128.0, y - 128.0) - 122.0
    d_upper = abs(math.hypot(x - upper[0], y - upper[1]) - (node_r - ring_w / 2)) - ring_w / 2
    d_lower = abs(math.hypot(x - lower[0], y - lower[1]) - (node_r - ring_w / 2)) - ring_w / 2
    d_stem = seg_dist(x, y, upper[0], upper[1] + node_r - 1, lower[0], lower[1] - node_r + 1) - stem_w / 2
    d_curve = 1e9
    if 80 <= x <= 185 and 95 <= y <= 175:
        for i in range(len(curve) - 1):
            d_curve = min(d_curve, seg_dist(x, y, *curve[i], *curve[i + 1]))
    d_curve -= stem_w / 2
    d_light = min(d_upper, d_lower, d_stem, d_curve)
    d_orange = math.hypot(x - orange[0], y - orange[1]) - 19.0
    return d_disc, d_light, d_orange


def coverage(d):
    return max(0.0, min(1.0, 0.5 - d))


def over(dst, colour, alpha):
    r, g, b, a = dst
    out_a = alpha + a * (1 - alpha)
    if out_a <= 0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda c, d: (c * alpha + d * a * (1 - alpha)) / out_a
    return (mix(colour[0], r), mix(colour[1], g), mix(colour[2], b), out_a)


def render():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter: none
        for px in range(SIZE):
            x, y = px + 0.5, py + 0.5
            d_disc, d_light, d_orange = shapes(x, y)
            pixel = (0.0, 0.0, 0.0, 0.0)
            pixel = over(pixel, DISC, coverage(d_disc))
            # The orange node sits on the curve's end; a thin gap in disc
            # colour keeps the two apart.
            gap = coverage(d_orange - 4.0)
            light = coverage(d_light) * (1 - gap)
            pixel = over(pixel, LIGHT, light)
            pixel = over(pixel, DISC, gap * coverage(d_disc) * (1 - coverage(d_orange)))
            pixel = over(pixel, ORANGE, coverage(d_orange))
            r, g, b, a = pixel
            row += bytes([round(r), round(g), round(b), round(a * 255)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA, not interlaced
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    data = png(render())
    lines = []
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join(f"0x{b:02x}" for b in data[i:i + 16]) + ",")
    out = sys.argv[1] if len(sys.argv) > 1 else "src/ui/logo_png.cpp"
    with open(out, "w") as f:
        f.write("// The program's logo: a 256x256 RGBA PNG drawn by tools/make_logo.py.\n")
        f.write('#include "ui/logo.hpp"\n\nnamespace tovik::ui {\n\n')
        f.write("const unsigned char kLogoPng[] = {\n")
        f.write("\n".join(lines))
        f.write("\n};\nconst size_t kLogoPngSize = sizeof(kLogoPng);\n\n}  // namespace tovik::ui\n")
    print(f"{out}: {len(data)} bytes of PNG")


if __name__ == "__main__":
    main()
