"""Tells from a screenshot of the dialog which pad arrow, if any, is orange (on).

usage: arrows.py [--output] SHOT.png none|right|left|up|down
       arrows.py --output --find right|left|up|down SHOT.png
The pad fills the lower part of the dialog: blue arrows are off, an orange one is on.
--output: the shot is a compositor's whole output with the dialog as its only window; all
of it is searched but the panel along its top. --find prints where that arrow's centre is
("X Y"), for pointing at it.
"""
import argparse
import subprocess
import sys

PANEL_HEIGHT = 40
NEAR = 12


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


def colours(path, whole_output):
    width, height, pixels = read_ppm(path)
    orange, blue = [], []
    first_row = PANEL_HEIGHT if whole_output else height * 55 // 100
    for y in range(first_row, height):
        row = y * width * 3
        for x in range(width):
            r, g, b = pixels[row + 3 * x: row + 3 * x + 3]
            if r > 170 and b < 110 and r - b > 90:
                orange.append((x, y))
            elif b > 150 and r < 110 and b - r > 90:
                blue.append((x, y))
    return orange, blue


def find(path, direction):
    _, blue = colours(path, True)
    if len(blue) < 300:
        return None
    bx, by = centre(blue)
    side = {
        "right": lambda x, y: x > bx + NEAR and abs(y - by) < NEAR,
        "left": lambda x, y: x < bx - NEAR and abs(y - by) < NEAR,
        "up": lambda x, y: y < by - NEAR and abs(x - bx) < NEAR,
        "down": lambda x, y: y > by + NEAR and abs(x - bx) < NEAR,
    }[direction]
    arrow = [(x, y) for x, y in blue if side(x, y)]
    return centre(arrow) if arrow else None


def main(path, expected, whole_output):
    orange, blue = colours(path, whole_output)
    print(f"{path}: {len(orange)} orange and {len(blue)} blue pixels")
    if expected == "none":
        return len(orange) < 20 and len(blue) > 400
    if len(orange) < 100 or len(blue) < 300:
        return False
    (ox, oy), (bx, by) = centre(orange), centre(blue)
    found = {
        "right": ox > bx + NEAR and abs(oy - by) < NEAR,
        "left": ox < bx - NEAR and abs(oy - by) < NEAR,
        "up": oy < by - NEAR and abs(ox - bx) < NEAR,
        "down": oy > by + NEAR and abs(ox - bx) < NEAR,
    }
    print(f"orange centre ({ox}, {oy}), blue centre ({bx}, {by})")
    return found[expected]


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--output", action="store_true")
    parser.add_argument("--find", choices=["right", "left", "up", "down"])
    parser.add_argument("shot")
    parser.add_argument("expected", nargs="?", choices=["none", "right", "left", "up", "down"])
    args = parser.parse_args()
    if args.find:
        at = find(args.shot, args.find)
        if at is None:
            sys.exit(f"{args.shot}: no {args.find} arrow")
        print(round(at[0]), round(at[1]))
        sys.exit(0)
    if not args.expected:
        parser.error("say which arrow is expected on")
    sys.exit(0 if main(args.shot, args.expected, args.output) else 1)
