#!/usr/bin/env python3
"""Render the pictures of wxOrvalis as XPM files next to this script.

Makes the window icons (orvalis16, orvalis64: the direction pad, four arrows
round an empty centre) and the 32x32 pad pictures pad_<dir>.xpm with their
pad_<dir>_active.xpm counterparts, each also drawn afresh at 64x64 for screens
at twice the density (pad_<dir>_2x.xpm, pad_<dir>_active_2x.xpm): rendered
from the same shapes at that size, not enlarged from the small one.  Every arrow is a rounded triangle given
by a distance field, lit from the top-left like a glass button, and sampled
several times per pixel for smooth edges.

An active picture is its normal picture with red and blue exchanged in every
palette entry.  That keeps shape, transparency and shading exactly the same,
so a button that lights up does not seem to move or change size.

    python3 make_images.py              writes the XPM files
    python3 make_images.py --png DIR    writes DIR/wxorvalis-16.png and -64.png
    python3 make_images.py --ico FILE   writes the program's Windows icon
    python3 make_images.py --xpm-png DIR FILE.xpm...
                                        writes DIR/FILE.png for each XPM file

Standard library only, and deterministic: the same files on every run.
"""
import argparse
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SUPERSAMPLE = 8                 # samples per pixel along each axis
BUTTON_FACE = (214, 214, 214)   # what partly covered edge pixels are blended with
MIN_COVERAGE = 0.25             # below this a pixel stays transparent
MAX_COLOURS = 240               # besides the transparent one
# Two characters per pixel.  '"' and '\\' would break the C string and '?'
# could start a trigraph, so none of them is used.
KEY_CHARS = "".join(chr(c) for c in range(32, 127) if chr(c) not in '"\\?')

# The arrow at the size of a pad picture, tip up, centred on the origin: a
# triangle with its corners rounded off by RADIUS.
TIP, BASE, HALF_WIDTH, RADIUS = -7.8, 7.8, 9.6, 3.2
PAD_SIDE = 32                   # a pad picture's side at the normal density
DIRECTIONS = {"up": (0, -1), "left": (-1, 0), "right": (1, 0), "down": (0, 1)}
LIGHT = (-0.45, -0.6, 0.66)     # towards the light: up-left and out of the screen


def normalise(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)


def triangle_distance(x, y):
    """Signed distance from the rounded arrow (negative inside) and its outward gradient."""
    corners = ((0.0, TIP), (HALF_WIDTH, BASE), (-HALF_WIDTH, BASE))
    inside, nearest = None, None
    for (ax, ay), (bx, by) in zip(corners, corners[1:] + corners[:1]):
        ex, ey = bx - ax, by - ay
        length = math.hypot(ex, ey)
        nx, ny = ey / length, -ex / length          # outward, corners run clockwise
        line = (x - ax) * nx + (y - ay) * ny
        if inside is None or line > inside[0]:
            inside = (line, nx, ny)
        t = min(1.0, max(0.0, ((x - ax) * ex + (y - ay) * ey) / (length * length)))
        dx, dy = x - (ax + t * ex), y - (ay + t * ey)
        dist = math.hypot(dx, dy)
        if nearest is None or dist < nearest[0]:
            nearest = (dist, dx / (dist or 1.0), dy / (dist or 1.0))
    if inside[0] <= 0:
        return inside[0] - RADIUS, inside[1], inside[2]
    return nearest[0] - RADIUS, nearest[1], nearest[2]


def mix(a, b, t):
    return tuple(p + (q - p) * t for p, q in zip(a, b))


def smoothstep(lo, hi, v):
    t = min(1.0, max(0.0, (v - lo) / (hi - lo)))
    return t * t * (3 - 2 * t)


