/*
 * Creates plug-in instances through the module's factory, takes them through their life cycle and
 * feeds them repeatable audio. Plugin::create() makes the component and queries it for the other
 * interfaces, start() configures and activates it, and destroy() unwinds that. PluginTest adds the
 * loaded module and a component handler and checks the reference counts at the end. A Block owns
 * its sample memory and points its ProcessData at it, so block.data can go straight to process().
 */
#pragma once

// One plug-in instance created through the loaded library, with all its
// faces, and the audio buffers of a host block.

#include "tests/vst3/vst3_test_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tarvinole::plugin::vst3::test {

inline constexpr ParamID kProgramParam = 1000;

// One plug-in instance with all its faces, created (and normally
// initialised) through the factory.
struct Plugin {
    bool create(IPluginFactory* factory, bool initialise = true)
    {
        void* obj = nullptr;
        const Uid cid = pluginClassId(factory);
        if (factory->createInstance(cid.data(), IComponent::iid.data(), &obj) != kResultOk)
            return false;
        component = static_cast<IComponent*>(obj);
        processor = face<IAudioProcessor>();
        controller = face<IEditController>();
        units = face<IUnitInfo>();
        if (!processor || !controller || !units)
            return false;
        return !initialise
               || (component->initialize(nullptr) == kResultOk && controller->initialize(nullptr) == kResultOk);
    }

    // Returns every reference taken; the result is the last release's count.
    uint32 destroy()
    {
        // The handler is detached first so that the controller's reference to it is gone before
        // TearDown() checks the count. Processing then stops before deactivation, the reverse of
        // start().
        controller->setComponentHandler(nullptr);
        processor->setProcessing(0);
        component->setActive(0);
        controller->terminate();
        component->terminate();
        units->release();
        controller->release();
        processor->release();
        // The component goes last because its count is the one returned: 0 means nothing from
        // create() is still held.
        const uint32 count = component->release();
        component = nullptr;
        return count;
    }

    template <typename Interface>
    Interface* face()
    {
        void* obj = nullptr;
        // A successful queryInterface() adds a reference, so each face fetched here needs its own
        // release().
        return component->queryInterface(Interface::iid.data(), &obj) == kResultOk ? static_cast<Interface*>(obj)
                                                                                   : nullptr;
    }

    void start(double rate, int32 sampleSize, SpeakerArrangement in = kStereo, SpeakerArrangement out = kStereo)
    {
        // Arrangements and setup must be in place before activation. ASSERT_EQ returns only from
        // start() itself, so the caller carries on after a failure here.
        ASSERT_EQ(processor->setBusArrangements(&in, 1, &out, 1), kResultOk);
        ProcessSetup setup{kRealtime, sampleSize, 4096, rate};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(component->setActive(1), kResultOk);
        ASSERT_EQ(processor->setProcessing(1), kResultOk);
    }

    double param(ParamID id) { return controller->normalizedParamToPlain(id, controller->getParamNormalized(id)); }

    void setPlain(ParamID id, double plain)
    {
        ASSERT_EQ(controller->setParamNormalized(id, controller->plainParamToNormalized(id, plain)), kResultOk);
    }

    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    IUnitInfo* units = nullptr;
};

// The library, one plug-in and a component handler; at the end every
// reference the test took is returned and the last release must report 0.
class PluginTest : public ::testing::Test, public Plugin {
protected:
    void SetUp() override
    {
        ASSERT_NE(module.factory(), nullptr) << "the bundle's library did not load";
        ASSERT_TRUE(create(module.factory()));
    }

    void TearDown() override
    {
        // TearDown() runs even when SetUp() failed, so component may still be null.
        if (component != nullptr) {
            EXPECT_EQ(destroy(), 0u) << "a reference was left behind";
        }
        EXPECT_EQ(handler.refs.load(), 1) << "the component handler's references are unbalanced";
    }

    LoadedModule module;
    ComponentHandler handler;
};

// A deterministic programme signal: two detuned partials and a little noise.
inline double signalAt(int channel, int64 n)
{
    // The value depends only on channel and n, so blocks cut anywhere join seamlessly and a test
    // can recompute an earlier input sample. For channel 0 and n = 0 the hash is 0, noise is -0.5
    // and the result is -0.025.
    uint32 hash = static_cast<uint32>(n * 2654435761u + static_cast<uint32>(channel) * 40503u);
    hash ^= hash >> 15;
    const double noise = static_cast<double>(hash & 0xFFFF) / 65535.0 - 0.5;
    return 0.3 * std::sin(0.031 * static_cast<double>(n) + channel) + 0.2 * std::sin(0.0077 * static_cast<double>(n))
           + 0.05 * noise;
}

// Audio buffers of one block in either sample width.
template <typename Sample>
struct Block {
    // Outputs start at 7.0 and their silence flags all set, so a test can tell an untouched output
    // from one written with zeros.
    Block(int32 inChannels, int32 outChannels, int32 frames)
        : in(static_cast<std::size_t>(inChannels), std::vector<Sample>(static_cast<std::size_t>(frames))),
          out(static_cast<std::size_t>(outChannels),
              std::vector<Sample>(static_cast<std::size_t>(frames), static_cast<Sample>(7.0)))
    {
        for (auto& channel : in)
            inPointers.push_back(channel.data());
        for (auto& channel : out)
            outPointers.push_back(channel.data());
        inputBus.numChannels = inChannels;
        outputBus.numChannels = outChannels;
        outputBus.silenceFlags = ~0ull;
        // The pointer arrays' addresses are taken only after the push_back loops, which may
        // reallocate them. Entries can still be replaced later without touching the bus, as the
        // in-place test does.
        if constexpr (sizeof(Sample) == 8) {
            inputBus.channelBuffers64 = inPointers.data();
            outputBus.channelBuffers64 = outPointers.data();
        } else {
            inputBus.channelBuffers32 = inPointers.data();
            outputBus.channelBuffers32 = outPointers.data();
        }
        data.processMode = kRealtime;
        data.symbolicSampleSize = sizeof(Sample) == 8 ? kSample64 : kSample32;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        // These addresses lie inside this object, so a copied or moved Block is good for reading
        // samples but not for another process() call.
        data.inputs = &inputBus;
        data.outputs = &outputBus;
    }

    // Fills the input with the programme signal from sample `start` on.
    void fill(int64 start)
    {
        for (std::size_t c = 0; c < in.size(); ++c)
            for (std::size_t i = 0; i < in[c].size(); ++i)
                in[c][i] = static_cast<Sample>(signalAt(static_cast<int>(c), start + static_cast<int64>(i)));
    }

    std::vector<std::vector<Sample>> in;
    std::vector<std::vector<Sample>> out;
    std::vector<Sample*> inPointers;
    std::vector<Sample*> outPointers;
    AudioBusBuffers inputBus{};
    AudioBusBuffers outputBus{};
    ProcessData data{};
};

} // namespace tarvinole::plugin::vst3::test
