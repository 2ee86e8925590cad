#!/usr/bin/env python3
"""Print deb-src entries (deb822) for the release's main component, made from the deb
entries of this machine's own apt sources.

    deb_src_entries.py CODENAME SOURCE_FILE...

Reads one-line files (*.list) and deb822 files (*.sources); an entry is taken when it
is a `deb` entry of CODENAME with the main component, and keeps its URIs and its key
(signed-by) so that the sources are checked as the binaries are. Whatever mirror or
proxy the machine uses is thus the one the sources come through.
"""
import sys


def one_line_entries(text):
    for line in text.splitlines():
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        kind, rest = words[0], words[1:]
        options = {}
        if rest and rest[0].startswith("["):
            option_words = []
            while rest:
                word = rest.pop(0)
                option_words.append(word)
                if word.endswith("]"):
                    break
            for option in " ".join(option_words).strip("[]").split():
                key, _, value = option.partition("=")
                options[key.lower()] = value
        if len(rest) < 3:
            continue
        yield {"types": [kind], "uris": [rest[0]], "suites": [rest[1]], "components": rest[2:],
               "signed-by": options.get("signed-by", ""), "enabled": "yes"}


def deb822_entries(text):
    fields, last = {}, None
    for line in text.splitlines() + [""]:
        if line.startswith("#"):
            continue
        if not line.strip():
            if fields:
                yield {"types": fields.get("types", "").split(), "uris": fields.get("uris", "").split(),
                       "suites": fields.get("suites", "").split(),
                       "components": fields.get("components", "").split(),
                       "signed-by": fields.get("signed-by", ""),
                       "enabled": fields.get("enabled", "yes").strip().lower()}
            fields, last = {}, None
        elif line[0] in " \t" and last:
            # A continued field: an inline key keeps its lines.
            fields[last] += "\n" + line
        else:
            key, _, value = line.partition(":")
            last = key.strip().lower()
            fields[last] = value.strip()


def main():
    codename, paths = sys.argv[1], sys.argv[2:]
    stanzas = []
    for path in paths:
        with open(path, encoding="utf-8") as source:
            text = source.read()
        entries = deb822_entries(text) if path.endswith(".sources") else one_line_entries(text)
        for entry in entries:
            if (entry["enabled"] != "no" and "deb" in entry["types"] and codename in entry["suites"]
                    and "main" in entry["components"] and entry["uris"]):
                stanza = ["Types: deb-src", "URIs: " + " ".join(entry["uris"]),
                          "Suites: " + codename, "Components: main"]
                if entry["signed-by"]:
                    stanza.append("Signed-By: " + entry["signed-by"])
                stanzas.append("\n".join(stanza))
    if not stanzas:
        sys.exit("no deb entry for %s main in %s" % (codename, " ".join(paths) or "no source file"))
    print("\n\n".join(stanzas))


if __name__ == "__main__":
    main()
