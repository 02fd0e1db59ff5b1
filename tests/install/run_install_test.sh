#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, then builds and runs an
# outside program against it twice: as a CMake project with find_package(qreg),
# and with the compiler flags of the pkg-config file alone. With OpenMP the
# program runs on two threads.
set -euo pipefail
build_dir=$1
source_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
test -x "$scratch/prefix/bin/stateconv"
test -L "$scratch/prefix/bin/amp2pic"
test -f "$scratch/prefix/include/qreg/qreg.hpp"
threads=1
if grep -q '^QREG_OPENMP:BOOL=ON' "$build_dir/CMakeCache.txt"; then threads=2; fi
expected="3 2 1.0 1.0 threads $threads"
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build_dir/CMakeCache.txt")

cmake -S "$source_dir/tests/install/consumer" -B "$scratch/consumer" \
    -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
out=$("$scratch/consumer/consumer")
test "$out" = "$expected"
echo "install consumer test (find_package) passed: $out"

# The pkg-config file is relocatable: it is found and read where it was installed.
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
flags=$(PKG_CONFIG_PATH="$scratch/prefix/${libdir:-lib}/pkgconfig" pkg-config --cflags --libs qreg)
# shellcheck disable=SC2086
"$compiler" -std=c++17 "$source_dir/tests/install/consumer/main.cpp" -o "$scratch/pc-consumer" $flags
out=$("$scratch/pc-consumer")
test "$out" = "$expected"
echo "install consumer test (pkg-config: $flags) passed: $out"
