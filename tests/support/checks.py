# SPDX-License-Identifier: MIT
"""Checks that go on past a failure, for the test scripts that run many independent checks: each
failure is kept with what was seen, and all of them are said at the end.

    checks = Checks()
    check = checks.check
    check("wheel name", name.startswith("parquetta-"), name)
    checks.equal("bl_info version", found, (1, 2, 0))
    ...
    sys.exit(checks.report("wheel"))
"""


class Checks:
    def __init__(self):
        self.failures = []

    def check(self, name, ok, detail=""):
        """Keeps "name: detail" when ok is false; gives ok back, so that a check can guard the
        ones that depend on it."""
        if not ok:
            self.failures.append(f"{name}: {detail}")
        return ok

    def equal(self, name, found, wanted):
        """Keeps "name: found, not wanted" (each as repr) unless found equals wanted; gives back
        whether it does."""
        return self.check(name, found == wanted, f"{found!r}, not {wanted!r}")

    def report(self, what):
        """Says each failure and then whether `what` passed; gives the exit status, 1 on a
        failure."""
        for failure in self.failures:
            print("FAIL", failure)
        print(f"{what}:", "failed" if self.failures else "passed")
        return 1 if self.failures else 0
