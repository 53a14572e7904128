#pragma once

#include <emmintrin.h>

namespace tarvinole::dsp {

// Two values just stored one by one, in the low and high lanes, each loaded
// on its own: one 16-byte load over two 8-byte stores still in flight would
// wait for both to reach the cache instead of taking them from the store
// queue. The empty statement keeps the compiler from merging the loads.
[[gnu::always_inline]] inline __m128d storedLanes(const double& low, const double& high) {
    __m128d lanes = _mm_load_sd(&low);
    asm("" : "+x"(lanes));
    return _mm_loadh_pd(lanes, &high);
}

} // namespace tarvinole::dsp