def shade(depth, gx, gy, px, py, scale):
    """Colour of the glass at `depth` (design pixels) inside the edge.

    (gx, gy) is the outward normal of the edge and (px, py) the position from
    the arrow's centre, both on screen, so light and gloss do not turn with
    the arrow.  `scale` is screen pixels per design pixel: the dark rim keeps
    its width on screen and small arrows get less gloss, or a tiny arrow
    would fade to a pale smudge."""
    bevel = max(0.0, 1.0 - depth / 3.0)             # 1 at the edge, 0 on the flat top
    slope = min(4.0, bevel / math.sqrt(max(1e-6, 1.0 - bevel * bevel)))
    normal = normalise((gx * slope, gy * slope, 1.0))
    diffuse = max(0.0, sum(n * l for n, l in zip(normal, LIGHT)))
    half = normalise((LIGHT[0], LIGHT[1], LIGHT[2] + 1.0))
    specular = max(0.0, sum(n * h for n, h in zip(normal, half))) ** 30
    # Glass glows on the side away from the light.
    glow = smoothstep(-10.0, 10.0, px + py)
    colour = mix((12, 56, 170), (64, 156, 255), glow)
    colour = tuple(min(255.0, c * (0.4 + 0.8 * diffuse)) for c in colour)
    colour = mix(colour, (10, 34, 100), 0.8 * smoothstep(0.7, 0.0, depth * scale))
    colour = mix(colour, (255, 255, 255), 0.8 * specular * bevel)
    # The gloss: the part of the inset arrow inside a wide circle up-left.
    gloss_edge = 17.0 - math.hypot(px + 9.0, py + 12.0)
    if gloss_edge > 0:
        strength = (0.3 + 0.55 * smoothstep(0.0, 8.0, gloss_edge)) * min(1.0, scale / 0.6)
        colour = mix(colour, (255, 255, 255), strength * smoothstep(1.3, 2.0, depth))
    return colour


def render(size, arrows):
    """Pixels of a picture showing `arrows`, a list of (centre, scale, direction).

    Returns rows of (r, g, b) tuples, or None where the pixel is transparent."""
    rows = []
    step = 1.0 / SUPERSAMPLE
    for row in range(size):
        pixels = []
        for col in range(size):
            total, hits = [0.0, 0.0, 0.0], 0
            for sy in range(SUPERSAMPLE):
                for sx in range(SUPERSAMPLE):
                    x, y = col + (sx + 0.5) * step, row + (sy + 0.5) * step
                    (cx, cy), scale, (ux, uy) = min(
                        arrows, key=lambda a: math.hypot(x - a[0][0], y - a[0][1]))
                    vx, vy = (x - cx) / scale, (y - cy) / scale
                    # Turn into the frame where the arrow points up.
                    d, gx, gy = triangle_distance(-uy * vx + ux * vy, -ux * vx - uy * vy)
                    if d < 0:
                        # The gradient turns back onto the screen for the lighting.
                        colour = shade(-d, -uy * gx - ux * gy, ux * gx - uy * gy, vx, vy, scale)
                        total = [t + c for t, c in zip(total, colour)]
                        hits += 1
            coverage = hits / SUPERSAMPLE ** 2
            if coverage < MIN_COVERAGE:
                pixels.append(None)
            else:
                mean = [t / hits for t in total]
                pixels.append(tuple(round(c) for c in mix(BUTTON_FACE, mean, coverage)))
        rows.append(pixels)
    return rows


def span(box, channel):
    return max(c[0][channel] for c in box) - min(c[0][channel] for c in box)


def median_cut(colours, limit):
    """A palette of at most `limit` colours for the (colour, count) pairs given."""
    boxes = [sorted(colours)]
    while len(boxes) < limit:
        spans = [max(span(box, i) for i in range(3)) for box in boxes]
        widest = max(range(len(boxes)), key=lambda b: spans[b])
        if spans[widest] == 0:
            break
        box = boxes.pop(widest)
        channel = max(range(3), key=lambda i: span(box, i))
        box.sort(key=lambda c: (c[0][channel], c[0]))
        weight, half = 0, sum(c[1] for c in box) / 2
        for split, (_, count) in enumerate(box[:-1], 1):
            weight += count
            if weight >= half:
                break
        boxes += [box[:split], box[split:]]
    return [tuple(round(sum(c[0][i] * c[1] for c in box) / sum(c[1] for c in box))
                  for i in range(3)) for box in boxes]


def quantise(rows):
    """Turn pixels into (palette, index rows); index 0 is the transparent colour."""
    counts = {}
    for pixel in (p for r in rows for p in r if p is not None):
        counts[pixel] = counts.get(pixel, 0) + 1
    palette = sorted(set(median_cut(list(counts.items()), MAX_COLOURS)))

    def nearest(c):
        return min(range(len(palette)),
                   key=lambda i: (sum((a - b) ** 2 for a, b in zip(c, palette[i])), i))
    index = {c: nearest(c) + 1 for c in counts}
    return [None] + palette, [[0 if p is None else index[p] for p in r] for r in rows]


def swap_red_blue(palette):
    return [None if c is None else (c[2], c[1], c[0]) for c in palette]


