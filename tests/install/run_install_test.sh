#!/usr/bin/env bash
# The three ways an outside project uses qreg, each with a small program built
# outside this build tree:
#
#   run_install_test.sh find_package BUILD_DIR SOURCE_DIR CXX
#   run_install_test.sh pkg_config   BUILD_DIR SOURCE_DIR CXX
#   run_install_test.sh subdirectory BUILD_DIR SOURCE_DIR CXX
#   run_install_test.sh python       BUILD_DIR SOURCE_DIR PYTHON
#
# find_package, pkg_config: cmake --install BUILD_DIR into a scratch prefix,
# build and run the consumer against it, move the installed tree to another
# directory and build and run the consumer again (the package files must find
# the tree wherever it lies).
# subdirectory: a parent project builds qreg from SOURCE_DIR with
# add_subdirectory; its own Release flags must survive and qreg's flags must
# stay on qreg's targets. It then installs qreg with a two-level libdir, which
# pkg-config must follow.
# python: cmake --install --component python into a scratch prefix; PYTHON,
# started outside the build tree with only that prefix's package directory
# added to its path, imports qreg from there and runs a gate. Then into
# "$HOME/.local" (HOME a scratch folder): PYTHON imports it from its user
# site without PYTHONPATH.
# Exits 77 (skipped) when pkg-config is missing.
set -euo pipefail
mode=$1
build_dir=$2
source_dir=$3
cxx=$4
here=$source_dir/tests/install
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# The consumer prints the shape and the norm of a small register, the norm of
# a larger one after a threaded pass, and its thread count: 2 when the qreg of
# BUILD_DIR was built with threads, else 1.
expected_output() {
    local threads=1
    if grep -q '^QREG_THREADS:BOOL=ON' "$1/CMakeCache.txt"; then threads=2; fi
    echo "3 2 1.0 1.0 threads $threads"
}

# Runs PROGRAM; it must print EXPECTED (the consumer's line by default).
check_output() {
    local out
    out=$("$1")
    test "$out" = "${2:-$expected}" || fail "$1 printed <$out>"
}

check_installed_tree() {
    local prefix=$1 build=$2
    test -x "$prefix/bin/stateconv" || fail "no bin/stateconv"
    test "$(readlink "$prefix/bin/amp2pic")" = stateconv || fail "bin/amp2pic is not a link to stateconv"
    test "$(readlink "$prefix/bin/amp2png")" = stateconv || fail "bin/amp2png is not a link to stateconv"
    test -f "$prefix/include/qreg/qreg.hpp" || fail "no include/qreg/qreg.hpp"
    test -x "$prefix/bin/qreg-ensemble" || fail "no bin/qreg-ensemble"
    test -x "$prefix/bin/qreg-run" || fail "no bin/qreg-run"
    # No installed text file names the prefix, the build tree or the sources.
    if grep -rlIF -e "$prefix" -e "$build" -e "$source_dir" "$prefix"; then
        fail "the installed files above name a directory of the build machine"
    fi
    # The package files name no absolute path at all (a library found on the
    # build machine, a fixed prefix): everything is relative to themselves.
    if grep -nE '(["<:;=])/[A-Za-z]' "$(dirname "$(find "$prefix" -name qregConfig.cmake)")"/*.cmake \
        "$(find "$prefix" -name qreg.pc)"; then
        fail "the package files above name an absolute path"
    fi
}

# Compiles and links the consumer with the flags pkg-config gives for the
# qreg.pc found under PREFIX, then runs it.
build_with_pkg_config() {
    local prefix=$1 name=$2 pc cflags libs system
    command -v pkg-config >/dev/null || { echo "pkg-config not found: skipped"; exit 77; }
    pc=$(find "$prefix" -name qreg.pc)
    test -n "$pc" || fail "no qreg.pc under $prefix"
    # This qreg.pc first, then the system's own directories (where the
    # libpng that qreg.pc may require lives).
    system=$(env -u PKG_CONFIG_LIBDIR pkg-config --variable pc_path pkg-config)
    export PKG_CONFIG_LIBDIR
    PKG_CONFIG_LIBDIR=$(dirname "$pc"):$system
    test "$(cd "$(pkg-config --variable=prefix qreg)" && pwd -P)" = "$(cd "$prefix" && pwd -P)" ||
        fail "qreg.pc gives prefix $(pkg-config --variable=prefix qreg), not $prefix"
    cflags=$(pkg-config --cflags qreg)
    libs=$(pkg-config --libs qreg)
    case "$cflags" in *-ffp-contract*) fail "pkg-config imposes $cflags" ;; esac
    # shellcheck disable=SC2086 # the flags are words
    "$cxx" -std=c++17 $cflags "$here/consumer/main.cpp" -o "$scratch/$name" $libs
    check_output "$scratch/$name"
}

build_with_find_package() {
    local prefix=$1 name=$2
    cmake -S "$here/consumer" -B "$scratch/$name" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
    cmake --build "$scratch/$name" >/dev/null
    if grep -q -e -ffp-contract "$scratch/$name/compile_commands.json"; then
        fail "qreg::qreg imposes -ffp-contract on the consumer"
    fi
    check_output "$scratch/$name/consumer"
    # Built with MPI: the ensemble_mpi component, asked for by name.
    if compgen -G "$prefix/lib*/cmake/qreg/qregEnsembleMpiTargets.cmake" >/dev/null; then
        cmake -S "$here/ensemble_mpi_consumer" -B "$scratch/$name-mpi" -DCMAKE_PREFIX_PATH="$prefix" \
            -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
        cmake --build "$scratch/$name-mpi" >/dev/null
        local out
        out=$("$scratch/$name-mpi/ensemble_mpi_consumer")
        test "$out" = "1.50" || fail "ensemble_mpi consumer printed <$out>"
    fi
}

