# SPDX-License-Identifier: MIT
"""The build says in words what it misses: in a plain virtual environment
(setuptools but no wheel), pip install --no-build-isolation names the wheel
package; in one without setuptools, setup.py names setuptools; where
pkg-config finds no uchardet, setup.py names it in one line, and builds
without it when QUIB_WITHOUT_UCHARDET=1 says so.

    python3 check_build_tools.py SOURCE_DIR SCRATCH_DIR
"""
import os
import shutil
import subprocess
import sys

source, scratch = sys.argv[1], sys.argv[2]
shutil.rmtree(scratch, ignore_errors=True)
failed = False
for name, venv_args, command, wanted in (
    ("no wheel", [], ["-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-deps", source],
     "building a wheel needs the wheel package"),
    ("no setuptools", ["--without-pip"], [os.path.join(source, "setup.py"), "--version"],
     "building the package needs setuptools"),
):
    env = os.path.join(scratch, name.replace(" ", "-"))
    subprocess.run([sys.executable, "-m", "venv", *venv_args, env], check=True)
    run = subprocess.run([os.path.join(env, "bin", "python"), *command], capture_output=True, text=True, cwd=source)
    if run.returncode == 0 or wanted not in run.stdout + run.stderr:
        print(f"FAIL: {name}: status {run.returncode}, output:\n{run.stdout}{run.stderr}")
        failed = True

no_uchardet = dict(os.environ, PKG_CONFIG_LIBDIR=os.path.join(scratch, "no-pc"), PKG_CONFIG_PATH="")
metadata = [sys.executable, os.path.join(source, "setup.py"), "-q", "dist_info", "--output-dir",
            os.path.join(scratch, "dist-info")]
os.makedirs(os.path.join(scratch, "dist-info"), exist_ok=True)
run = subprocess.run(metadata, capture_output=True, text=True, cwd=source, env=no_uchardet)
lines = (run.stdout + run.stderr).splitlines()
if run.returncode == 0 or len(lines) != 1 or "QUIB_WITHOUT_UCHARDET=1" not in lines[0] or "uchardet" not in lines[0]:
    print(f"FAIL: no uchardet: status {run.returncode}, output:\n{run.stdout}{run.stderr}")
    failed = True
run = subprocess.run(metadata, capture_output=True, text=True, cwd=source,
                     env=dict(no_uchardet, QUIB_WITHOUT_UCHARDET="1"))
if run.returncode != 0:
    print(f"FAIL: QUIB_WITHOUT_UCHARDET=1: status {run.returncode}, output:\n{run.stdout}{run.stderr}")
    failed = True
shutil.rmtree(scratch, ignore_errors=True)
sys.exit(1 if failed else 0)
