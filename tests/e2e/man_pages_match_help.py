#!/usr/bin/env python3
"""Each man page's OPTIONS, as the build makes the page, against its program's --help: the
same long options with the same short ones, and every default and range the help gives
said in the page too. Every page the build makes has its placeholders filled in.

    man_pages_match_help.py PAGES_DIR PROGRAM...
"""
import os
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")
DEFAULT = re.compile(r"default\s+(?:port\s+)?([^\s;,)]+?)[:.]?(?=[\s;,)]|$)")
# 1..65535 in the help, (1-99999) in the server's.
RANGE = re.compile(r"(-?\d+)\.\.(-?\d+)|\((\d+)-(\d+)\)")


def plain(roff):
    for escape, text in ((r"\-", "-"), (r"\(aq", "'"), (r"\(dq", '"'), (r"\(lq", '"'), (r"\(rq", '"')):
        roff = roff.replace(escape, text)
    roff = re.sub(r"\\f[BIRP]", "", roff)
    return re.sub(r'^\.(BR|BI|IR|RB|B|I)\s+', "", roff).replace('"', "")


def help_entries(text):
    """{long option: (its short option or None, the entry's text)} from the help's option list."""
    entries = {}
    current = None
    for line in text.split("\n"):
        head = re.match(r"^ {1,8}(-\S.*)$", line)
        if head:
            names = OPTION.findall(re.split(r"\s{2,}", head.group(1))[0])
            long = [n for n in names if n.startswith("--")]
            short = [n for n in names if not n.startswith("--")]
            current = long[0] if long else None
            if current:
                entries[current] = (short[0] if short else None, line)
        elif current and line.startswith(" " * 9):
            entries[current] = (entries[current][0], entries[current][1] + " " + line.strip())
        else:
            current = None
    return entries


def man_entries(path):
    """The same from the page's OPTIONS section (a .TP tag, then its paragraph)."""
    entries = {}
    inside = False
    tag_next = False
    current = None
    for line in open(path, encoding="utf-8").read().split("\n"):
        if line.startswith(".SH"):
            inside = line.strip() == ".SH OPTIONS"
            current = None
            continue
        if not inside:
            continue
        if line.startswith(".TP"):
            tag_next = True
            continue
        if tag_next:
            tag_next = False
            names = OPTION.findall(plain(line))
            long = [n for n in names if n.startswith("--")]
            short = [n for n in names if not n.startswith("--")]
            current = long[0] if long else None
            if current:
                entries[current] = (short[0] if short else None, plain(line))
            continue
        if current and not line.startswith(".") or current and re.match(r"^\.(B|BR|BI|IR|I) ", line):
            entries[current] = (entries[current][0], entries[current][1] + " " + plain(line))
    return entries


def main():
    pages, programs = sys.argv[1], sys.argv[2:]
    failures = []
    for made in sorted(os.listdir(pages)):
        if re.fullmatch(r".+\.\d", made):
            left = sorted(set(re.findall(r"@\w+@", open(os.path.join(pages, made), encoding="utf-8").read())))
            if left:
                failures.append(f"{made}: placeholders left: {' '.join(left)}")
    for program in programs:
        name = os.path.basename(program)
        page = os.path.join(pages, f"{name}.1")
        shown = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
        helped, paged = help_entries(shown), man_entries(page)
        where = f"{name}(1)"
        if not helped:
            failures.append(f"{name} --help: no options found")
        for option in sorted(set(helped) - set(paged)):
            failures.append(f"{where}: {option} is in --help but not in the page")
        for option in sorted(set(paged) - set(helped)):
            failures.append(f"{where}: {option} is in the page but not in --help")
        for option in sorted(set(helped) & set(paged)):
            (help_short, help_text), (man_short, man_text) = helped[option], paged[option]
            if help_short != man_short:
                failures.append(f"{where}: {option}'s short option is {help_short} in --help, {man_short} in the page")
            for value in DEFAULT.findall(help_text):
                if not re.search(r"default\W+(?:port\s+)?" + re.escape(value) + r"(?![\w.])", man_text):
                    failures.append(f"{where}: {option}: --help gives the default {value}, the page does not:\n"
                                    f"  {man_text.strip()}")
            for match in RANGE.finditer(help_text):
                low, high = match.group(1) or match.group(3), match.group(2) or match.group(4)
                if f"{low} to {high}" not in man_text:
                    failures.append(f"{where}: {option}: --help gives the range {low}..{high}, the page does not:\n"
                                    f"  {man_text.strip()}")
    for failure in failures:
        print(f"FAIL {failure}", file=sys.stderr)
    if not failures:
        print("the man pages' OPTIONS agree with --help")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
