"""Tells from a screenshot of the dialog which pad arrow, if any, is orange (on).

usage: arrows.py SHOT.png none|right|left|up|down
The pad fills the lower part of the dialog: blue arrows are off, an orange one is on.
"""
import subprocess
import sys


def read_ppm(path):
    data = subprocess.run(["convert", path, "ppm:-"], check=True, capture_output=True).stdout
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[at + 1:]


def centre(points):
    xs = [x for x, _ in points]
    ys = [y for _, y in points]
    return (min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2


def main(path, expected):
    width, height, pixels = read_ppm(path)
    orange, blue = [], []
    for y in range(height * 55 // 100, height):
        row = y * width * 3
        for x in range(width):
            r, g, b = pixels[row + 3 * x: row + 3 * x + 3]
            if r > 170 and b < 110 and r - b > 90:
                orange.append((x, y))
            elif b > 150 and r < 110 and b - r > 90:
                blue.append((x, y))
    print(f"{path}: {len(orange)} orange and {len(blue)} blue pixels")
    if expected == "none":
        return len(orange) < 20 and len(blue) > 400
    if len(orange) < 100 or len(blue) < 300:
        return False
    (ox, oy), (bx, by) = centre(orange), centre(blue)
    near = 12
    found = {
        "right": ox > bx + near and abs(oy - by) < near,
        "left": ox < bx - near and abs(oy - by) < near,
        "up": oy < by - near and abs(ox - bx) < near,
        "down": oy > by + near and abs(ox - bx) < near,
    }
    print(f"orange centre ({ox}, {oy}), blue centre ({bx}, {by})")
    return found[expected]


if __name__ == "__main__":
    sys.exit(0 if main(sys.argv[1], sys.argv[2]) else 1)
