#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

#include "dsp/modal_tank.h"
#include "tests/dsp/xorshift_noise.h"

// The shimmer coupling's per-sample algebra, which visits only the entries
// of A and B that are never zero, against the full sums over the dense
// matrices: the same to the bit, so that skipping an entry that is not zero,
// or adding in another order, shows.
namespace {

using tarvinole::dsp::ModalTank;
using tarvinole::dsp::XorshiftNoise;

struct CouplingCase {
    double rate;
    int mode;
    double shimmer;
};

class TankCoupling : public ::testing::TestWithParam<CouplingCase> {};

// The bits of a double, so that +0 and -0 differ.
uint64_t bitsOf(double value) { return std::bit_cast<uint64_t>(value); }

TEST_P(TankCoupling, SparseSumsEqualTheDenseSums) {
    const CouplingCase c = GetParam();
    auto tank = std::make_unique<ModalTank>(c.rate);
    tank->buildModes(c.mode, 2.8);
    double left = 0.0;
    double right = 0.0;
    tank->process(0.1, 0.05, c.shimmer, left, right);
    const double* a = tank->shimmerCoupling;
    const double* b = tank->shimmerCoupling + 16;
    const double h = 0.5 / tank->sampleRate;

    XorshiftNoise noise{11};
    for (int trial = 0; trial < 50; ++trial) {
        double p[4];
        double q[4];
        double r[4];
        double s[4];
        double x[4];
        // Every fifth trial is a silent tank: sums and states of zero, of
        // either sign where a pass can give one (p, a sum of squares, is never
        // -0), so that a term the sparse sums add or leave out shows as the
        // sign of a zero.
        const bool silent = trial % 5 == 4;
        for (int v = 0; v < 4; ++v) {
            // Sums of the size a ringing tank gives, and states of either sign.
            p[v] = 40.0 * (1.0 + noise.next());
            q[v] = 25.0 * noise.next();
            r[v] = 3.0 * noise.next();
            s[v] = 0.5 * noise.next();
            x[v] = 0.01 * noise.next();
            if (silent) {
                p[v] = 0.0;
                q[v] = std::copysign(0.0, q[v]);
                r[v] = std::copysign(0.0, r[v]);
                s[v] = std::copysign(0.0, s[v]);
                x[v] = std::copysign(0.0, x[v]);
            }
        }

        double m[16];
        tank->couplingMatrix(p, q, m);
        double lower[10] = {};
        for (int v = 0; v < 4; ++v) {
            int k = 0;
            for (int row = 0; row < 4; ++row) {
                for (int col = 0; col <= row; ++col, ++k) {
                    const double aa = a[row * 4 + v] * a[col * 4 + v];
                    const double ab = a[row * 4 + v] * b[col * 4 + v] + b[row * 4 + v] * a[col * 4 + v];
                    const double bb = b[row * 4 + v] * b[col * 4 + v];
                    lower[k] += p[v] * aa + q[v] * ab + tank->blockWeightSum[v] * bb;
                }
            }
        }
        int k = 0;
        for (int row = 0; row < 4; ++row) {
            for (int col = 0; col <= row; ++col, ++k) {
                const double dense = (row == col ? 1.0 : 0.0) + h * h * lower[k];
                EXPECT_EQ(bitsOf(m[row * 4 + col]), bitsOf(dense)) << "matrix entry " << row << ", " << col;
            }
        }

        double rhs[4];
        tank->couplingRhs(r, s, rhs);
        for (int row = 0; row < 4; ++row) {
            double dense = 0.0;
            for (int v = 0; v < 4; ++v) dense += h * (a[row * 4 + v] * r[v] + b[row * 4 + v] * s[v]);
            EXPECT_EQ(bitsOf(rhs[row]), bitsOf(dense)) << "right-hand side " << row;
        }

        for (int v = 0; v < 4; ++v) {
            double denseA = 0.0;
            double denseB = 0.0;
            for (int row = 0; row < 4; ++row) {
                denseA += a[row * 4 + v] * x[row];
                denseB += b[row * 4 + v] * x[row];
            }
            EXPECT_EQ(bitsOf(tank->couplingColumnA(v, x)), bitsOf(denseA)) << "column of A " << v;
            EXPECT_EQ(bitsOf(tank->couplingColumnB(v, x)), bitsOf(denseB)) << "column of B " << v;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shimmer, TankCoupling,
                         ::testing::Values(CouplingCase{48000.0, 2, 18.0}, CouplingCase{48000.0, 1, 18.0},
                                           CouplingCase{48000.0, 2, 120.0}, CouplingCase{96000.0, 1, 0.0002},
                                           CouplingCase{44100.0, 2, 63.5}));

} // namespace
