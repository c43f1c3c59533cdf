# SPDX-License-Identifier: MIT
"""Writes the package's type stub: the template's "**settings: Any" of each function becomes its
keyword-only parameters as the built module's signatures have them, each typed from its row of
parquetta.OPTIONS.

    python3 -P make_stub.py TEMPLATE OUTPUT   (with the built package on PYTHONPATH; -P keeps
    this folder, the package's sources without the compiled core, off the path)
"""
import inspect
import re
import sys

import parquetta

# Keywords that are not renderer options.
EXTRA_TYPES = {
    "progress": "Callable[[float], object] | None",
}
FILE_NAME = "str | bytes | os.PathLike[str] | os.PathLike[bytes] | None"


def type_of(option):
    kind = option["kind"]
    if option["keyword"] in ("thumbnail", "cell_map"):
        return FILE_NAME
    if kind == "int":
        return "SupportsIndex | None"
    if kind == "flag":
        return "bool | None"
    if kind == "choice":
        words = ", ".join(repr(c) for c in option["choices"])
        numbers = [c for c in option["choices"] if c.isdigit()]
        if numbers:  # a number among words is taken as a number too
            words += ", " + ", ".join(numbers)
        return f"Literal[{words}] | None"
    if kind == "colors":
        return "str | Sequence[str] | None"
    if kind == "text" and option["default"] is None:  # a grid or a size, often one number
        return "str | SupportsIndex | None"
    return "str | None"


def parameters(function):
    options = {option["keyword"]: option for option in parquetta.OPTIONS}
    lines = ["    *,"]
    for parameter in inspect.signature(function).parameters.values():
        if parameter.kind is not inspect.Parameter.KEYWORD_ONLY:
            continue
        name = parameter.name
        kind = EXTRA_TYPES[name] if name in EXTRA_TYPES else type_of(options[name])
        default = parameter.default
        if isinstance(default, tuple):
            default = list(default)  # a stub default is a plain literal
        lines.append(f"    {name}: {kind} = {default!r},")
    return "\n".join(lines) + "\n"


def main(template, output):
    text = open(template, encoding="utf-8").read()
    pattern = re.compile(r"^def (\w+)\(\n((?:    .*\n)*?)    \*\*settings: Any,\n", re.M)

    def fill(match):
        return f"def {match[1]}(\n{match[2]}{parameters(getattr(parquetta, match[1]))}"

    text, count = pattern.subn(fill, text)
    if count == 0:
        sys.exit(f"{template}: no function takes **settings")
    open(output, "w", encoding="utf-8").write(text)


if __name__ == "__main__":
    main(*sys.argv[1:])
