#!/usr/bin/env bash
# Installs the build tree into a scratch prefix, then configures, builds and
# runs an outside project against it with find_package(qreg).
set -euo pipefail
build_dir=$1
source_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
test -x "$scratch/prefix/bin/stateconv"
test -L "$scratch/prefix/bin/amp2pic"
test -f "$scratch/prefix/include/qreg/qreg.hpp"
cmake -S "$source_dir/tests/install/consumer" -B "$scratch/consumer" \
    -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
out=$("$scratch/consumer/consumer")
test "$out" = "3 2 1.0"
echo "install consumer test passed: $out"
