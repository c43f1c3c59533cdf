# SPDX-License-Identifier: GPL-3.0-or-later
"""The check of the tests that run inside Blender, where each step builds on the one before: the
first failure ends the test.

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    from blender_checks import check

Blender runs the script with --python; the SystemExit that a failure raises ends Blender with
status 1 and its message. A test that runs from a timer (where it does not reach) catches it and
ends the process itself.
"""


def check(name, ok, detail=""):
    """Says "ok   name", or ends the test with "FAIL name detail"."""
    if not ok:
        raise SystemExit(f"FAIL {name} {detail}")
    print(f"ok   {name}")
