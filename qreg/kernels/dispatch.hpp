// Which instruction-set variants the hot loops are built in: decided here
// once, used by every hot loop through QREG_KERNEL_VARIANTS, with the
// inlining its helpers need (QREG_ALWAYS_INLINE).
//
// Rule. A function marked QREG_KERNEL_VARIANTS is built
//   - for AVX2 and for the baseline instruction set, the loader picking one
//     for the running processor (target_clones), where the compiler supports
//     that for the target: GCC or Clang, x86-64, an ELF object format and the
//     GNU C library, whose indirect functions (ifunc) do the picking;
//   - for the baseline instruction set only everywhere else (other
//     processors such as aarch64, other object formats such as Mach-O or PE,
//     other C libraries such as musl), and wherever the build defines
//     QREG_FORCE_BASELINE=1 (CMake option QREG_FORCE_BASELINE), so that the
//     baseline path can be tested on a machine that has AVX2.
// The variants do the same IEEE operations in the same order (the rule of
// arithmetic.hpp, nothing fused), so the choice never changes a bit, only
// the width of the vector instructions.
//
// No fused multiply-add in any variant. Every object is compiled for an
// instruction set without them, whatever -march the build is given (-mno-fma
// -mno-fma4 -mno-avx512f, cmake/QregCompileOptions.cmake), and the clone string
// of a variant adds its own instruction set back: "avx2" brings no fused
// instructions, but a variant for AVX-512 ("avx512f", "arch=x86-64-v4") does,
// and no clone string can leave them out: AVX-512F has fused multiply-adds of
// its own (a function built with target("avx512f,no-fma") still has vfmaddsub
// on zmm registers, and GCC refuses "no-fma" in target_clones, where a comma
// separates clones), and GCC 12's vectoriser fuses a product into an
// alternating subtract/add pair (vfmaddsub, vfmsubadd) whatever -ffp-contract
// says. What keeps such a variant free of them is the shape of the products in
// arithmetic.hpp: every part a sum of products, a difference written with the
// negated coefficient, which leaves no such pair to fuse. A trial build with
// target_clones("arch=x86-64-v4", "avx2", "default") below has zmm loops, not
// one fused instruction, and the bits of the differential tests and the literal
// table on an AVX-512 machine; with the products written as plain differences
// it had 248. So arithmetic of its own in a variant keeps that shape, and the
// ctest NoFusedMultiplyAdd (objdump of every object, run by every build of
// .ci/run) is the proof for each new variant.
//
// A function so marked is neither a template nor inline, and it has internal
// linkage (an anonymous namespace): the kernel that other files call is a
// plain function that calls it. (Clang 14 builds no variants of a function
// declared before without the attribute, and names the dispatching symbol
// apart from the function, so that no other file could call it.) The
// helpers it calls are QREG_ALWAYS_INLINE, so that each variant holds its
// own copy of them; a helper that must stay in the baseline is noinline.
#pragma once

// <cstdint> reaches <features.h> on the GNU C library, which defines __GLIBC__.
#include <cstdint>

#if defined(QREG_FORCE_BASELINE) && QREG_FORCE_BASELINE
#define QREG_KERNEL_VARIANTS_BUILT 0
#elif defined(__x86_64__) && defined(__ELF__) && defined(__GLIBC__) && \
    (defined(__GNUC__) || defined(__clang__)) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define QREG_KERNEL_VARIANTS_BUILT 1
#else
#define QREG_KERNEL_VARIANTS_BUILT 0
#endif
#else
#define QREG_KERNEL_VARIANTS_BUILT 0
#endif

#if QREG_KERNEL_VARIANTS_BUILT
#define QREG_KERNEL_VARIANTS __attribute__((target_clones("avx2", "default")))
#else
#define QREG_KERNEL_VARIANTS
#endif

/// Inlined even where the optimiser would not: the helpers of a hot loop must
/// be compiled into each instruction-set variant of the loop that calls them.
#define QREG_ALWAYS_INLINE inline __attribute__((always_inline))
