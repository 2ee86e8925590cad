"""Tells from a screenshot of the dialog which pad arrow, if any, is orange (on).

usage: arrows.py [--output] SHOT.png none|ARROWS
       arrows.py --output --find right|left|up|down|check SHOT.png
ARROWS is the arrows expected on, exactly, joined by commas: right (RA+), left (RA-),
up (DE+), down (DE-), e.g. "right,up" for a parallel RA+ and DE+ pulse.
The pad fills the lower part of the dialog: blue arrows are off, an orange one is on.
--output: the shot is a compositor's whole output with the dialog as its only window; all
of it is searched but the panel along its top. --find prints where that arrow's centre is
("X Y"), for pointing at it; "check" finds the "Parallel guiding" check box instead, the
first thing drawn right of the pad on the DE+ arrow's row.
"""
import argparse
import re
import subprocess
import sys

PANEL_HEIGHT = 40
NEAR = 12
# An arrow counts as on with this many orange pixels on its side of the pad.
LIT_PIXELS = 50
# How far the arrows lie from the pad's middle, at most.
PAD_REACH = 70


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


def level_mask(channel, test):
    """One bit a pixel, set where the channel's value passes the test, as one integer."""
    return int.from_bytes(channel.translate(bytes(1 if test(v) else 0 for v in range(256))), "big")


def colours(path, whole_output):
    """The orange and the blue pixels (x, y), row by row. Judged a whole row of one channel
    at a time: a pixel at a time in Python took 1.3 s a shot on two loaded cores, longer
    than a check may wait."""
    width, height, pixels = read_ppm(path)
    first_row = PANEL_HEIGHT if whole_output else height * 55 // 100
    shown = pixels[first_row * width * 3: height * width * 3]
    red, blue_channel = shown[0::3], shown[2::3]
    candidates = {
        "orange": level_mask(red, lambda v: v > 170) & level_mask(blue_channel, lambda v: v < 110),
        "blue": level_mask(blue_channel, lambda v: v > 150) & level_mask(red, lambda v: v < 110),
    }
    found = {}
    for name, mask in candidates.items():
        points = []
        for match in re.finditer(b"\x01", mask.to_bytes(len(red), "big")):
            i = match.start()
            r, b = red[i], blue_channel[i]
            if (r - b if name == "orange" else b - r) > 90:
                points.append((i % width, first_row + i // width))
        found[name] = points
    return found["orange"], found["blue"]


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


def pad_centre(points):
    """The middle of the cross of arrows; a ticked (blue) check box beside it is left out."""
    xs = sorted(x for x, _ in points)
    ys = sorted(y for _, y in points)
    mx, my = xs[len(xs) // 2], ys[len(ys) // 2]
    return centre([(x, y) for x, y in points if abs(x - mx) < PAD_REACH and abs(y - my) < PAD_REACH])


def lit_arrows(orange, blue):
    """The arrows that are orange, judged from the pad's centre (all arrow pixels)."""
    cx, cy = pad_centre(orange + blue)
    sides = {
        "right": lambda x, y: x > cx + NEAR and abs(y - cy) < NEAR,
        "left": lambda x, y: x < cx - NEAR and abs(y - cy) < NEAR,
        "up": lambda x, y: y < cy - NEAR and abs(x - cx) < NEAR,
        "down": lambda x, y: y > cy + NEAR and abs(x - cx) < NEAR,
    }
    counts = {name: sum(1 for x, y in orange if side(x, y)) for name, side in sides.items()}
    return {name for name, n in counts.items() if n >= LIT_PIXELS}, counts


def find_check(path):
    up, right = find(path, "up"), find(path, "right")
    if up is None or right is None:
        return None
    width, height, pixels = read_ppm(path)
    y = round(up[1])
    row = y * width * 3
    background = pixels[row + 3 * round(right[0] + 2 * NEAR): row + 3 * round(right[0] + 2 * NEAR) + 3]
    for x in range(round(right[0] + 2 * NEAR), width):
        pixel = pixels[row + 3 * x: row + 3 * x + 3]
        if max(abs(a - b) for a, b in zip(pixel, background)) > 30:
            # The box's left edge; its middle is a few pixels on.
            return x + 6, y
    return None


def main(path, expected, whole_output):
    orange, blue = colours(path, whole_output)
    print(f"{path}: {len(orange)} orange and {len(blue)} blue pixels")
    if expected == "none":
        return len(orange) < 20 and len(blue) > 400
    wanted = set(expected.split(","))
    if len(orange) < 100 * len(wanted) or len(blue) < 300 * (4 - len(wanted)) // 3:
        return False
    lit, counts = lit_arrows(orange, blue)
    print("orange pixels by arrow: " + ", ".join(f"{k} {v}" for k, v in counts.items()))
    return lit == wanted


def arrows_argument(text):
    names = text.split(",")
    if text != "none" and not all(n in ("right", "left", "up", "down") for n in names):
        raise argparse.ArgumentTypeError(f"not none or arrows: {text}")
    return text


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--output", action="store_true")
    parser.add_argument("--find", choices=["right", "left", "up", "down", "check"])
    parser.add_argument("shot")
    parser.add_argument("expected", nargs="?", type=arrows_argument)
    args = parser.parse_args()
    if args.find:
        at = find_check(args.shot) if args.find == "check" else find(args.shot, args.find)
        if at is None:
            sys.exit(f"{args.shot}: no {args.find} arrow")
        print(round(at[0]), round(at[1]))
        sys.exit(0)
    if not args.expected:
        parser.error("say which arrow is expected on")
    sys.exit(0 if main(args.shot, args.expected, args.output) else 1)
