#!/usr/bin/env python3
"""Write the AppStream metadata from its template, its releases from the changelog.

    releases.py CHANGELOG TEMPLATE OUT KEY=VALUE...

Each changelog entry becomes a release with its version, its date and its items; the
other @KEY@ of the template are replaced by the values given.
"""
import email.utils
import re
import sys
from xml.sax.saxutils import escape


def releases(changelog):
    entries, entry = [], None
    for line in changelog.splitlines():
        head = re.match(r"^\S+ \(([^)]+)\)", line)
        if head:
            entry = {"version": head.group(1), "items": []}
            entries.append(entry)
        elif entry and line.startswith("  * "):
            entry["items"].append(line[4:].strip())
        elif entry and line.startswith("    ") and entry["items"]:
            entry["items"][-1] += " " + line.strip()
        elif entry and line.startswith(" -- "):
            entry["date"] = email.utils.parsedate_to_datetime(line.split(">", 1)[1].strip()).date().isoformat()
    lines = []
    for e in entries:
        lines.append('    <release version="%s" date="%s">' % (escape(e["version"]), e["date"]))
        lines.append("      <description>")
        lines.append("        <ul>")
        lines += ["          <li>%s</li>" % escape(item) for item in e["items"]]
        lines.append("        </ul>")
        lines.append("      </description>")
        lines.append("    </release>")
    return "\n".join(lines)


def main():
    changelog, template, out = sys.argv[1:4]
    values = dict(arg.split("=", 1) for arg in sys.argv[4:])
    with open(changelog, encoding="utf-8") as f:
        values["WXORVALIS_RELEASES"] = releases(f.read())
    with open(template, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"@([A-Z_]+)@", lambda m: values[m.group(1)], text)
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