def write_xpm(path, name, palette, indices):
    keys = [KEY_CHARS[i // len(KEY_CHARS)] + KEY_CHARS[i % len(KEY_CHARS)]
            for i in range(len(palette))]
    lines = ['"%d %d %d 2"' % (len(indices[0]), len(indices), len(palette))]
    lines += ['"%s c %s"' % (key, "None" if c is None else "#%02X%02X%02X" % c)
              for key, c in zip(keys, palette)]
    lines += ['"%s"' % "".join(keys[i] for i in row) for row in indices]
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write("/* XPM */\nstatic const char *const %s[] = {\n" % name)
        out.write(",\n".join(lines) + "\n};\n")


def png_bytes(palette, indices):
    """An 8-bit RGBA PNG; the transparent colour gets alpha 0."""
    raw = b"".join(b"\0" + bytes(v for i in row for v in (
        (0, 0, 0, 0) if palette[i] is None else palette[i] + (255,))) for row in indices)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", len(indices[0]), len(indices), 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write_png(path, palette, indices):
    with open(path, "wb") as out:
        out.write(png_bytes(palette, indices))


def write_ico(path, sizes):
    """A Windows icon whose images are PNGs, which Windows reads since Vista."""
    images = [png_bytes(*icon(size)) for size in sizes]
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for size, image in zip(sizes, images):
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(path, "wb") as out:
        out.write(directory + b"".join(images))


def read_xpm(path):
    """(palette, index rows) of an XPM file as write_xpm writes them."""
    with open(path, encoding="ascii") as xpm:
        strings = [line.split('"')[1] for line in xpm if line.startswith('"')]
    width, height, colours, chars = (int(v) for v in strings[0].split())
    palette, keys = [], {}
    for entry in strings[1:1 + colours]:
        key, kind, value = entry[:chars], entry[chars:].split()[0], entry[chars:].split()[1]
        if kind != "c":
            raise ValueError("%s: colour %r is not of kind c" % (path, key))
        keys[key] = len(palette)
        palette.append(None if value == "None" else
                       tuple(int(value[i:i + 2], 16) for i in (1, 3, 5)))
    rows = [[keys[row[x:x + chars]] for x in range(0, width * chars, chars)]
            for row in strings[1 + colours:1 + colours + height]]
    if len(rows) != height or any(len(r) != width for r in rows):
        raise ValueError("%s: not %dx%d pixels" % (path, width, height))
    return palette, rows


def icon(size):
    """The direction pad: each arrow in the middle of one side, pointing outwards."""
    scale, reach = size / 78.0, size * 0.345
    middle = size / 2.0
    return quantise(render(size, [((middle + ux * reach, middle + uy * reach), scale, (ux, uy))
                                  for ux, uy in DIRECTIONS.values()]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--png", metavar="OUTDIR",
                        help="write PNG copies of the window icons into OUTDIR instead")
    parser.add_argument("--ico", metavar="FILE",
                        help="write the Windows icon (16, 32, 48 and 64 pixels) to FILE instead")
    parser.add_argument("--xpm-png", nargs="+", metavar=("OUTDIR", "FILE"),
                        help="write each XPM FILE as OUTDIR/FILE.png instead, pixel for pixel")
    args = parser.parse_args()
    if args.xpm_png:
        os.makedirs(args.xpm_png[0], exist_ok=True)
        for path in args.xpm_png[1:]:
            name = os.path.splitext(os.path.basename(path))[0]
            write_png(os.path.join(args.xpm_png[0], name + ".png"), *read_xpm(path))
        return
    if args.ico:
        write_ico(args.ico, (16, 32, 48, 64))
        return
    if args.png:
        os.makedirs(args.png, exist_ok=True)
        for size in (16, 64):
            write_png(os.path.join(args.png, "wxorvalis-%d.png" % size), *icon(size))
        return
    for size in (16, 64):
        write_xpm(os.path.join(HERE, "orvalis%d.xpm" % size), "orvalis%d_xpm" % size, *icon(size))
    for name, direction in DIRECTIONS.items():
        for scale, suffix in ((1, ""), (2, "_2x")):
            side = PAD_SIDE * scale
            palette, indices = quantise(render(side, [((side / 2.0, side / 2.0), float(scale), direction)]))
            for kind, colours in (("", palette), ("_active", swap_red_blue(palette))):
                stem = "pad_%s%s%s" % (name, kind, suffix)
                write_xpm(os.path.join(HERE, stem + ".xpm"), stem + "_xpm", colours, indices)


if __name__ == "__main__":
    main()
