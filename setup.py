"""The CMake step of pip install . (pyproject.toml): builds the target
qreg_python of this source tree, Release, for the interpreter running this
script, and puts the module into the package.

The library is compiled exactly as in a CMake build of its own (its flags,
-O3 -ffp-contract=off and no fast-math, and its kernel dispatch), so the
package computes the same bits as the C++ library. Needs cmake (3.20 or
newer) and a C++17 compiler on PATH, and numpy and pybind11 importable by
this interpreter. CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (default:
the processor count); QREG_CMAKE_ARGS adds configure options (for instance
-DQREG_OPENMP=OFF).
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent


def project_version():
    """The version of project(qreg VERSION x.y.z) in CMakeLists.txt."""
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(qreg VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    """Builds each extension as the CMake target that makes it."""

    def build_extension(self, ext):
        cmake = shutil.which("cmake")
        if cmake is None:
            sys.exit("qreg: building the module needs CMake 3.20 or newer on PATH (Debian: cmake)")
        build_dir = Path(self.build_temp).resolve() / "cmake"
        configure = [
            cmake, "-S", str(SOURCE), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DPython_EXECUTABLE=" + sys.executable,
            "-DQREG_PYTHON=ON", "-DQREG_BUILD_TESTS=OFF", "-DQREG_BUILD_EXAMPLES=OFF",
            "-DQREG_INSTALL=OFF", "-DQREG_MPI=OFF",
        ] + shlex.split(os.environ.get("QREG_CMAKE_ARGS", ""))
        build = [cmake, "--build", str(build_dir), "--target", "qreg_python"]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            build += ["--parallel", str(os.cpu_count() or 1)]
        subprocess.run(configure, check=True)
        subprocess.run(build, check=True)
        built = sorted((build_dir / "python" / "qreg").glob("_qreg.*"))
        built = [path for path in built if path.suffix in (".so", ".pyd", ".dylib")]
        if len(built) != 1:
            sys.exit("qreg: the CMake build made %d extension files: %s" % (len(built), built))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)
        shutil.copymode(built[0], target)


setup(
    version=project_version(),
    ext_modules=[Extension("qreg._qreg", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # setuptools' own build folder, away from the CMake build trees build*/.
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
)
