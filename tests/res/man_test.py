#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The built manual pages: groff finds nothing to warn about, and every section reads to its end."""
import argparse
import re
import subprocess
import sys

parser = argparse.ArgumentParser()
parser.add_argument("--man", required=True, help="folder of the built .1 pages")
args = parser.parse_args()

# Phrases that must come out in the formatted text, by section, each near the end of what it
# belongs to (a line that troff takes for a macro cuts a section short).
expected = {
    "parquetta.1": {"THE DIALOG": ["or that type is chosen", "cell map, written beside the image",
                                   "makes the same image"],
                    "ENVIRONMENT": ["PARQUETTA_THREADS", "QT_QPA_PLATFORM", "without it, the system's."],
                    "EXIT STATUS": ["a file option of parquetta-render"],
                    "DESCRIPTION": [".bmp", ".png", "Options"]},
    "parquetta-render.1": {"FILES": ["-o, --thumbnail and --cell-map are written"],
                           "ENVIRONMENT": ["PARQUETTA_THREADS", "with one line on standard error that says so",
                                           "FONTCONFIG_FILE", "the system's."],
                           "EXIT STATUS": ["or --color-tag srgb for a .bmp"]},
}


HEADINGS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "THE DIALOG", "NOTES", "EXIT STATUS", "ENVIRONMENT",
            "FILES", "EXAMPLES", "SEE ALSO", "AUTHOR", "REPORTING BUGS", "COPYRIGHT"]


def section(flat, name):
    """The text of section `name` up to the next heading, in the page's flattened text."""
    at = lambda heading: [m.start() for m in re.finditer(r"(?<!\S)" + re.escape(heading) + r"(?!\S)", flat)]
    starts = at(name)
    if not starts:
        return ""
    begin = starts[0] + len(name)
    ends = [p for heading in HEADINGS if heading != name for p in at(heading) if p > begin]
    return flat[begin:min(ends, default=len(flat))]


failures = []
for page, phrases in expected.items():
    path = f"{args.man}/{page}"
    lint = subprocess.run(["groff", "-man", "-ww", "-z", path], capture_output=True, text=True)
    if lint.returncode != 0 or lint.stderr.strip():
        failures.append(f"{page}: groff -man -ww -z says: {lint.stderr.strip()} (status {lint.returncode})")
    text = subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou", path], capture_output=True, text=True).stdout
    flat = " ".join(text.replace("\u2010", "-").replace("\u2212", "-").split())
    for name, wanted in phrases.items():
        body = section(flat, name)
        for phrase in wanted:
            if phrase not in body:
                failures.append(f"{page}: '{phrase}' is missing from its {name} section")
print("\n".join(failures) if failures else "both pages are clean")
sys.exit(1 if failures else 0)
