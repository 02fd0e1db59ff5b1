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

# Bit-for-bit reproducible amplitudes: no contraction into fused multiply-adds
# (GCC and Clang contract by default wherever the target has them, as aarch64
# always has). Release builds use -O3,
# after the project's own Release flags, so that the gate loops vectorise;
# never -ffast-math and never -march=native: the amplitudes must not change
# from machine to machine.
function(qreg_set_compile_options target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -ffp-contract=off
        $<$<CONFIG:Release>:-O3>)
    if(QREG_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# The math functions come from libm where it is a library of its own; it is
# linked by name, so that the exported package names no path of the build
# machine.
function(qreg_link_libm target)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LIBRARIES m)
    check_cxx_source_compiles("
        #include <cmath>
        int main(int argc, char**) { return static_cast<int>(std::exp(std::sin(0.5 * argc))); }"
        QREG_HAVE_LIBM)
    if(QREG_HAVE_LIBM)
        target_link_libraries(${target} PRIVATE m)
    endif()
endfunction()
