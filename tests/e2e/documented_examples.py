#!/usr/bin/env python3
"""The examples a user is shown, run as shown: every shell block of README.md, the EXAMPLES
of the man pages and those of `wxorvalis-guide --help`, in order, in a scratch folder.

A README `console` block's output, times and stamps masked, must be what its commands print.
A man page's or the help's client example must have every frame it sends carried out by a
recording server; a server example must come up, listen and stop cleanly.

The programs are those that `./run.sh` builds, by its own build step, into a folder of
BUILD_DIR: what the README's sections use must be built there, as it is for a newcomer.

    documented_examples.py SOURCE_DIR BUILD_DIR
"""
import difflib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

GUARD_S = 120  # only so that a hung example fails the test instead of hanging it
# A block the tests cannot run has `<!-- not run: why -->` right above it: the reason is
# for whoever edits the README, the rendered page shows none of it.
NOT_RUN = re.compile(r"^<!-- not run: \S.*-->$")
WITH_WINDOW = "<!-- with the window -->"
BLOCK_MARK = "@@documented-example {}@@"

failures = []


def fail(where, message):
    failures.append(f"{where}: {message}")


# Times of day, ISO stamps, frame stamps and the record's clock readings differ every run,
# the server's zone from machine to machine.
MASKS = [
    (re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d"), "<when>"),
    (re.compile(r'"zone":"[+-]\d\d:\d\d"'), '"zone":<zone>'),
    (re.compile(r"\b\d\d:\d\d:\d\d\.\d{3}\b"), "<time>"),
    (re.compile(r"\bM\d{8}R"), "M<stamp>R"),
    (re.compile(r'"(\w+_us|stamp)":\d+'), r'"\1":<n>'),
]


def masked(text):
    for pattern, replacement in MASKS:
        text = pattern.sub(replacement, text)
    return text


class Block:
    def __init__(self, where, kind, lines, marks):
        self.where = where
        self.kind = kind
        self.marks = marks
        self.commands = []
        self.expected = []
        if kind == "console":
            for line in lines:
                if line.startswith("$ "):
                    self.commands.append(line[2:])
                elif line.startswith("> ") or line == ">":
                    self.commands.append(line[2:])
                else:
                    self.expected.append(line)
        else:
            self.commands = lines


def readme_blocks(path):
    """The README's sh and console blocks, with the markers before them checked."""
    lines = open(path, encoding="utf-8").read().split("\n")
    blocks = []
    i = 0
    while i < len(lines):
        fence = re.match(r"^(\s*)```(\S*)\s*$", lines[i])
        if not fence:
            i += 1
            continue
        indent, kind = fence.group(1), fence.group(2)
        start = i
        body = []
        i += 1
        while i < len(lines) and lines[i].strip() != "```":
            body.append(lines[i][len(indent):] if lines[i].startswith(indent) else lines[i].lstrip())
            i += 1
        i += 1
        if kind not in ("sh", "console"):
            continue
        where = f"README.md:{start + 1}"
        marks = set()
        above = start - 1
        while above >= 0 and lines[above].strip().startswith("<!--"):
            marks.add(lines[above].strip())
            above -= 1
        not_run = any(NOT_RUN.match(mark) for mark in marks)
        unknown = {mark for mark in marks if mark != WITH_WINDOW and not NOT_RUN.match(mark)}
        if unknown:
            fail(where, f"unknown marker {sorted(unknown)}; a block not run says why: '<!-- not run: why -->'")
        if not not_run:
            blocks.append(Block(where, kind, body, marks))
    return blocks


def roff_text(line):
    text = line[3:].strip() if line.startswith(".B ") else line
    if len(text) >= 2 and text[0] == '"' and text[-1] == '"':
        text = text[1:-1]
    pieces = text.split("\\\\")
    for escape, plain in ((r"\-", "-"), (r"\(aq", "'"), (r"\(dq", '"'), (r"\e", "\\")):
        pieces = [piece.replace(escape, plain) for piece in pieces]
    return "\\".join(pieces)


def man_examples(path):
    """Each example of the page's EXAMPLES section (an .RS ... .RE group) as lines of text."""
    examples = []
    inside = False
    current = None
    for line in open(path, encoding="utf-8").read().split("\n"):
        if line.startswith(".SH"):
            inside = line.strip() == ".SH EXAMPLES"
            continue
        if not inside:
            continue
        if line.startswith(".RS"):
            current = []
        elif line.startswith(".RE") and current is not None:
            examples.append(current)
            current = None
        elif current is not None and line.startswith(".B "):
            text = roff_text(line)
            # A line ending in a backslash goes on on the next one, as in the shell.
            if current and current[-1].endswith("\\"):
                current[-1] = current[-1] + "\n" + text
            else:
                current.append(text)
    return examples


def help_examples(guide):
    text = subprocess.run([guide, "--help"], capture_output=True, text=True, check=True).stdout
    examples = []
    inside = False
    for line in text.split("\n"):
        if line == "Examples:":
            inside = True
        elif inside and not line.strip():
            break
        elif inside and re.match(r"^  \S", line):
            examples.append([line.strip()])
    return examples


class Scratch:
    """A folder of its own for the examples, in which `build` is the built tree."""

    def __init__(self, build):
        self.path = tempfile.mkdtemp(prefix="documented-examples.")
        self.build = build
        os.symlink(build, os.path.join(self.path, "build"))
        self.bin = os.path.join(self.path, "bin")
        os.mkdir(self.bin)
        for program in ("wxorvalis", "wxorvalisd", "wxorvalis-report", "indi_wxorvalis"):
            os.symlink(os.path.join(build, program), os.path.join(self.bin, program))
        # The man pages' and help's guide client tells each frame it sends, so that what
        # the server recorded can be held against it.
        self.sent_log = os.path.join(self.path, "sent.log")
        wrapper = os.path.join(self.bin, "wxorvalis-guide")
        with open(wrapper, "w") as out:
            out.write(f'#!/bin/sh\nexec "{build}/wxorvalis-guide" -v "$@" 2>>"{self.sent_log}"\n')
        os.chmod(wrapper, 0o755)

    def run(self, script, env=None):
        """Runs a bash script in its own session; every process it leaves is ended. Its output
        goes to a file, which what it left in the background cannot hold open."""
        with tempfile.TemporaryFile(mode="w+") as out:
            process = subprocess.Popen(["bash", "-c", script], cwd=self.path, env=env, stdout=out,
                                       stderr=subprocess.STDOUT, text=True, start_new_session=True)
            try:
                status = process.wait(timeout=GUARD_S)
            except subprocess.TimeoutExpired:
                status = None
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            if status is None:
                status = process.wait()
                out.write(f"\n(still running after {GUARD_S} s)")
            out.seek(0)
            return status, out.read()

    def clean(self):
        shutil.rmtree(self.path, ignore_errors=True)


def readme_script(blocks):
    """One shell for the whole README, as a user pastes block after block into one terminal."""
    parts = ["set -e", "exec 2>&1"]
    window = False
    for n, block in enumerate(blocks):
        wants_window = WITH_WINDOW in block.marks
        if window and not wants_window:
            parts.append('kill "$(cat window.pid)"; while kill -0 "$(cat window.pid)" 2>/dev/null; do sleep 0.1; done')
        if wants_window and not window:
            # Not a job of this shell, so that the README's %1 stays its own.
            parts.append("(build/wxorvalis >window.log 2>&1 & echo $! >window.pid)")
            parts.append("build/wxorvalis-guide --wait 20 --raw '' >/dev/null")
        window = wants_window
        parts.append(f"echo '{BLOCK_MARK.format(n)}'")
        parts.extend(block.commands)
    if window:
        parts.append('kill "$(cat window.pid)"')
    parts.append(f"echo '{BLOCK_MARK.format(len(blocks))}'")
    return "\n".join(parts) + "\n"


def check_readme(scratch, source):
    blocks = readme_blocks(os.path.join(source, "README.md"))
    if not blocks:
        fail("README.md", "no shell block to run")
        return
    status, out = scratch.run(readme_script(blocks))
    pieces = re.split(r"^@@documented-example (\d+)@@\n", out, flags=re.M)
    outputs = {int(pieces[i]): pieces[i + 1] for i in range(1, len(pieces) - 1, 2)}
    for n, block in enumerate(blocks):
        if n not in outputs:
            break
        got = outputs[n]
        if n + 1 not in outputs:
            fail(block.where, f"stopped here with status {status}:\n{got}")
            return
        if block.kind == "console":
            want = masked("\n".join(block.expected).rstrip("\n")).split("\n")
            printed = masked(got.rstrip("\n")).split("\n")
            if printed != want:
                diff = difflib.unified_diff(want, printed, "what the README shows", "what it printed", lineterm="")
                fail(block.where, "the output differs, times and stamps masked:\n" + "\n".join(diff))
    if len(blocks) not in outputs or status != 0:
        fail("README.md", f"the blocks did not all run (status {status}):\n{out}")


def recorded(record):
    if not os.path.exists(record):
        return []
    return [json.loads(line) for line in open(record, encoding="utf-8") if line.strip()]


def check_client_example(scratch, where, commands, guide):
    """Runs a client example against a recording server; each frame sent must be carried out."""
    record = os.path.join(scratch.path, "record.jsonl")
    for stale in (record, scratch.sent_log):
        if os.path.exists(stale):
            os.remove(stale)
    open(scratch.sent_log, "w").close()
    server = subprocess.Popen([os.path.join(scratch.build, "wxorvalisd"), "--record", record],
                              cwd=scratch.path, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        subprocess.run([guide, "--wait", "20", "--raw", ""], check=True, timeout=GUARD_S)
        env = dict(os.environ, PATH=scratch.bin + os.pathsep + os.environ["PATH"])
        frame = re.fullmatch(r"M-?\d{7,8}R.{5}D.{5}", commands[0]) if len(commands) == 1 else None
        if frame:
            # An example that is a frame itself is sent as it stands.
            status, out = scratch.run(f"{guide} --raw '{commands[0]}'")
            sent = 1
        else:
            status, out = scratch.run("set -e\n" + "\n".join(commands) + "\n", env)
            told = open(scratch.sent_log).read()
            sent = len(re.findall(r" sent M", told))
            out += told
            # What writes its frame itself, not through the guide client, writes one.
            if "wxorvalis-guide" not in "\n".join(commands):
                sent = 1
        if status != 0:
            fail(where, f"exit status {status}:\n{out}")
            return
        # Each line is written once its frame's pulses are over; a frame that was replaced
        # before it ran leaves none, so this waits out its time.
        deadline = time.monotonic() + 10
        while len(recorded(record)) < sent and time.monotonic() < deadline:
            time.sleep(0.05)
    finally:
        server.send_signal(signal.SIGTERM)
        _, err = server.communicate(timeout=GUARD_S)
    lines = recorded(record)
    ran = [r for r in lines if r.get("verdict") == "ran" and r.get("carried_out")]
    if len(ran) != sent or len(lines) != sent:
        fail(where, f"sent {sent} frame(s), the server carried out {len(ran)} of its {len(lines)} "
                    f"record line(s):\n{out}\n" + "\n".join(map(str, lines)) + f"\n{err}")


def check_server_example(scratch, where, commands, guide):
    """Runs a server example until its guide port listens, then stops it as a user would."""
    script = "set -e\n" + "\n".join(commands[:-1]) + f"\n{commands[-1]} &\nserver=$!\n" \
             f"{guide} --wait 20 --raw ''\nkill -TERM $server\nwait $server\n"
    env = dict(os.environ, PATH=scratch.bin + os.pathsep + os.environ["PATH"])
    status, out = scratch.run(script, env)
    if status != 0:
        fail(where, f"did not come up, listen and stop with status 0 (status {status}):\n{out}")


def check_examples(scratch, name, examples, guide):
    for n, commands in enumerate(examples, 1):
        where = f"{name}, example {n}"
        last = commands[-1]
        serves = any(re.match(r"^wxorvalisd\b", line) for line in commands)
        if serves and re.match(r"^wxorvalisd\b", last) and not last.rstrip().endswith("&"):
            check_server_example(scratch, where, commands, guide)
        elif serves:
            # It starts and stops its own server: it must just work.
            env = dict(os.environ, PATH=scratch.bin + os.pathsep + os.environ["PATH"])
            status, out = scratch.run("set -e\n" + "\n".join(commands) + "\n", env)
            if status != 0:
                fail(where, f"exit status {status}:\n{out}")
        else:
            check_client_example(scratch, where, commands, guide)


def tree_state(source):
    """What git sees changed in the source tree, files that git ignores aside."""
    return subprocess.run(["git", "-C", source, "status", "--porcelain", "--untracked-files=all"],
                          capture_output=True, text=True).stdout


PROGRAMS = ("wxorvalis", "wxorvalisd", "wxorvalis-report", "wxorvalis-guide", "indi_wxorvalis")


def run_sh_build(source, build):
    """The programs as ./run.sh builds them (scripts/common.sh's build_programs), in a folder
    of the test's build kept from run to run, so that later runs build only what changed.
    The programs are linked afresh each time: one no longer built must not be left there."""
    folder = os.path.join(build, "run-sh-build")
    for program in PROGRAMS:
        if os.path.exists(os.path.join(folder, program)):
            os.remove(os.path.join(folder, program))
    env = dict(os.environ, BUILD=folder, JOBS=os.environ.get("JOBS", "2"))
    done = subprocess.run(["bash", "-c", '. "$0/scripts/common.sh"; build_programs', source], env=env,
                          capture_output=True, text=True)
    if done.returncode != 0:
        fail("./run.sh's build", f"status {done.returncode}:\n{done.stderr[-4000:]}")
        return None
    return folder


def main():
    source, build = (os.path.abspath(arg) for arg in sys.argv[1:3])
    build = run_sh_build(source, build)
    if build is None:
        return report()
    guide = os.path.join(build, "wxorvalis-guide")
    scratch = Scratch(build)
    before = tree_state(source)
    try:
        check_readme(scratch, source)
        pages = sorted(p for p in os.listdir(os.path.join(source, "packaging")) if re.fullmatch(r".+\.\d\.in", p))
        # As the build made them, the guide port written in.
        for page in pages:
            check_examples(scratch, f"packaging/{page}", man_examples(os.path.join(build, "packaging", page[:-3])), guide)
        examples = help_examples(guide)
        if not examples:
            fail("wxorvalis-guide --help", "no examples")
        check_examples(scratch, "wxorvalis-guide --help", examples, guide)
        if tree_state(source) != before:
            fail("the source tree", f"the examples wrote into it:\n{tree_state(source)}")
    finally:
        scratch.clean()
    return report()


def report():
    for failure in failures:
        print(f"FAIL {failure}\n", file=sys.stderr)
    if not failures:
        print("every documented example ran as shown")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
