#pragma once

#include <xmmintrin.h>

namespace tarvinole::dsp {

// Sets flush-to-zero and denormals-are-zero for a scope and restores the
// caller's floating-point control state on exit (x86-64 MXCSR).
class ScopedFlushDenormals {
public:
    ScopedFlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | kFlushBits); }
    ~ScopedFlushDenormals() { _mm_setcsr(saved_); }

    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    static constexpr unsigned int kFlushBits = 0x8040; // FTZ | DAZ
    unsigned int saved_;
};

} // namespace tarvinole::dsp
