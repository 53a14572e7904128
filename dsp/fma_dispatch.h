#pragma once

#include <cstdint>

namespace tarvinole::dsp {

// The circuit solvers are latency-bound chains of multiplies and adds; on a
// CPU with AVX2 and fused multiply-add they run in a second build of their
// per-sample code, chosen at run time, whose fused operations round once
// instead of twice. Everything else stays at the x86-64 baseline. Vectors
// stay at 128 bits unless a kernel asks for wider ones. Wider ones may be
// spilled: the Windows build moves them to and from its stack, which is
// aligned to 16 bytes only, with unaligned moves, and a test holds that.
#define KESTRIVAUNE_FMA __attribute__((target("avx2,fma,prefer-vector-width=128")))

// The builds of a circuit stage's per-sample code: the portable one, the one
// for CPUs with fused multiply-add, and that one again compiled for AVX-512,
// which gives the same results to the bit on twice the vector registers.
enum class CircuitBuild : int32_t { Portable, Fma, Avx512 };

// The widest build this CPU runs. It asks the CPU on its first call, so that
// a stage constructed before kCpuRunsFma is initialised (a static object in
// another file) still gets the right answer.
CircuitBuild widestCircuitBuild();

// Whether this CPU runs the build with fused multiply-add.
inline bool cpuRunsFma() { return widestCircuitBuild() != CircuitBuild::Portable; }

// cpuRunsFma(), set once at program start; read on the audio thread without
// a lock.
extern const bool kCpuRunsFma;

} // namespace tarvinole::dsp
