// Builds of the stages whose passes vectorise. Where GCC targets 64-bit x86,
// on Linux and on Windows alike, each such stage exists twice: the baseline
// SSE2 build and a wide AVX2 build, four doubles per instruction instead of
// two. Both compute the same IEEE doubles: no fused multiply-adds are formed
// (-ffp-contract=off) and every lane does what the scalar code would.
//
// The 32-bit Windows build has only the baseline: its loops were shaped for
// the sixteen vector registers of 64-bit mode, and 32-bit mode has eight.
//
// The choice is made once, when the program or module is loaded: a static
// initialiser asks the CPU (and the operating system, which must save the
// wider registers) for AVX2. A stage then costs one predictable branch per
// call. Until the initialiser has run the flag reads false and the baseline
// build runs, with the same results.
//
// A stage's body is a pass, a generic lambda marked QLUMEN_PASS, handed to
// runInBuild. The pass is always inlined into one function per build, so it
// and the helpers it inlines (marked QLUMEN_INLINE) are compiled once for
// each. The pass receives its build as a type, BuildTag<...>, for the few
// loops that are shaped differently per build.
#pragma once

#include <type_traits>

#if defined(__GNUC__) && defined(__x86_64__)
#define QLUMEN_HAS_WIDE_BUILD 1
#define QLUMEN_WIDE_TARGET __attribute__((target("avx2")))
#else
#define QLUMEN_HAS_WIDE_BUILD 0
#define QLUMEN_WIDE_TARGET
#endif

#if defined(__GNUC__)
// Helpers of such a stage, inlined so that each build of the stage gets its
// own build of them.
#define QLUMEN_INLINE [[gnu::always_inline]] inline
#define QLUMEN_PASS __attribute__((always_inline))
#define QLUMEN_NOINLINE [[gnu::noinline]]
#else
#define QLUMEN_INLINE inline
#define QLUMEN_PASS
#define QLUMEN_NOINLINE
#endif

namespace qlumen {

enum class VectorBuild { baseline, wide };

template <VectorBuild Build>
using BuildTag = std::integral_constant<VectorBuild, Build>;

inline constexpr bool kHasWideBuild = QLUMEN_HAS_WIDE_BUILD != 0;

// Whether this CPU and operating system can run the wide build.
inline bool cpuRunsWideBuild() noexcept {
#if QLUMEN_HAS_WIDE_BUILD
    // Static initialisers may run before the runtime's own CPU detection.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

namespace detail {
inline const bool wideBuildChosen = cpuRunsWideBuild();

template <class Pass>
QLUMEN_NOINLINE void runBaselineBuild(const Pass& pass) noexcept {
    pass(BuildTag<VectorBuild::baseline>{});
}

template <class Pass>
QLUMEN_NOINLINE QLUMEN_WIDE_TARGET void runWideBuild(const Pass& pass) noexcept {
    pass(BuildTag<VectorBuild::wide>{});
}
}  // namespace detail

// The build the stages run in this process.
inline VectorBuild loadedBuild() noexcept {
    return detail::wideBuildChosen ? VectorBuild::wide : VectorBuild::baseline;
}

// Whether `build` can run here; where there is no wide build, asking for it
// runs the baseline.
inline bool buildRuns(VectorBuild build) noexcept {
    return build == VectorBuild::baseline || (kHasWideBuild && cpuRunsWideBuild());
}

// Runs the pass compiled for `build`, which must be able to run here.
template <class Pass>
QLUMEN_INLINE void runInBuild(VectorBuild build, const Pass& pass) noexcept {
    if constexpr (kHasWideBuild) {
        if (build == VectorBuild::wide) {
            detail::runWideBuild(pass);
            return;
        }
    }
    detail::runBaselineBuild(pass);
}

}  // namespace qlumen
