#!/usr/bin/env python3
"""The built manual pages: groff finds nothing to warn about, and every section reads to its end."""
import argparse
import subprocess
import sys

parser = argparse.ArgumentParser()
parser.add_argument("--man", required=True, help="folder of the built .1 pages")
args = parser.parse_args()

# Phrases that must come out in the formatted text, each near the end of what it belongs to.
expected = {
    "parquetta.1": ["the PNG type is chosen", "cell map, written beside the image", ".png",
                    "makes the same image", "Options"],
    "parquetta-render.1": ["--cell-map", "are written"],
}
failures = []
for page, phrases in expected.items():
    path = f"{args.man}/{page}"
    lint = subprocess.run(["groff", "-man", "-ww", "-z", path], capture_output=True, text=True)
    if lint.returncode != 0 or lint.stderr.strip():
        failures.append(f"{page}: groff -man -ww -z says: {lint.stderr.strip()} (status {lint.returncode})")
    text = subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou", path], capture_output=True, text=True).stdout
    flat = " ".join(text.replace("\u2010", "-").replace("\u2212", "-").split())
    for phrase in phrases:
        if phrase not in flat:
            failures.append(f"{page}: '{phrase}' is missing from the formatted page")
print("\n".join(failures) if failures else "both pages are clean")
sys.exit(1 if failures else 0)