case "$mode" in
find_package | pkg_config)
    expected=$(expected_output "$build_dir")
    cmake --install "$build_dir" --prefix "$scratch/prefix" >/dev/null
    check_installed_tree "$scratch/prefix" "$build_dir"
    "build_with_$mode" "$scratch/prefix" consumer
    mkdir "$scratch/elsewhere"
    mv "$scratch/prefix" "$scratch/elsewhere/moved"
    "build_with_$mode" "$scratch/elsewhere/moved" consumer-moved
    ;;
subdirectory)
    # The parent's main.cpp does not compile without its marker define.
    parent=$scratch/parent
    libdir="lib/$(uname -m)-linux-gnu"
    cmake -S "$here/parent" -B "$parent" -DQREG_SOURCE_DIR="$source_dir" \
        -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG -DQREG_PARENT_RELEASE_FLAGS" \
        -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DQREG_INSTALL=ON -DCMAKE_INSTALL_LIBDIR="$libdir" >/dev/null
    cmake --build "$parent" -j 2 >/dev/null
    check_output "$parent/parent" "3 2 1.0"
    expected=$(expected_output "$parent")
    test ! -e "$parent/qreg/tests" || fail "qreg's tests are built in a parent project"
    grep -q '^CMAKE_CXX_FLAGS_RELEASE:STRING=-O2 -DNDEBUG -DQREG_PARENT_RELEASE_FLAGS$' "$parent/CMakeCache.txt" ||
        fail "the parent's CMAKE_CXX_FLAGS_RELEASE changed in its cache"
    # One compile command per line: the parent's own file without qreg's
    # flags, qreg's files with them (-O3 after the parent's -O2, so it wins).
    commands=$(grep '"command":' "$parent/compile_commands.json")
    own=$(grep -F "$here/parent/main.cpp" <<<"$commands") || fail "no compile command for main.cpp"
    case "$own" in *-ffp-contract*) fail "the parent's main.cpp is compiled with -ffp-contract" ;; esac
    library=$(grep -F "/qreg/core/" <<<"$commands") || fail "no compile command for qreg/core"
    while read -r line; do
        case "$line" in *" -ffp-contract=off "*) ;; *) fail "no -ffp-contract=off: $line" ;; esac
        case "$line" in *" -O2 "*" -O3 "*) ;; *) fail "no -O3 after -O2: $line" ;; esac
    done <<<"$library"
    cmake --install "$parent" --prefix "$scratch/prefix" >/dev/null
    test -f "$scratch/prefix/$libdir/libqreg.a" || fail "no $libdir/libqreg.a"
    check_installed_tree "$scratch/prefix" "$parent"
    build_with_pkg_config "$scratch/prefix" consumer-pkg-config
    ;;
python)
    python=$cxx
    cmake --install "$build_dir" --prefix "$scratch/prefix" --component python >/dev/null
    init=$(find "$scratch/prefix" -path '*/qreg/__init__.py')
    test -n "$init" || fail "no qreg/__init__.py under the prefix"
    site=$(dirname "$(dirname "$init")")
    case "$site" in "$scratch/prefix"/lib/python3.*/*-packages) ;; *) fail "package installed in $site" ;; esac
    test ! -e "$scratch/prefix/include" || fail "the python component installs the C++ headers"
    if grep -rlIF -e "$build_dir" -e "$source_dir" "$scratch/prefix"; then
        fail "the installed files above name a directory of the build machine"
    fi
    out=$(cd "$scratch" && PYTHONPATH="$site" PYTHONDONTWRITEBYTECODE=1 "$python" -c '
import qreg
reg = qreg.QuantumRegister(3)
reg.hadamard(0)
print(qreg.__file__.startswith("'"$site"'"), reg.qubits, round(abs(reg.amplitudes[1]) ** 2, 3))')
    test "$out" = "True 3 0.5" || fail "the installed package printed <$out>"
    for file in py.typed _qreg.pyi _phase_space.py; do
        test -f "$site/qreg/$file" || fail "no qreg/$file in $site"
    done
    # The user's own prefix: the package lands in the user site of PYTHON,
    # which sys.path reads with no PYTHONPATH at all.
    home=$scratch/home
    mkdir "$home"
    HOME=$home cmake --install "$build_dir" --prefix "$home/.local" --component python >/dev/null
    user_site=$(HOME=$home "$python" -c 'import site; print(site.getusersitepackages())')
    test -f "$user_site/qreg/__init__.py" || fail "--prefix \$HOME/.local did not install into $user_site"
    out=$(cd / && env -u PYTHONPATH HOME="$home" PYTHONDONTWRITEBYTECODE=1 "$python" -c '
import qreg
print(qreg.__file__)')
    test "$out" = "$user_site/qreg/__init__.py" || fail "import qreg from the user site gave <$out>"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "$mode: passed"
