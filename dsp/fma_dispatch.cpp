/*
 * Asks the CPU once which circuit build it can run and caches the answer.
 */
#include "dsp/fma_dispatch.h"

namespace tarvinole::dsp {
namespace {

CircuitBuild widestBuildOfThisCpu() {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return CircuitBuild::Portable;
    // AVX2 and FMA are already established here; AVX-512F without VL falls back to Fma.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")) return CircuitBuild::Avx512;
    return CircuitBuild::Fma;
}

} // namespace

CircuitBuild widestCircuitBuild() {
    static const CircuitBuild widest = widestBuildOfThisCpu();
    return widest;
}

const bool kCpuRunsFma = cpuRunsFma();

} // namespace tarvinole::dsp
