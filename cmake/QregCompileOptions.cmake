# Compile options of qreg's own targets: the library, the converter, the tests,
# the benchmarks and the examples. Everything here is PRIVATE to those targets
# (or scoped to qreg's directories), so that a project that adds qreg with
# add_subdirectory keeps its own flags and qreg keeps its own.

if(QREG_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    # GCC 12 reports false "may be used uninitialized" warnings inside
    # libstdc++ (std::function, std::regex) when the sanitizers instrument it.
    # clang has no such option and would reject it.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options(-Wno-maybe-uninitialized)
    endif()
endif()

if(QREG_TSAN)
    if(QREG_SANITIZE)
        message(FATAL_ERROR "QREG_TSAN and QREG_SANITIZE cannot be combined")
    endif()
    # The race check of the threaded tests (.ci/run, docs/threads.md): the
    # pool synchronises through C++ atomics, which the sanitizer sees.
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

# Bit-for-bit reproducible amplitudes: the arithmetic of every object qreg
# compiles is the one its source says, whatever flags the build is given
# (CMAKE_CXX_FLAGS, CXXFLAGS, a toolchain file, -march=native, -Ofast). The
# options below are target options, which come after all of those on every
# compile line, and of two contradicting options the later one wins:
#   - no contraction into fused multiply-adds (GCC and Clang contract by
#     default wherever the target has them, as aarch64 always has), and none
#     of the value-changing licences of fast-math, each undone by name so
#     that an earlier -ffast-math, -Ofast or -fassociative-math has no effect;
#   - on x86-64, an instruction set without any fused multiply-add: FMA3, FMA4
#     and AVX-512F (which has fused multiply-adds of its own; every other
#     AVX-512 extension depends on it). GCC 12's vectoriser turns the paired
#     subtraction and addition of a complex product into vfmaddsub wherever
#     the instruction set has it, -ffp-contract=off notwithstanding; no
#     compiler emits an instruction the target lacks. The kernels' wider
#     instruction sets come from their variants (qreg/kernels/dispatch.hpp),
#     never from the build's -march.
# Release builds use -O3, after the project's own Release flags, so that the
# gate loops vectorise. docs/architecture.md states the rule.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles("
    #ifndef __x86_64__
    #error not an x86-64 target
    #endif
    int main() { return 0; }"
    QREG_TARGET_X86_64)
set(QREG_EXACT_ARITHMETIC_OPTIONS -ffp-contract=off -fno-fast-math -fno-unsafe-math-optimizations
    -fno-associative-math -fno-reciprocal-math -fno-finite-math-only -fsigned-zeros)
if(QREG_TARGET_X86_64)
    list(APPEND QREG_EXACT_ARITHMETIC_OPTIONS -mfpmath=sse -mno-fma -mno-fma4 -mno-avx512f)
endif()

function(qreg_set_compile_options target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic ${QREG_EXACT_ARITHMETIC_OPTIONS}
        $<$<CONFIG:Release>:-O3>)
    # A program linked with -ffast-math starts with subnormal numbers flushed
    # to zero (crtfastmath.o): not qreg's own programs.
    target_link_options(${target} PRIVATE -fno-fast-math -fno-unsafe-math-optimizations)
    if(QREG_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# The math functions come from libm where it is a library of its own; it is
# linked by name, so that the exported package names no path of the build
# machine.
function(qreg_link_libm target)
    set(CMAKE_REQUIRED_LIBRARIES m)
    check_cxx_source_compiles("
        #include <cmath>
        int main(int argc, char**) { return static_cast<int>(std::exp(std::sin(0.5 * argc))); }"
        QREG_HAVE_LIBM)
    if(QREG_HAVE_LIBM)
        target_link_libraries(${target} PRIVATE m)
    endif()
endfunction()
