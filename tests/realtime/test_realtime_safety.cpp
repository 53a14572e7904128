// The audio thread's block entries must never allocate, free or lock. This
// program replaces the global allocation functions (and, on Linux, the
// pthread mutex lock calls) with counting versions that count only while the
// calling thread is armed.
#include "plugin/plugin_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#if defined(__linux__)
#include <dlfcn.h>
#include <pthread.h>
#endif

namespace {

// Armed per thread, so allocations made by any other thread during a measured call stay out of the
// totals. It is set and cleared in counted().
thread_local bool tCounting = false;
std::atomic<int64_t> gAllocations{0};
std::atomic<int64_t> gFrees{0};
std::atomic<int64_t> gLocks{0};

// Every replaced operator new ends here, directly or through allocateAligned. A request for zero
// bytes becomes one byte because malloc(0) may return null, and null aborts the program here. The
// nothrow forms therefore never return null either.
void* allocate(std::size_t size) {
    if (tCounting) {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        std::abort();
    }
    return p;
}

// Deleting a null pointer does nothing, so it is not counted as a free.
void release(void* p) {
    if (tCounting && p != nullptr) {
        gFrees.fetch_add(1, std::memory_order_relaxed);
    }
    std::free(p);
}

// Over-aligned blocks keep the malloc pointer just before the aligned address.
void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    // The extra alignment plus one pointer always leaves room for the stored pointer. With 8-byte
    // pointers, alignment 64 and raw at 1008, the sum is 1008 + 8 + 63 = 1079, which the mask
    // rounds down to 1024. The stored pointer then sits at 1016, still inside the block. The mask
    // works because alignments are powers of two.
    const auto align = static_cast<std::uintptr_t>(alignment);
    auto* raw = static_cast<char*>(allocate(size + align + sizeof(void*)));
    const std::uintptr_t aligned = (reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*) + align - 1) & ~(align - 1);
    reinterpret_cast<void**>(aligned)[-1] = raw;
    return reinterpret_cast<void*>(aligned);
}

// The null test has to come first, since the slot before a null pointer cannot be read. The
// address handed to release is the one malloc returned, which free requires; the aligned address
// would not do.
void releaseAligned(void* p) {
    if (p != nullptr) {
        release(static_cast<void**>(p)[-1]);
    }
}

} // namespace

// The operators must stay paired by kind: plain and array forms go to allocate and release, forms
// with an alignment to allocateAligned and releaseAligned. Mixing them would give free an address
// that malloc never returned, or read a stored pointer that was never written.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { releaseAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { releaseAligned(p); }

#if defined(__linux__)
// A definition in the program is found before the library's, so calls from std::mutex arrive here
// too. RTLD_NEXT looks past this object for the real function; an ordinary lookup by name would
// find this one again and recurse.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept {
    using LockFunction = int (*)(pthread_mutex_t*);
    static const auto next = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (tCounting) {
        gLocks.fetch_add(1, std::memory_order_relaxed);
    }
    return next(mutex);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex) noexcept {
    using LockFunction = int (*)(pthread_mutex_t*);
    static const auto next = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "pthread_mutex_trylock"));
    if (tCounting) {
        // The attempt is counted before its result is known, so a failed try counts as much as a
        // successful one.
        gLocks.fetch_add(1, std::memory_order_relaxed);
    }
    return next(mutex);
}
constexpr bool kCountsLocks = true;
#else
// Without the replacements gLocks stays at 0, so a test may not expect a positive lock count here.
constexpr bool kCountsLocks = false;
#endif

