#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages, for real: builds them from the build tree, checks them
# with lintian, installs them into this machine with dpkg, builds the README's
# library example against them through find_package(quib) with no prefix path
# and through pkg-config, runs the installed programs, and removes the
# packages again (also when a step fails). Installing needs root, or sudo
# without a password; without either the test fails.
#
#   bash deb_check.sh BUILD_DIR SOURCE_DIR SCRATCH
set -euo pipefail
build=$1
source=$2
scratch=$3
version=$(sed -n 's/^project(quib VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  sudo -n true 2>/dev/null || { echo "FAIL: installing packages needs root or sudo without a password"; exit 1; }
  as_root=(sudo -n)
fi
# dpkg waits for no one: another dpkg at work makes it fail at once.
dpkg_() {
  local tries=0
  until "${as_root[@]}" dpkg "$@" >"$scratch/dpkg.log" 2>&1; do
    if grep -q 'lock' "$scratch/dpkg.log" && [ $((tries += 1)) -lt 60 ]; then sleep 2; continue; fi
    cat "$scratch/dpkg.log"
    return 1
  done
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# The packages are the machine's: two runs at once (from two build trees, or
# two clones) would remove what the other has just installed. One waits.
exec 9>"${TMPDIR:-/tmp}/quib-deb-check.lock"
flock 9

rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"

# Build and check.
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/packages" >cpack.log 2>&1 || { cat cpack.log; exit 1; }
debs=("$scratch/packages/quib_${version}_"*.deb "$scratch/packages/libquib-dev_${version}_"*.deb)
for deb in "${debs[@]}"; do [ -f "$deb" ] || { echo "FAIL: no package $deb"; ls packages; exit 1; }; done
lintian --fail-on error "${debs[@]}" >lintian.log 2>&1 || { cat lintian.log; echo "FAIL: lintian"; exit 1; }
grep -v 'running with root privileges' lintian.log || true

# Install, and remove on the way out.
for p in libquib-dev quib; do
  if installed "$p"; then echo "removing $p, left installed by an earlier run"; dpkg_ -r "$p"; fi
done
trap 'dpkg_ -r libquib-dev quib || true' EXIT
dpkg_ -i "${debs[@]}"

# The README's example, through both ways of finding the library, with
# nothing from the environment pointing at it.
unset CMAKE_PREFIX_PATH PKG_CONFIG_PATH CPATH LIBRARY_PATH
sed -n '/^    #include <quib\/quib.h>/,/^    }/s/^    //p' "$source/README.md" >example.cpp
grep -q 'quib::convert' example.cpp || { echo "FAIL: no library example in README.md"; exit 1; }
cat >CMakeLists.txt <<END
cmake_minimum_required(VERSION 3.20)
project(readme_example LANGUAGES CXX)
find_package(quib $version CONFIG REQUIRED)
add_executable(example example.cpp)
target_compile_features(example PRIVATE cxx_std_20)
target_link_libraries(example PRIVATE quib::quib)
END
cmake -S . -B cmake-build -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >cmake.log 2>&1 || { cat cmake.log; exit 1; }
grep -q '^quib_DIR:PATH=/usr/lib/cmake/quib$' cmake-build/CMakeCache.txt ||
  { echo "FAIL: find_package(quib) found $(grep '^quib_DIR' cmake-build/CMakeCache.txt)"; exit 1; }
cmake --build cmake-build >>cmake.log 2>&1 || { cat cmake.log; exit 1; }
cmake-build/example || { echo "FAIL: the example built with CMake exited $?"; exit 1; }

[ "$(pkg-config --modversion quib)" = "$version" ] || { echo "FAIL: pkg-config --modversion quib"; exit 1; }
# shellcheck disable=SC2046
c++ -std=c++20 -o example-pc example.cpp $(pkg-config --cflags --libs quib)
./example-pc || { echo "FAIL: the example built with pkg-config exited $?"; exit 1; }

# The programs, their manual pages and completion.
[ "$(quib --version)" = "quib $version" ] || { echo "FAIL: quib --version"; exit 1; }
[ "$(printf '{\\b x}' | quibw32 | tail -n 1)" = '<b>x</html>' ] || { echo "FAIL: quibw32"; exit 1; }
for page in quib quibw32; do
  [ "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz" ] || { echo "FAIL: man -w $page"; exit 1; }
  [ -f "$(pkg-config --variable=completionsdir bash-completion)/$page" ] || { echo "FAIL: no completion of $page"; exit 1; }
  [ -f "/usr/share/zsh/vendor-completions/_$page" ] || { echo "FAIL: no zsh completion of $page"; exit 1; }
  [ -f "/usr/share/fish/vendor_completions.d/$page.fish" ] || { echo "FAIL: no fish completion of $page"; exit 1; }
done

dpkg_ -r libquib-dev quib
trap - EXIT
for f in /usr/bin/quib /usr/bin/quibw32 /usr/include/quib/quib.h /usr/lib/libquib.a; do
  [ ! -e "$f" ] || { echo "FAIL: $f is left after dpkg -r"; exit 1; }
done
echo "packages of quib $version built, installed, used and removed"
