#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The shell completions made from the option table, run in the shells themselves.

bash (with Debian's bash-completion) completes an option's beginning to the option and an
option's value to its choices, after a space, after '=' and after a shortened option, and -o to
image files and folders only; every long option of --help is offered, and nothing else. fish does
the same with `complete -C`. zsh, in an interactive shell on a pseudo-terminal (zsh/zpty), completes
the lines typed with a Tab as expected.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Checks  # noqa: E402

parser = argparse.ArgumentParser()
parser.add_argument("--completions", required=True, help="the built completions folder")
parser.add_argument("--render", required=True, help="parquetta-render, for its --help")
args = parser.parse_args()
args.completions = os.path.abspath(args.completions)
checks = Checks()
check = checks.equal


BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"

# Types each line and a Tab into an interactive zsh on a pseudo-terminal, then turns the line into
# "echo RESULTn:" and runs it: what Tab made of each line, one per output line.
ZSH_DRIVER = r"""
zmodload zsh/zpty
folder=$1; shift
zpty z zsh -f -i
zpty -w z "PS1=''; PROMPT_EOL_MARK=''; fpath=(${(q)folder} \$fpath); autoload -Uz compinit; compinit -u -D"
integer n=0
for line in "$@"; do
  zpty -w -n z "$line"$'\t'
  sleep 0.5
  zpty -w -n z $'\C-a'"echo RESULT$((++n)):"$'\C-e\n'
done
sleep 0.5
out=''
while zpty -r -t z chunk; do out+=$chunk; done
zpty -d z
print -r -- "${out//$'\r'/}" | grep -a '^RESULT[0-9]*:'
"""


def bash_complete(program, words, cwd):
    """COMPREPLY of the program's completion function for the command line `words`, whose last
    word is the one being completed, split as readline splits it (at '=' too)."""
    line = " ".join(words).replace(" = ", "=").replace(" =", "=")
    script = f"""
source {BASH_COMPLETION}
source {os.path.join(args.completions, "bash", program)}
COMP_WORDS=({" ".join(shell_quoted(w) for w in words)})
COMP_CWORD={len(words) - 1}
COMP_LINE={shell_quoted(line)}
COMP_POINT={len(line)}
{"_" + program.replace("-", "_")} {program} {shell_quoted(words[-1])} {shell_quoted(words[-2])}
printf '%s\\n' "${{COMPREPLY[@]}}"
"""
    r = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], capture_output=True, text=True, timeout=60,
                       cwd=cwd)
    if r.returncode != 0 or r.stderr:
        checks.failures.append(f"bash {words!r}: status {r.returncode}, {r.stderr.strip()}")
    return [w for w in r.stdout.split("\n") if w]


def shell_quoted(word):
    return "'" + word.replace("'", "'\\''") + "'"


help_text = subprocess.run([args.render, "--help"], capture_output=True, text=True, timeout=60).stdout
help_options = sorted(set(re.findall(r"^ {2}(?:-\w, | {4})(--[a-z][a-z-]*)", help_text, re.M)))

scratch = tempfile.mkdtemp(prefix="parquetta_completion.")
try:
    for name in ("a.png", "b.EXR", "c.txt", "map.json"):
        open(os.path.join(scratch, name), "w").close()
    os.mkdir(os.path.join(scratch, "folder"))

    if os.path.exists(BASH_COMPLETION):
        complete = lambda *words: bash_complete("parquetta-render", ["parquetta-render", *words], scratch)
        check("bash --lab", complete("--lab"), ["--labels"])
        for words in (("--labels", ""), ("--labels", "=", ""), ("--lab", ""), ("--width", "8", "--labels", "")):
            check(f"bash {' '.join(words)}", complete(*words), ["text", "coordinates"])
        check("bash --labels c", complete("--labels", "c"), ["coordinates"])
        check("bash --palette o", complete("--palette", "o"), ["okabe-ito"])
        check("bash -o", sorted(complete("-o", "")), ["a.png", "b.EXR", "folder"])
        check("bash --cell-map", sorted(complete("--cell-map", "")), ["folder", "map.json"])
        check("bash --width (a number)", complete("--width", ""), [])
        check("bash --cell (ambiguous)", complete("--cell", ""), [])
        offered = sorted(w for w in complete("--") if w.startswith("--"))
        check("bash offers the options of --help", offered, help_options)
        desktop = bash_complete("parquetta", ["parquetta", "--"], scratch)
        check("bash parquetta offers no file option", [w for w in desktop if w in ("--output", "--thumbnail", "--cell-map")], [])
        check("bash parquetta --labels", bash_complete("parquetta", ["parquetta", "--labels", ""], scratch),
              ["text", "coordinates"])
    else:
        checks.failures.append(f"{BASH_COMPLETION} is missing (bash-completion, in scripts/setup's test group)")

    fish = shutil.which("fish")
    if fish:
        def fish_complete(line):
            script = f"source {shell_quoted(os.path.join(args.completions, 'fish', 'parquetta-render.fish'))}; " \
                     f"complete -C{shell_quoted(line)}"
            r = subprocess.run([fish, "--no-config", "-c", script], capture_output=True, text=True, timeout=60,
                               cwd=scratch)
            if r.returncode != 0 or r.stderr:
                checks.failures.append(f"fish {line!r}: status {r.returncode}, {r.stderr.strip()}")
            return [w.split("\t")[0] for w in r.stdout.split("\n") if w]
        check("fish --lab", fish_complete("parquetta-render --lab"), ["--labels"])
        check("fish --labels", sorted(fish_complete("parquetta-render --labels ")), ["coordinates", "text"])
        check("fish -o", sorted(fish_complete("parquetta-render -o ")), ["a.png", "b.EXR", "folder/"])
        check("fish offers the options of --help",
              sorted(w for w in fish_complete("parquetta-render --") if w.startswith("--")), help_options)
    else:
        checks.failures.append("fish is missing (in scripts/setup's test group)")

    zsh = shutil.which("zsh")
    if zsh:
        for program in ("parquetta-render", "parquetta"):
            path = os.path.join(args.completions, "zsh", "_" + program)
            r = subprocess.run([zsh, "-n", path], capture_output=True, text=True, timeout=60)
            check(f"zsh -n _{program}", (r.returncode, r.stderr), (0, ""))
        typed = {"parquetta-render --lab": "parquetta-render --labels",
                 "parquetta-render --labels c": "parquetta-render --labels coordinates",
                 "parquetta-render --labels=c": "parquetta-render --labels=coordinates",
                 "parquetta-render --palette ok": "parquetta-render --palette okabe-ito",
                 "parquetta-render -o b": "parquetta-render -o b.EXR",
                 "parquetta-render --cell-map m": "parquetta-render --cell-map map.json",
                 "parquetta --lab": "parquetta --labels"}
        driver = os.path.join(scratch, "driver.zsh")
        with open(driver, "w", encoding="utf-8") as f:
            f.write(ZSH_DRIVER)
        r = subprocess.run([zsh, "-f", driver, os.path.join(args.completions, "zsh"), *typed], capture_output=True,
                           text=True, timeout=60, cwd=scratch)
        results = dict(line.split(":", 1) for line in r.stdout.splitlines())
        for n, (line, wanted) in enumerate(typed.items(), 1):
            check(f"zsh {line!r} Tab", results.get(f"RESULT{n}", r.stderr).rstrip("= "), wanted)
    else:
        checks.failures.append("zsh is missing (in scripts/setup's test group)")
finally:
    shutil.rmtree(scratch, ignore_errors=True)

sys.exit(checks.report("completions"))
