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
test -x "$scratch/prefix/bin/qreg-ensemble"
cmake -S "$source_dir/tests/install/consumer" -B "$scratch/consumer" \
    -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
out=$("$scratch/consumer/consumer")
test "$out" = "3 2 1.0"
echo "install consumer test passed: $out"

# Built with MPI: the ensemble_mpi component, asked for by name.
if compgen -G "$scratch/prefix/lib*/cmake/qreg/qregEnsembleMpiTargets.cmake" >/dev/null; then
    cmake -S "$source_dir/tests/install/ensemble_mpi_consumer" -B "$scratch/mpi_consumer" \
        -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
    cmake --build "$scratch/mpi_consumer" >/dev/null
    out=$("$scratch/mpi_consumer/ensemble_mpi_consumer")
    test "$out" = "1.50"
    echo "install ensemble_mpi consumer test passed: $out"
fi
