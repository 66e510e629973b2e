#!/usr/bin/env python3
# Draws the folder chooser's four tree icons (16x16 and 32x32 PNGs) with
# nothing but the standard library: each shape is sampled 4x4 per pixel for
# smooth edges. Run it in this directory to redraw them.
import struct, zlib

def png(path, size, pixels):
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in pixels)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

def render(size, layers):
    # layers: list of (test(x, y) in 0..16 units, (r, g, b)) painted in order
    s = 4
    out = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(s):
                for sx in range(s):
                    x = (px + (sx + 0.5) / s) * 16.0 / size
                    y = (py + (sy + 0.5) / s) * 16.0 / size
                    col = None
                    for test, rgb in layers:
                        if test(x, y):
                            col = rgb
                    if col:
                        acc[0] += col[0]; acc[1] += col[1]; acc[2] += col[2]; acc[3] += 1
            n = s * s
            a = acc[3] / n
            if acc[3]:
                row.append((int(acc[0] / acc[3]), int(acc[1] / acc[3]), int(acc[2] / acc[3]), int(255 * a)))
            else:
                row.append((0, 0, 0, 0))
        out.append(row)
    return out

def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1

def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1

def union(*tests):
    return lambda x, y: any(t(x, y) for t in tests)

def inset(test_outer, d):
    return lambda x, y: all(test_outer(x + dx, y + dy) for dx in (-d, d) for dy in (-d, d))

def poly(points):
    def test(x, y):
        inside = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]; xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                inside = not inside
            j = i
        return inside
    return test

OUTLINE = (70, 70, 80)

def cylinder(cx, top, bottom, rx, ry, body, cap):
    shape = union(rect(cx - rx, top, cx + rx, bottom), ellipse(cx, top, rx, ry), ellipse(cx, bottom, rx, ry))
    inner = inset(shape, 0.55)
    return [(shape, OUTLINE), (inner, body), (inset(ellipse(cx, top, rx, ry), 0.55), cap)]

def folder(open_):
    back = union(poly([(1, 4), (6, 4), (7.5, 5.5), (15, 5.5), (15, 14), (1, 14)]))
    layers = [(back, (140, 100, 20)), (inset(back, 0.55), (235, 190, 70))]
    if open_:
        front = poly([(3.2, 7.5), (16, 7.5), (13.6, 14), (1, 14)])
        layers += [(front, (140, 100, 20)), (inset(front, 0.55), (255, 222, 120))]
        paper = rect(4, 2.5, 12, 7.6)
        layers = layers[:2] + [(paper, (120, 120, 120)), (inset(paper, 0.5), (250, 250, 250))] + layers[2:]
    else:
        front = rect(1, 7, 15, 14)
        layers += [(front, (140, 100, 20)), (inset(front, 0.55), (250, 205, 85))]
    return layers

icons = {
    # all stores: three stacked cylinders, blue, green and red
    "allstores": cylinder(5, 3, 7, 3.6, 1.6, (90, 140, 220), (170, 200, 245))
                 + cylinder(11, 3, 7, 3.6, 1.6, (80, 170, 90), (160, 220, 165))
                 + cylinder(8, 9.5, 13.5, 4.4, 1.8, (200, 90, 80), (240, 170, 160)),
    # a store: one cylinder
    "store": cylinder(8, 3.5, 12.5, 5.5, 2.2, (90, 140, 220), (170, 200, 245)),
    "folder": folder(False),
    "folderopen": folder(True),
}
for name, layers in icons.items():
    for size in (16, 32):
        png(f"{name}{'' if size == 16 else '@2x'}.png", size, render(size, layers))
