#pragma once

#include <cstdlib>

// A broken property of a reader ends the run, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition))                                                                         \
            std::abort();                                                                         \
    } while (false)
