"""Tells from two screenshots of the dialog, at the normal density and at twice it,
whether the pad is drawn for the denser screen: the RA- arrow twice as large, its
pixels those of the 2x picture rather than the 1x picture's doubled, and its label
twice as large too, neither of them cut off.

usage: pad_density.py SHOT_1X.png SHOT_2X.png PICTURE_1X.xpm PICTURE_2X.xpm
The pictures are RA-'s (pad_left.xpm and pad_left_2x.xpm); the arrow is off (blue)
in both shots. Prints what it measured; the exit status says whether it holds.
"""
import subprocess
import sys

from arrows import read_ppm

# A pixel of the picture on the screen may differ this much per channel from the file
# (the screen's own colour conversion).
TOLERANCE = 8
# Of the picture's opaque pixels, at least this share must be on the screen as in the
# 2x file, and the 1x picture doubled must match clearly less well.
MATCH = 0.9
BETTER_BY = 0.15
# Sizes at twice the density: twice the 1x ones, within a few pixels for the arrow
# (its rim is drawn anew) and a ratio for the label (fonts are hinted per size).
ARROW_SLACK = 3
LABEL_RATIO = (1.6, 2.4)


class Picture:
    def __init__(self, width, height, rgba):
        self.width, self.height, self.rgba = width, height, rgba

    def at(self, x, y):
        i = 4 * (y * self.width + x)
        return self.rgba[i:i + 3], self.rgba[i + 3]


def read_picture(path):
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True, text=True)
    width, height = map(int, size.stdout.split())
    rgba = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
    return Picture(width, height, rgba)


def read_shot(path):
    width, height, pixels = read_ppm(path)
    rgba = bytearray()
    for i in range(0, width * height * 3, 3):
        rgba += pixels[i:i + 3] + b"\xff"
    return Picture(width, height, bytes(rgba))


def blue(pixel):
    r, _, b = pixel
    return b > 150 and r < 110 and b - r > 90


def ink(pixel):
    return max(pixel) < 100


def box(points):
    xs = [x for x, _ in points]
    ys = [y for _, y in points]
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def left_arrow(shot):
    """The box of the blue shape that reaches furthest left in the dialog's lower half."""
    points = {(x, y) for y in range(shot.height // 2, shot.height) for x in range(shot.width)
              if blue(shot.at(x, y)[0])}
    if not points:
        return None
    start = min(points)
    seen, todo = {start}, [start]
    while todo:
        x, y = todo.pop()
        # Neighbours two apart too: the gloss leaves white gaps inside the blue.
        for dx in range(-2, 3):
            for dy in range(-2, 3):
                p = (x + dx, y + dy)
                if p in points and p not in seen:
                    seen.add(p)
                    todo.append(p)
    return box(seen)


def picture_box(picture, sample):
    return box([(x, y) for y in range(picture.height) for x in range(picture.width)
                if sample(picture, x, y)[1] and blue(sample(picture, x, y)[0])])


def match(shot, arrow, picture, sample):
    """The share of the picture's opaque pixels found on the screen where the arrow is."""
    px, py, _, _ = picture_box(picture, sample)
    dx, dy = arrow[0] - px, arrow[1] - py
    hits = total = 0
    side = picture.width if sample is plain else 2 * picture.width
    for y in range(side):
        for x in range(side):
            colour, alpha = sample(picture, x, y)
            if not alpha:
                continue
            total += 1
            if 0 <= x + dx < shot.width and 0 <= y + dy < shot.height:
                seen = shot.at(x + dx, y + dy)[0]
                hits += all(abs(a - b) <= TOLERANCE for a, b in zip(seen, colour))
    return hits / total


def plain(picture, x, y):
    return picture.at(x, y)


def doubled(picture, x, y):
    return picture.at(x // 2, y // 2)


def label(shot, arrow):
    """The box of the dark text under the arrow, within twice its width."""
    x0, y0, w, h = arrow
    points = [(x, y) for y in range(y0 + h, min(shot.height, y0 + 2 * h))
              for x in range(max(0, x0 - w // 2), min(shot.width, x0 + w + w // 2)) if ink(shot.at(x, y)[0])]
    return box(points) if points else None


def main(shot1, shot2, picture1, picture2):
    normal, dense = read_shot(shot1), read_shot(shot2)
    small, large = read_picture(picture1), read_picture(picture2)
    arrow1, arrow2 = left_arrow(normal), left_arrow(dense)
    if not arrow1 or not arrow2:
        print("no RA- arrow found")
        return False
    print(f"RA- arrow: {arrow1[2]}x{arrow1[3]} at the normal density, {arrow2[2]}x{arrow2[3]} at twice it")
    if abs(arrow2[2] - 2 * arrow1[2]) > ARROW_SLACK or abs(arrow2[3] - 2 * arrow1[3]) > ARROW_SLACK:
        print("the arrow is not twice as large")
        return False
    own, blown_up = match(dense, arrow2, large, plain), match(dense, arrow2, small, doubled)
    print(f"pixels as in the 2x picture: {own:.2f}, as in the 1x picture doubled: {blown_up:.2f}")
    if own < MATCH or own - blown_up < BETTER_BY:
        print("the arrow is not drawn from the 2x picture")
        return False
    text1, text2 = label(normal, arrow1), label(dense, arrow2)
    if not text1 or not text2:
        print("no label under the arrow")
        return False
    ratios = (text2[2] / text1[2], text2[3] / text1[3])
    print(f"label: {text1[2]}x{text1[3]} and {text2[2]}x{text2[3]}")
    if not all(LABEL_RATIO[0] <= r <= LABEL_RATIO[1] for r in ratios):
        print("the label is not twice as large (or is cut off)")
        return False
    return True


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    sys.exit(0 if main(*sys.argv[1:]) else 1)
