# SPDX-License-Identifier: MIT
"""Builds the extension module quib._quib from the library's own C++ sources.

The version is read from CMakeLists.txt and the library's source files from
cmake/sources.cmake, so that the package and the program are always built from
the same list at the same version.
"""
import glob
import hashlib
import os
import re
import subprocess
import sys

# What the build needs, said in words rather than as a traceback or as
# setuptools' "invalid command 'bdist_wheel'".
try:
    from setuptools import Extension, setup
except ImportError:
    sys.exit("quib: building the package needs setuptools: python3 -m pip install setuptools "
             "(on Debian: apt install python3-setuptools)")


def has_bdist_wheel():
    """Whether setuptools can make a wheel: by a command of its own (70.1 and
    later) or by the wheel package's."""
    for name in ("setuptools.command.bdist_wheel", "wheel.bdist_wheel"):
        try:
            __import__(name)
            return True
        except ImportError:
            pass
    return False


# pip asks for the metadata (dist_info) and then the wheel: both need it.
if {"bdist_wheel", "dist_info"} & set(sys.argv) and not has_bdist_wheel():
    sys.exit("quib: building a wheel needs the wheel package: python3 -m pip install wheel "
             "(on Debian: apt install python3-wheel), or install with build isolation")

HERE = os.path.dirname(os.path.abspath(__file__))


def cmake_version():
    """The project's version, from project() in CMakeLists.txt."""
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(quib\s+VERSION\s+([0-9.]+)", f.read()).group(1)


def source_lists():
    """{list name: [paths]} from cmake/sources.cmake: each `set(NAME` line opens
    a list, each following line is a path, `)` closes it; comments and blank
    lines are skipped."""
    lists, name = {}, None
    with open(os.path.join(HERE, "cmake", "sources.cmake"), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if name is None:
                if not (line.startswith("set(") and len(line.split()) == 1):
                    raise SystemExit("cmake/sources.cmake:%d: expected set(NAME" % number)
                name = line[len("set("):]
                lists[name] = []
            elif line == ")":
                name = None
            else:
                lists[name].append(line)
    if name is not None:
        raise SystemExit("cmake/sources.cmake: set(%s is not closed" % name)
    return lists


VERSION = cmake_version()
# The extension carries the library, what the fronts share and the quib
# program (its command line, quib-convert), never the tests' machinery
# (QUIB_TESTING_SOURCES). The program's options are read with CLI11
# (header-only: Debian's libcli11-dev).
LIBRARY_SOURCES = [s for name in ("QUIB_EXACT_SOURCES", "QUIB_FAITHFUL_SOURCES", "QUIB_HOST_SOURCES", "QUIB_BATCH_SOURCES")
                   for s in source_lists().get(name, [])]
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


def generated_tables():
    """The faithful mode's tables, made by their generators as CMake makes
    them, into the build folder; their source files."""
    folder = os.path.join(BUILD_BASE, "generated", "text")
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    made = []
    for generator, name in (("src/text/gen/gen_codepages.py", "codepage_tables.cpp"),
                            ("src/text/gen/gen_entities.py", "entity_table.cpp"),
                            ("src/faithful/readers/gen/gen_rtf_languages.py", "rtf_languages.cpp"),
                            ("src/text/gen/gen_widths.py", "column_widths.cpp"),
                            ("src/faithful/readers/gen/gen_rtf_dingbats.py", "rtf_dingbats.cpp")):
        script = os.path.join(HERE, generator)
        path = os.path.join(folder, name)
        if not os.path.exists(os.path.join(HERE, path)) or os.path.getmtime(os.path.join(HERE, path)) < os.path.getmtime(script):
            subprocess.run([sys.executable, script, os.path.join(HERE, path)], check=True)
        made.append(path)
    return made


def uchardet():
    """The charset detector's flags, as pkg-config gives them. Without them the
    build stops, unless QUIB_WITHOUT_UCHARDET=1 asks for a package without
    charset detection (an undeclared legacy charset is then read as the
    format's default); a source distribution needs none."""
    if os.environ.get("QUIB_WITHOUT_UCHARDET") == "1":
        return [], [], []
    try:
        cflags = subprocess.run(["pkg-config", "--cflags", "uchardet"], check=True, capture_output=True, text=True)
        libs = subprocess.run(["pkg-config", "--libs", "uchardet"], check=True, capture_output=True, text=True)
    except (OSError, subprocess.CalledProcessError):
        if "sdist" in sys.argv:
            return [], [], []
        sys.exit("quib: the charset detector uchardet is missing (pkg-config uchardet failed): install it "
                 "(on Debian: apt install libuchardet-dev pkg-config), or set QUIB_WITHOUT_UCHARDET=1 to build "
                 "without charset detection")
    return [("QUIB_HAVE_UCHARDET", None)], cflags.stdout.split(), libs.stdout.split()


UCHARDET_MACROS, UCHARDET_CFLAGS, UCHARDET_LIBS = uchardet()

extension = Extension(
    "quib._quib",
    sources=["python/_quib.cpp"] + LIBRARY_SOURCES + generated_tables(),
    include_dirs=["include", write_version_header(), "src"],
    depends=sorted(glob.glob("src/**/*.h", recursive=True)) + ["include/quib/quib.h", "include/quib/exact.h", "include/quib/version.h.in", "CMakeLists.txt", "cmake/sources.cmake"],
    define_macros=[("QUIB_VERSION", '"%s"' % VERSION)] + UCHARDET_MACROS,
    extra_compile_args=["-std=c++20", "-O3", "-fvisibility=hidden", "-pthread"] + UCHARDET_CFLAGS,
    extra_link_args=UCHARDET_LIBS + ["-pthread"],
    language="c++",
)

setup(
    version=VERSION,
    packages=["quib"],
    package_dir={"": "python"},
    package_data={"quib": ["py.typed", "__init__.pyi"]},
    ext_modules=[extension],
    zip_safe=False,
    # The objects are compiled in parallel, one job a core.
    options={"build": {"build_base": BUILD_BASE}, "build_ext": {"parallel": os.cpu_count() or 1},
             "egg_info": {"egg_base": BUILD_BASE}},
)
