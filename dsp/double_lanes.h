#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace tarvinole::dsp {

// The two stages of a pair in the lanes of one 128-bit vector, and the
// all-ones or all-zeros lanes of a comparison of two such vectors. The
// helpers are always inlined, so that no vector passes through memory, as
// 64-bit Windows would pass it to a call.
using Lanes = double __attribute__((vector_size(16)));
using LaneMask = int64_t __attribute__((vector_size(16)));

// Four lanes of a 256-bit vector, for the builds with AVX2: a pair whose
// lanes each carry a second point worked out beside the first. The helpers
// that take them are templates, always inlined into those builds.
using WideLanes = double __attribute__((vector_size(32)));
using WideMask = int64_t __attribute__((vector_size(32)));

template <class T>
[[gnu::always_inline]] inline T splat(double v) {
    if constexpr (std::is_same_v<T, Lanes>) return Lanes{v, v};
    else if constexpr (std::is_same_v<T, WideLanes>) return WideLanes{v, v, v, v};
    else return v;
}

[[gnu::always_inline]] inline double magnitudeOf(double v) { return std::fabs(v); }
[[gnu::always_inline]] inline Lanes magnitudeOf(Lanes v) {
    return reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(v) & LaneMask{INT64_MAX, INT64_MAX});
}

// The largest magnitude of three node values, lane by lane, selected as a
// scalar comparison a > b ? a : b selects.
[[gnu::always_inline]] inline Lanes largestMagnitudeOf(const std::array<Lanes, 3>& r) {
    const Lanes a = magnitudeOf(r[0]);
    const Lanes b = magnitudeOf(r[1]);
    const Lanes c = magnitudeOf(r[2]);
    return __builtin_ia32_maxpd(__builtin_ia32_maxpd(a, b), c);
}

// v held within [low, high] lane by lane; max(low, v) keeps v where the
// comparison fails, as a scalar clamp does for a value that is not a number,
// and min(high, .) likewise. Two instructions, no blend.
[[gnu::always_inline]] inline Lanes clampLanes(Lanes v, double low, double high) {
    return __builtin_ia32_minpd(splat<Lanes>(high), __builtin_ia32_maxpd(splat<Lanes>(low), v));
}

[[gnu::always_inline]] inline bool anyLane(LaneMask m) { return (m[0] | m[1]) != 0; }

// a in the lanes of m (all ones), b in the others.
[[gnu::always_inline]] inline Lanes selectLanes(LaneMask m, Lanes a, Lanes b) {
    return reinterpret_cast<Lanes>((m & reinterpret_cast<LaneMask>(a)) | (~m & reinterpret_cast<LaneMask>(b)));
}

// A value and its slope, for one double or for the lanes.
template <class T>
struct Lookup {
    T value;
    T slope;
};

// a b + c with one rounding in a stage's build for CPUs with fused
// multiply-add (the builtin expands to the instruction inside that build's
// function), with two in the portable one.
template <bool Fused>
[[gnu::always_inline]] inline double mulAdd(double a, double b, double c) {
    if constexpr (Fused) return __builtin_fma(a, b, c);
    else return a * b + c;
}

// The lanes' fused form is written out: the compiler has no vector fma
// builtin for code outside the fused build's function, and lane by lane it
// would shuffle.
template <bool Fused>
[[gnu::always_inline]] inline Lanes mulAdd(Lanes a, Lanes b, Lanes c) {
    if constexpr (Fused) {
        asm("vfmadd231pd %2, %1, %0" : "+x"(c) : "x"(a), "x"(b));
        return c;
    } else {
        return a * b + c;
    }
}

// Four lanes are taken only in the fused builds. clang takes a 32-byte asm
// operand only in a function built for AVX, which this template is not; its
// fused multiply-add of each lane becomes the one instruction once inlined
// into those builds.
template <bool Fused>
[[gnu::always_inline]] inline WideLanes mulAdd(WideLanes a, WideLanes b, WideLanes c) {
    static_assert(Fused);
#if defined(__clang__)
    for (int lane = 0; lane < 4; ++lane) c[lane] = __builtin_fma(a[lane], b[lane], c[lane]);
#else
    asm("vfmadd231pd %2, %1, %0" : "+v"(c) : "v"(a), "v"(b));
#endif
    return c;
}

// mulAdd with a constant factor.
template <bool Fused, class T>
[[gnu::always_inline]] inline T mulAdd(double a, T b, T c) {
    return mulAdd<Fused>(splat<T>(a), b, c);
}

// The value and slope of a cubic table piece at t, as cubicPieceAt when
// unfused.
template <bool Fused, class T>
[[gnu::always_inline]] inline Lookup<T> cubicAt(T c0, T c1, T c2, T c3, T t, double inverseStep) {
    return {mulAdd<Fused>(t, mulAdd<Fused>(t, mulAdd<Fused>(t, c3, c2), c1), c0),
            mulAdd<Fused>(t, mulAdd<Fused>(t, 3.0 * c3, 2.0 * c2), c1) * inverseStep};
}

// c0 + c1 t + ... + c5 t^5 in pairs of terms (Estrin), which halves the
// dependency chain of the nested form; the coefficients are doubles, or
// lanes with the lanes of t.
template <bool Fused, class Coefficients, class T>
[[gnu::always_inline]] inline T quinticAt(const Coefficients& c, T t) {
    const T t2 = t * t;
    return mulAdd<Fused>(t2, mulAdd<Fused>(t2, mulAdd<Fused>(c[5], t, c[4]), mulAdd<Fused>(c[3], t, c[2])),
                         mulAdd<Fused>(c[1], t, c[0]));
}

// A field of the stages, one per lane (one stage fills a scalar).
template <class T, class Stages, class Field>
[[gnu::always_inline]] inline T laneValues(const Stages& stages, Field field) {
    if constexpr (std::is_same_v<T, Lanes>) return Lanes{field(*stages[0]), field(*stages[1])};
    else return field(*stages[0]);
}

} // namespace tarvinole::dsp
