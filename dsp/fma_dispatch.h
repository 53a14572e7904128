#pragma once

namespace tarvinole::dsp {

// The circuit solvers are latency-bound chains of multiplies and adds; on a
// CPU with AVX2 and fused multiply-add they run in a second build of their
// per-sample code, chosen at run time, whose fused operations round once
// instead of twice. Everything else stays at the x86-64 baseline. Vectors
// stay at 128 bits, so that nothing 32 bytes wide is spilled to a stack that
// 64-bit Windows aligns to 16 bytes only.
#define KESTRIVAUNE_FMA __attribute__((target("avx2,fma,prefer-vector-width=128")))

// Set once at program start; read on the audio thread without a lock.
extern const bool kCpuRunsFma;

} // namespace tarvinole::dsp