namespace tarvinole::plugin {
namespace {

struct Counts {
    int64_t allocations;
    int64_t frees;
    int64_t locks;
};

// Runs f on this thread with counting armed and returns what it did.
template <typename F>
Counts counted(F&& f) {
    // The totals are never reset; a result is the difference between two readings. Both readings
    // are taken while disarmed, and the same thread does the counting and the reading, so the
    // relaxed increments are visible to it.
    const Counts before{gAllocations.load(), gFrees.load(), gLocks.load()};
    tCounting = true;
    f();
    tCounting = false;
    return {gAllocations.load() - before.allocations, gFrees.load() - before.frees, gLocks.load() - before.locks};
}

// Proves that the counters react at all; without this, the zeros expected from the audio blocks
// would mean nothing.
TEST(RealtimeHarness, SeesAllocationsAndLocks) {
    std::mutex mutex;
    const Counts c = counted([&] {
        // Two allocations at least: the vector object and its storage for 100 ints. Both are freed
        // when p goes out of scope, which is still inside the armed call.
        auto p = std::make_unique<std::vector<int>>(100);
        std::lock_guard<std::mutex> lock(mutex);
    });
    EXPECT_GE(c.allocations, 2);
    EXPECT_GE(c.frees, 2);
    if (kCountsLocks) {
        // The guard locks once. Unlocking is not replaced and adds nothing.
        EXPECT_EQ(c.locks, 1);
    }
}

struct Scenario {
    // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    double rate;
    int32_t routingMode;
    int32_t circuit;
    bool zeroLatency;
};

class RealtimeBlockEntry : public ::testing::TestWithParam<Scenario> {};

// UI-side gestures between blocks: every mailbox, a whole-sound change, a
// structural switch and bypass movements in both directions.
void uiStep(TarvinolePluginInstance& instance, int32_t step, int32_t routingMode) {
    // The sixteen steps of the test run through each case twice. These calls happen while counting
    // is off, so they may allocate or lock; what is measured is how the next block picks up their
    // results.
    switch (step % 8) {
    case 0: instance.setParam(kParamCrash, 1); break;
    case 1:
        instance.setParam(kParamCrash, 0);
        instance.strikeMailbox.post(0.3f, 0.6f, 2.2f);
        instance.dragMailboxA.post(true, 0.4f, 0.5f);
        break;
    case 2:
        instance.dragMailboxB.post(true, 0.7f, 0.2f);
        instance.setTankPositions(0.2, 0.8, 0.6, 0.4);
        instance.tempoMailbox.post(97.0f);
        break;
    case 3:
        // Bypass stays on through the block of step 4 and goes off in step 5, so blocks run just
        // after each change and in between.
        instance.setParam(kParamBypass, 1);
        instance.dragMailboxA.post(false, 0.4f, 0.5f);
        instance.dragMailboxB.post(false, 0.7f, 0.2f);
        break;
    case 4: instance.setParam(kParamPreDelaySync, 4); break;
    case 5:
        instance.setParam(kParamBypass, 0);
        // The remainder keeps the mode within 0 to 2: a scenario with mode 2 moves to 0. The
        // default case goes back to the scenario's own mode two steps later.
        instance.setParam(kParamRoutingMode, (routingMode + 1) % 3);
        break;
    case 6: instance.toggleAbSlot(); break;
    default:
        instance.setParam(kParamRoutingMode, routingMode);
        // The two visits differ. Step 7 turns freeze on and zero latency off, as 7 % 3 is 1; step
        // 15 turns freeze off and zero latency on, as 15 % 3 is 0.
        instance.setParam(kParamFreeze, step % 16 == 7 ? 1 : 0);
        instance.setParam(kParamZeroLatency, step % 3 == 0 ? 1 : 0);
        break;
    }
}

// The instance and the buffers are built before the loop because creating them allocates. Only the
// process calls run armed.
TEST_P(RealtimeBlockEntry, BlocksNeitherAllocateNorLock) {
    const Scenario s = GetParam();
    auto instance = std::make_unique<TarvinolePluginInstance>();
    instance->setParam(kParamRoutingMode, s.routingMode);
    instance->setParam(kParamCircuit, s.circuit);
    instance->setParam(kParamZeroLatency, s.zeroLatency ? 1 : 0);
    instance->setParam(kParamEnvDepth, 40);
    instance->setParam(kParamLfoDepth, -30);
    instance->setParam(kParamLfoTarget, 5);
    instance->setSampleRate(s.rate);
    instance->copyLiveToInactiveAbSlot();

    constexpr int32_t kFrames = 2500; // crosses a chunk border
    std::vector<float> inF(kFrames);
    std::vector<double> inD(kFrames);
    for (int32_t i = 0; i < kFrames; ++i) {
        // 37 and 101 share no factor, so the product modulo 101 visits every value from 0 to 100
        // before repeating. Less 50 and scaled, the samples stay within -0.4 to 0.4; the first two
        // are -0.4 and -0.104.
        inF[i] = 0.4f * static_cast<float>((i * 37 % 101) - 50) / 50.0f;
        inD[i] = inF[i];
    }
    std::vector<float> outLF(kFrames);
    std::vector<float> outRF(kFrames);
    std::vector<double> outLD(kFrames);
    std::vector<double> outRD(kFrames);

    for (int32_t step = 0; step < 16; ++step) {
        uiStep(*instance, step, s.routingMode);
        const bool wide = step % 2 == 1;
        // True in steps 4, 9 and 14. Steps 4 and 14 are even and send a mono block without a right
        // input through process; step 9 is odd and gives processDouble no right output. Both
        // entries thus see a missing channel.
        const bool mono = step % 5 == 4;
        const Counts c = counted([&] {
            if (wide) {
                instance->processDouble(inD.data(), inD.data(), outLD.data(), mono ? nullptr : outRD.data(), 2,
                                        mono ? 1 : 2, kFrames);
            } else {
                instance->process(inF.data(), mono ? nullptr : inF.data(), outLF.data(), outRF.data(),
                                  mono ? 1 : 2, mono ? 1 : 2, kFrames);
            }
        });
        // The checks stand outside the armed call because building a failure message allocates.
        // The step number leads back to the gesture in uiStep.
        ASSERT_EQ(c.allocations, 0) << "step " << step;
        ASSERT_EQ(c.frees, 0) << "step " << step;
        ASSERT_EQ(c.locks, 0) << "step " << step;
    }
}

// A selection rather than every combination: each routing mode, circuit and rate occurs at least
// once, and two of the seven scenarios start with zero latency.
INSTANTIATE_TEST_SUITE_P(
    ModesCircuitsRates, RealtimeBlockEntry,
    ::testing::Values(Scenario{"PureCircuit48k", 48000, 0, 0, false}, Scenario{"Spring48k", 48000, 1, 1, false},
                      Scenario{"Plate48k", 48000, 2, 2, false}, Scenario{"PlateLive48k", 48000, 2, 0, true},
                      Scenario{"Spring96k", 96000, 1, 2, false}, Scenario{"PureCircuit96kLive", 96000, 0, 1, true},
                      Scenario{"Plate192k", 192000, 2, 1, false}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

} // namespace
} // namespace tarvinole::plugin
