#pragma once

#include "dsp/circuit_math.h"
#include "dsp/cubic_table.h"
#include "dsp/double_lanes.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tarvinole::dsp {

// softplus(z) and its slope as softplusWithSlope computes them, z in
// [-34, 34] (beyond, its cut values hold): each its own quintic Hermite piece
// per interval, matching the law's value, slope and curvature at both ends.
// The console triode's output follows a change of either by more than about
// 1e-11 (the driven presets' iteration counts flip), so a cubic's error
// (1e-10 in the slope at 4096 intervals) is too coarse, and no piece may span
// a jump of the law itself: its exponential's series switches powers of two
// at |z| = (k + 1/2) ln 2, where its value jumps by about 2e-10. The
// intervals are ln 2 / 16 wide from -49.5 ln 2, so that every such point and
// z = 0, where the law switches sides, is a node, and each piece is built
// with the power of two and the side of its own interior.
struct SoftplusTable {
    static constexpr double kLimit = 34.0;
    static constexpr int kPiecesPerLn2 = 16;
    static constexpr std::size_t kIntervals = 99 * kPiecesPerLn2;

    // c0 + c1 t + ... + c5 t^5 for t in [0, 1).
    struct alignas(32) Pieces {
        std::array<double, 6> value;
        std::array<double, 6> slope;
    };

    double low = 0.0;
    double inverseStep = 0.0;
    std::array<Pieces, kIntervals> pieces{};

    void build();

    bool covers(double z) const { return z >= -kLimit && z <= kLimit; }

    // z known to lie within [-34, 34], without the test.
    [[gnu::always_inline]] TableLookup within(double z) const {
        const TablePosition p = tablePositionWithin<kIntervals>(z, low, inverseStep);
        return {quinticAt<false>(pieces[p.n].value, p.t), quinticAt<false>(pieces[p.n].slope, p.t)};
    }
};

// The one-variable pieces of the console triode's plate law, each exact (the
// reference) and as a table, so that the per-sample law needs neither square
// roots, divisions nor series before the current where the plate is out of
// its cutoff corner:
// - plate term V(Vpk) = 0.5 + smax(Vpk - 0.5, 0.01) and the grid scale
//   1/sqrt(V^2 + 300), Vpk in [2, 282] (the node ranges allow up to 280;
//   below 2 V the sharp corner is left to the exact law). Both share one
//   table over Vpk, the plate term first and the grid scale second: one
//   index, and both pieces of an interval in one cache line;
// - softplus, in its own table above.
// Each lookup gives the value and its slope by the table's variable.
// The current smax(E1, 0.001)^1.4 stays exact: fastPow04 jumps by 2e-6 at
// every power of two of smax(E1, 0.001), which no table over E1 can follow
// within the 1e-11 the stage tolerates, and a table over smax(E1, 0.001)
// would keep its square root and cost as long as fastPow04 itself.
struct TriodeLawTables {
    static constexpr double kPlateLow = 2.0;
    static constexpr double kPlateHigh = 282.0;

    CubicTablePair<2048> plate;
    SoftplusTable softplus;
    // fastPow04's factor 2^(r/5) 2^q for each exponent field of x, q and r
    // its split of twice the exponent: the product is exact, so x^0.4 is the
    // series times 0.75^0.4 times this, the same to the bit, and the split's
    // division leaves the chain from x to the current.
    std::array<double, 2048> pow04Scales{};

    // fastPow04(x), the same to the bit.
    [[gnu::always_inline]] double pow04(double x) const {
        if (!(x > 1e-18)) return 0.0;
        const uint64_t bits = std::bit_cast<uint64_t>(x);
        const double mantissa = std::bit_cast<double>((bits & 0x000fffffffffffffULL) | (uint64_t{1022} << 52));
        return fastPow04Series(mantissa) * kPow04OfThreeQuarters * pow04Scales[bits >> 52];
    }

    // The same in both lanes of a vector at once.
    [[gnu::always_inline]] Lanes pow04(Lanes x) const {
        using Bits = uint64_t __attribute__((vector_size(16)));
        const Bits bits = reinterpret_cast<Bits>(x);
        const Lanes mantissa = reinterpret_cast<Lanes>((bits & 0x000fffffffffffffULL) | (uint64_t{1022} << 52));
        // The sign is masked off, so that a lane that is not positive reads
        // within the table too; its value is dropped below.
        const Bits field = (bits >> 52) & 0x7ff;
        const Lanes scale{pow04Scales[field[0]], pow04Scales[field[1]]};
        const Lanes value = fastPow04Series(mantissa) * kPow04OfThreeQuarters * scale;
        return x > 1e-18 ? value : Lanes{0.0, 0.0};
    }

    // The same in the four lanes of a 256-bit vector.
    template <class Wide>
        requires std::is_same_v<Wide, WideLanes>
    [[gnu::always_inline]] Wide pow04(Wide x) const {
        using Bits = uint64_t __attribute__((vector_size(32)));
        const Bits bits = reinterpret_cast<Bits>(x);
        const Wide mantissa = reinterpret_cast<Wide>((bits & 0x000fffffffffffffULL) | (uint64_t{1022} << 52));
        const Bits field = (bits >> 52) & 0x7ff;
        const Wide scale{pow04Scales[field[0]], pow04Scales[field[1]], pow04Scales[field[2]], pow04Scales[field[3]]};
        const Wide value = fastPow04Series(mantissa) * kPow04OfThreeQuarters * scale;
        return x > 1e-18 ? value : splat<Wide>(0.0);
    }
};

TableLookup exactTriodePlateTerm(double vpk);
TableLookup exactTriodeGridScale(double vpk);

// Built on first use, which the stage's constructor makes; safe to call from
// any thread.
const TriodeLawTables& triodeLawTables();

} // namespace tarvinole::dsp
