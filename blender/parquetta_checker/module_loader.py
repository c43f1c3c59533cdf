# SPDX-License-Identifier: GPL-3.0-or-later
"""Finds the parquetta module: the copy packed with the add-on (the legacy zip carries it beside
these files; the extension installs it from its wheel), else the one installed for the system's
Python. When it cannot be loaded, the panel shows why and what to install."""

import glob
import importlib
import os
import re
import sys
import sysconfig

# The Python that the packed module is built for: CPython 3.11, which Blender 4.1 and later and
# Debian 12's Blender 3.4 run.
BUILT_FOR = (3, 11)

_state = {"module": None, "failure": None}


def _compiled_cores(folder):
    return sorted(glob.glob(os.path.join(folder, "_core*.so")) + glob.glob(os.path.join(folder, "_core*.pyd")))


def _built_for(cores):
    """The Python version that the compiled cores' names say they are for ("3.11"), or the packed one's."""
    for core in cores:
        match = re.search(r"\.cpython-(\d)(\d+)", os.path.basename(core))
        if match:
            return f"{match.group(1)}.{match.group(2)}"
    return f"{BUILT_FOR[0]}.{BUILT_FOR[1]}"


def _explain(error, folder):
    """Lines for the panel: what failed and what to install."""
    running = f"{sys.version_info.major}.{sys.version_info.minor}"
    suffix = sysconfig.get_config_var("EXT_SUFFIX") or ""
    cores = _compiled_cores(folder) if folder else []
    built = _built_for(cores)
    if cores and not any(c.endswith(suffix) for c in cores):
        return [f"The parquetta module here is built for Python {built};",
                f"this Blender runs Python {running}.",
                f"Install the Parquetta add-on built for Python {running},",
                "or use a Blender that runs Python " + built + "."]
    if folder is None:
        return ["The parquetta module is not installed.",
                "Install the Parquetta add-on's zip, which carries it,",
                f"or the parquetta package for Python {running}."]
    return ["The parquetta module cannot be loaded:", str(error)[:200],
            "Install the Parquetta add-on's zip again."]


def _import():
    package = __package__ or "parquetta_checker"
    try:
        return importlib.import_module(package + ".parquetta"), None
    except Exception as error:  # a module that fails as it loads is reported in the panel, whatever it raised
        # Absent (not packed with this add-on) is the one failure that the system's copy may mend.
        if not (isinstance(error, ModuleNotFoundError) and error.name == package + ".parquetta"):
            return None, (error, os.path.join(os.path.dirname(__file__), "parquetta"))
    try:
        return importlib.import_module("parquetta"), None
    except Exception as error:  # as above
        spec_folder = None
        for entry in sys.path:
            candidate = os.path.join(entry, "parquetta")
            if os.path.isdir(candidate):
                spec_folder = candidate
                break
        return None, (error, spec_folder)


def try_load():
    """The module, or None with the reason kept for failure()."""
    if _state["module"] is not None:
        return _state["module"]
    module, problem = _import()
    if module is None:
        _state["failure"] = _explain(*problem)
        return None
    if not hasattr(module, "OPTIONS"):
        _state["failure"] = ["The parquetta module at " + os.path.dirname(module.__file__),
                             "is older than this add-on: it has no option table.",
                             "Install the Parquetta add-on's zip of the same version."]
        return None
    _state["module"], _state["failure"] = module, None
    return module


def load():
    module = try_load()
    if module is None:
        raise RuntimeError(" ".join(_state["failure"]))
    return module


def failure():
    """The panel's lines when the module could not be loaded, else None."""
    return _state["failure"]
