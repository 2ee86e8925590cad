#!/usr/bin/env python3
"""Who may include whom, as ARCHITECTURE.md says: every #include of the program's folders
held against the rules of its folder; and each of the window's names in the file that
ARCHITECTURE.md says holds it. Prints each include that breaks a rule, and each name not
where it is said to be, and fails."""
import os
import re
import sys

# The toolkit's base and net headers that the folders without a display use. One that is
# not here is either of the GUI, which those folders must not use, or of base or net and
# new: then it belongs here.
TOOLKIT_BASE = {
    "wx/app.h", "wx/apptrait.h", "wx/defs.h", "wx/event.h", "wx/evtloop.h", "wx/evtloopsrc.h",
    "wx/init.h", "wx/intl.h", "wx/log.h", "wx/longlong.h", "wx/socket.h", "wx/string.h",
    "wx/timer.h", "wx/utils.h",
    # The toolkit's socket manager, which the listener's Winsock file wraps.
    "wx/private/socket.h",
}
# What a display system brings, which only widgets/ and app/ may include.
DISPLAY = re.compile(r"^(gtk|gdk|X11|wayland-)")
# The parts of server/ that build without the toolkit, and what they may include.
TOOLKIT_FREE_SERVER = re.compile(r"^server/(frame|deadline|duetimesleep|guideport|version)\b")

# What of server/ the report takes: the frame's limits, the outputs' names, the version.
REPORT_SERVER = re.compile(r"^server/(frame|output|version)\.h$")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def folder_of(path):
    parts = path.split("/")
    return "/".join(parts[:2]) if parts[0] == "daemon" and len(parts) > 2 else parts[0]


def project_folder(header):
    """The program's folder a quoted include names, or None for one of the system's."""
    first = header.split("/")[0]
    return first if first in {"server", "widgets", "app", "daemon", "indidriver", "tools", "images", "tests",
                              "bench"} else None


def breaks(path, quoted, header):
    """Why `path` must not include `header`, or None."""
    folder = folder_of(path)
    own = project_folder(header) if quoted else None
    toolkit = header.startswith("wx/") and not quoted
    if folder == "server":
        if TOOLKIT_FREE_SERVER.match(path) and (toolkit or (own and not TOOLKIT_FREE_SERVER.match(header))):
            return "the frame, the moments and the sleeps build without the toolkit and the rest of server/"
        if own and own != "server":
            return "server/ builds on nothing of the program's but itself"
        if toolkit and header not in TOOLKIT_BASE:
            return "server/ uses only the toolkit's base and net"
    elif folder == "widgets":
        if own and own not in {"widgets", "images"}:
            return "widgets/ knows nothing of guiding"
    elif folder == "app":
        if own and own not in {"app", "server", "widgets", "images"}:
            return "app/ puts server/ and widgets/ together, nothing else"
    elif folder == "daemon/report":
        if toolkit:
            return "the report builds without the toolkit"
        if own and not (header.startswith("daemon/report/") or REPORT_SERVER.match(header)):
            return "the report builds on itself and the toolkit-free headers of server/ alone"
    elif folder.startswith("daemon"):
        if own and own not in {"daemon", "server"}:
            return "daemon/ builds on server/ alone"
        if toolkit and header not in TOOLKIT_BASE:
            return "daemon/ uses only the toolkit's base and net"
        if not quoted and DISPLAY.match(header):
            return "daemon/ has no display"
    elif folder == "indidriver":
        if toolkit:
            return "the INDI driver builds without the toolkit"
        if own and own != "indidriver" and not TOOLKIT_FREE_SERVER.match(header):
            return "the INDI driver builds on the frame of server/ alone"
    elif folder == "tools":
        if toolkit:
            return "the guide client builds without the toolkit"
        if own and own != "tools" and not TOOLKIT_FREE_SERVER.match(header):
            return "the guide client builds on the frame and the sleeps of server/ alone"
    if folder in {"server", "tools", "indidriver"} or folder.startswith("daemon"):
        if not quoted and DISPLAY.match(header):
            return f"{folder}/ has no display"
    return None


NAMES_SECTION = "## Where the window's names live"
NAME_ROW = re.compile(r"^\|(.+)\|\s*`([^`]+)`\s*\|\s*$")


def misplaced_names(root):
    """Each name of ARCHITECTURE.md's table of names that its file does not hold."""
    with open(os.path.join(root, "ARCHITECTURE.md"), encoding="utf-8") as doc:
        text = doc.read()
    if NAMES_SECTION not in text:
        return [f"ARCHITECTURE.md: no section {NAMES_SECTION!r}"]
    section = text.split(NAMES_SECTION, 1)[1].split("\n## ", 1)[0]
    missing = []
    rows = 0
    for line in section.splitlines():
        row = NAME_ROW.match(line)
        if not row:
            continue
        rows += 1
        path = row.group(2)
        try:
            with open(os.path.join(root, path), encoding="utf-8") as source:
                held = source.read()
        except OSError:
            missing.append(f"ARCHITECTURE.md: {path} does not exist")
            continue
        for name in re.findall(r"`([A-Za-z_][A-Za-z_0-9]*)`", row.group(1)):
            if not re.search(rf"\b{name}\b", held):
                missing.append(f"{path}: {name}: not there, as ARCHITECTURE.md says")
    if rows == 0:
        missing.append(f"ARCHITECTURE.md: {NAMES_SECTION!r} has no names")
    return missing


def main():
    root = sys.argv[1]
    broken = misplaced_names(root)
    for folder in ("server", "widgets", "app", "daemon", "indidriver", "tools"):
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not re.search(r"\.(h|cpp)(\.in)?$", name):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root)
                with open(os.path.join(root, path), encoding="utf-8") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if match:
                            why = breaks(path, match.group(1) == '"', match.group(2))
                            if why:
                                broken.append(f"{path}:{number}: {match.group(2)}: {why}")
    for line in broken:
        print(line)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
