"""Builds the extension module quib._quib from the library's own C++ sources.

The version and the library's source files are read from CMakeLists.txt, so
that the package and the program are always built from the same list at the
same version.
"""
import glob
import hashlib
import os
import re
import sys

from setuptools import Extension, setup

HERE = os.path.dirname(os.path.abspath(__file__))


def cmake_project():
    """(version, library sources) as CMakeLists.txt gives them."""
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    version = re.search(r"project\(quib\s+VERSION\s+([0-9.]+)", text).group(1)
    library = re.search(r"add_library\(quib\s+STATIC\s+([^)]*)\)", text).group(1)
    # The program's front (src/cli/) stays out of the extension.
    sources = [s for s in library.split() if s.endswith(".cpp") and not s.startswith("src/cli/")]
    return version, sources


VERSION, LIBRARY_SOURCES = cmake_project()
# The host floor that the programs share: descriptors and outputs replaced
# when complete.
HOST_SOURCES = sorted(os.path.relpath(p, HERE) for p in glob.glob(os.path.join(HERE, "src", "host", "*.cpp")))
# setuptools' own folders, apart from CMake's build/ and one per interpreter,
# so that two interpreters of one version never share object files.
BUILD_BASE = os.path.join(
    "build-python", sys.implementation.cache_tag + "-" + hashlib.sha256(sys.prefix.encode()).hexdigest()[:8])
# egg_info wants its folder to be there already.
os.makedirs(os.path.join(HERE, BUILD_BASE), exist_ok=True)


def write_version_header():
    """<quib/version.h> from its template, as CMake makes it; the folder to include."""
    major, minor = (VERSION.split(".") + ["0"])[:2]
    with open(os.path.join(HERE, "include", "quib", "version.h.in"), encoding="utf-8") as f:
        text = f.read()
    for name, value in (("PROJECT_VERSION_MAJOR", major), ("PROJECT_VERSION_MINOR", minor), ("PROJECT_VERSION", VERSION)):
        text = text.replace("@%s@" % name, value)
    folder = os.path.join(BUILD_BASE, "include")
    os.makedirs(os.path.join(HERE, folder, "quib"), exist_ok=True)
    path = os.path.join(HERE, folder, "quib", "version.h")
    # Rewritten only when it changes, so that the objects are not rebuilt.
    old = open(path, encoding="utf-8").read() if os.path.exists(path) else None
    if old != text:
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    return folder


extension = Extension(
    "quib._quib",
    sources=["python/_quib.cpp"] + LIBRARY_SOURCES + HOST_SOURCES,
    include_dirs=["include", write_version_header(), "src"],
    depends=sorted(glob.glob("src/**/*.h", recursive=True)) + ["include/quib/quib.h", "include/quib/version.h.in", "CMakeLists.txt"],
    define_macros=[("QUIB_VERSION", '"%s"' % VERSION)],
    extra_compile_args=["-std=c++20", "-O3", "-fvisibility=hidden"],
    language="c++",
)

setup(
    version=VERSION,
    packages=["quib"],
    package_dir={"": "python"},
    package_data={"quib": ["py.typed", "__init__.pyi"]},
    ext_modules=[extension],
    zip_safe=False,
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}},
)
