"""The deb-src entries the Windows build fetches the toolkit's source through are made
from the machine's own apt sources, whatever their format and whichever mirror they name."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "deb_src_entries.py")


def entries(*files):
    """Runs the script on files of (name, text); returns (status, output, errors)."""
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for name, text in files:
            paths.append(os.path.join(folder, name))
            with open(paths[-1], "w", encoding="utf-8") as out:
                out.write(text)
        run = subprocess.run([sys.executable, SCRIPT, "bookworm", *paths], capture_output=True, text=True)
        return run.returncode, run.stdout, run.stderr


class DebSrcEntries(unittest.TestCase):
    def test_takes_the_releases_main_entries_in_either_format(self):
        cases = [
            ("one line with its key", "sources.list",
             "deb [arch=amd64 signed-by=/k.gpg] http://mirror.test/debian bookworm main contrib\n",
             "Types: deb-src\nURIs: http://mirror.test/debian\nSuites: bookworm\nComponents: main\nSigned-By: /k.gpg\n"),
            ("one line, no options, a comment after", "a.list",
             "deb http://proxy.test:3142/debian bookworm main # the cache\n",
             "Types: deb-src\nURIs: http://proxy.test:3142/debian\nSuites: bookworm\nComponents: main\n"),
            ("deb822 with a comment line and several suites", "debian.sources",
             "Types: deb\n# a snapshot once\nURIs: http://mirror.test/debian\nSuites: bookworm bookworm-updates\n"
             "Components: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n",
             "Types: deb-src\nURIs: http://mirror.test/debian\nSuites: bookworm\nComponents: main\n"
             "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n"),
            ("deb822 with an inline key over several lines", "inline.sources",
             "Types: deb deb-src\nURIs: http://mirror.test/debian\nSuites: bookworm\nComponents: main\n"
             "Signed-By:\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n abc\n -----END PGP PUBLIC KEY BLOCK-----\n",
             "Types: deb-src\nURIs: http://mirror.test/debian\nSuites: bookworm\nComponents: main\n"
             "Signed-By: \n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n abc\n -----END PGP PUBLIC KEY BLOCK-----\n"),
        ]
        for what, name, text, want in cases:
            with self.subTest(what):
                status, out, err = entries((name, text))
                self.assertEqual(status, 0, err)
                self.assertEqual(out, want)

    def test_leaves_out_other_suites_components_kinds_and_disabled_entries(self):
        status, out, _ = entries(("sources.list",
                                  "deb http://a.test/debian bookworm-updates main\n"
                                  "deb http://b.test/debian bookworm contrib\n"
                                  "deb-src http://c.test/debian bookworm main\n"
                                  "# deb http://d.test/debian bookworm main\n"
                                  "deb http://e.test/debian bookworm main\n"),
                                 ("off.sources", "Types: deb\nURIs: http://f.test/debian\nSuites: bookworm\n"
                                                 "Components: main\nEnabled: no\n"))
        self.assertEqual(status, 0)
        self.assertEqual(out, "Types: deb-src\nURIs: http://e.test/debian\nSuites: bookworm\nComponents: main\n")

    def test_says_so_when_no_entry_serves_the_release(self):
        status, out, err = entries(("sources.list", "deb http://a.test/debian bullseye main\n"))
        self.assertNotEqual(status, 0)
        self.assertEqual(out, "")
        self.assertIn("no deb entry for bookworm main", err)


if __name__ == "__main__":
    unittest.main()
