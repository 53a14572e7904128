#include "dsp/fma_dispatch.h"

namespace tarvinole::dsp {
namespace {

bool cpuRunsFma() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

} // namespace

const bool kCpuRunsFma = cpuRunsFma();

} // namespace tarvinole::dsp
