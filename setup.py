# SPDX-License-Identifier: MIT
"""The wheel's build: the metadata is in pyproject.toml; this reads the version from CMake's
project() and builds the compiled core (parquetta._core) with CMake, without the desktop program,
the manual pages or the tests, in a folder of its own under build/."""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = pathlib.Path(__file__).resolve().parent
# Everything that the wheel's build writes goes under build/wheel, beside the CMake trees, or
# under PARQUETTA_WHEEL_BUILD when that names a folder.
WORK = pathlib.Path(os.environ.get("PARQUETTA_WHEEL_BUILD") or SOURCE / "build" / "wheel").resolve()


def project_version():
    text = (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"^project\(Parquetta VERSION ([0-9.]+)", text, re.M).group(1)


class CMakeBuild(build_ext):
    """Configures and builds the module's CMake target and puts it where the wheel takes it."""

    def build_extension(self, ext):
        tree = WORK / "cmake"
        tree.mkdir(parents=True, exist_ok=True)
        subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(tree), "-DCMAKE_BUILD_TYPE=Release",
                        "-DPARQUETTA_GUI=OFF", "-DPARQUETTA_MAN=OFF", "-DPARQUETTA_PYTHON=ON",
                        "-DPARQUETTA_TESTS=OFF", "-DPARQUETTA_BLENDER_ZIPS=OFF",
                        f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(tree), "--target", "parquetta_python", "parquetta_python_stub", "-j", jobs],
                       check=True)
        built = next((tree / "python" / "parquetta").glob("_core*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)
        # The stub with every function's keywords, written from the option table by the build,
        # over the template that the package's sources hold.
        shutil.copyfile(tree / "python" / "parquetta" / "__init__.pyi", target.parent / "__init__.pyi")


# setuptools wants the metadata's folder to be there; a question such as --version writes nothing.
if not any(a.startswith("--") for a in sys.argv[1:2]):
    WORK.mkdir(parents=True, exist_ok=True)
setup(
    version=project_version(),
    ext_modules=[Extension("parquetta._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": str(WORK)}, "egg_info": {"egg_base": str(WORK)}},
)
