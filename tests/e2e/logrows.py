"""Reads the text rows of the log pane from screenshots of the dialog, as a user sees them.

usage: logrows.py REST.png SHOT1.png SHOT2.png ...
SHOTk was taken 0.3 s after the k-th of a run of pulses ended; REST after the run, once
the pane has had time to settle and has been drawn anew. Each row of text is compared as
pixels, never read: the pulse lines differ in their digits, so different lines look
different. It checks that no shot shows a line twice, that each shot's last line is a
new one which the next shot shows just above its own last line, and that the last shot
ends as the settled pane does.
"""
import sys

from arrows import read_ppm

# The log pane's text area inside the dialog, clear of its border and of a scroll bar.
LEFT, RIGHT, TOP, BOTTOM = 20, 250, 113, 216


def rows(path):
    width, height, pixels = read_ppm(path)

    def inked(y):
        at = y * width * 3
        line = pixels[at + 3 * LEFT: at + 3 * RIGHT]
        return any(line[i] < 128 for i in range(0, len(line), 3))

    found, start = [], None
    for y in range(TOP, BOTTOM + 1):
        if inked(y) and start is None:
            start = y
        elif not inked(y) and start is not None:
            # A row cut by the pane's top edge is partly hidden: not compared.
            if start > TOP:
                found.append(b"".join(pixels[(r * width + LEFT) * 3:(r * width + RIGHT) * 3]
                                      for r in range(start, y)))
            start = None
    return found


def main(rest_path, shot_paths):
    rest = rows(rest_path)
    shots = [rows(p) for p in shot_paths]
    ok = True
    for k, shown in enumerate(shots, 1):
        if len(shown) < 2:
            print(f"shot {k}: {len(shown)} rows of text")
            ok = False
        elif len(set(shown)) != len(shown):
            print(f"shot {k}: a line is shown twice")
            ok = False
    for k in range(1, len(shots)):
        before, after = shots[k - 1], shots[k]
        if len(before) < 1 or len(after) < 2:
            continue
        if after[-1] in before:
            print(f"shot {k + 1}: its last line was already shown in shot {k}: the pane lags")
            ok = False
        if after[-2] != before[-1]:
            print(f"shot {k + 1}: the line above its last is not shot {k}'s last line")
            ok = False
    if not shots[-1] or not rest or shots[-1][-1] != rest[-1]:
        print("the last shot does not end with the settled pane's last line")
        ok = False
    return ok


if __name__ == "__main__":
    sys.exit(0 if main(sys.argv[1], sys.argv[2:]) else 1)
