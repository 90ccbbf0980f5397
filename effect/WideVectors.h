// Where the loader can choose between builds of a function (GCC or Clang on
// 64-bit Linux), the stages whose passes vectorise also get an AVX2 build:
// four doubles per instruction instead of two, with the same IEEE results
// (no fused multiply-adds are formed). Elsewhere there is only the baseline
// SSE2 build. The choice is made once, when the program is loaded.
#pragma once

#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
#define QLUMEN_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#define QLUMEN_HAS_WIDE_BUILD 1
#else
#define QLUMEN_WIDE_VECTORS
#endif

// Helpers of such a stage, inlined so that each build of the stage gets its
// own build of them.
#if defined(__GNUC__)
#define QLUMEN_INLINE [[gnu::always_inline]] inline
#else
#define QLUMEN_INLINE inline
#endif
