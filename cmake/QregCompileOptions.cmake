# Compile options shared by the library, the tools, the tests and the benchmarks.

# Release builds use -O3 so that the gate loops vectorise; never -ffast-math and
# never -march=native: the amplitudes must not change from machine to machine.
set(CMAKE_CXX_FLAGS_RELEASE "-O3 -DNDEBUG" CACHE STRING "Release flags" FORCE)

if(QREG_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    # GCC 12 reports false "may be used uninitialized" warnings inside
    # libstdc++ (std::function, std::regex) when the sanitizers instrument it.
    # clang (the fuzz build) has no such option and would reject it.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options(-Wno-maybe-uninitialized)
    endif()
endif()

if(QREG_TSAN)
    if(QREG_SANITIZE)
        message(FATAL_ERROR "QREG_TSAN and QREG_SANITIZE cannot be combined")
    endif()
    # The race check of the threaded tests (.ci/run): Clang, whose libomp
    # tells ThreadSanitizer about its barriers and locks through the Archer
    # tool (OMP_TOOL_LIBRARIES), see docs/threads.md.
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()

function(qreg_set_compile_options target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -ffp-contract=off)
    if(QREG_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
