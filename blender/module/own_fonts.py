# SPDX-License-Identifier: GPL-3.0-or-later
"""The self-contained module's fonts: fontconfig (linked into the module) reads the configuration
in fonts/ beside this file, which lists the faces carried there, metric-compatible with the
default face, and then the system's own configuration and font folders where they exist.

Set before the first render, when the module's fontconfig loads its configuration; a
FONTCONFIG_FILE already set is left as it is."""

import os

os.environ.setdefault("FONTCONFIG_FILE", os.path.join(os.path.dirname(os.path.abspath(__file__)), "fonts", "fonts.conf"))
