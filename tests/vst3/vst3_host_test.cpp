// The plug-in driven the way a host drives it: through the bundle's library
// and the binary interface alone.

#include "tests/vst3/vst3_plugin_fixture.h"

#include "plugin/factory_presets.h"
#include "plugin/param_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace tarvinole::plugin::vst3::test {
namespace {

// Works through the plug-in's faces as a well-behaved host would and pins down their exact
// answers: interface lookup, buses, setup, parameters, programs, units and the host's handler. The
// fixture supplies the component, processor, controller and units faces, which are all views of
// one object with a shared reference count. A value set through one face can therefore be read
// through another, and a refused call must leave the state of the last accepted one. Expected
// parameter and preset values come from the plug-in's own tables, while ids, flags and counts are
// written out.
TEST_F(PluginTest, EveryFaceAnswersTheSameInterfaceTable)
{
    IProcessContextRequirements* requirements = face<IProcessContextRequirements>();
    ASSERT_NE(requirements, nullptr);
    // Equality rather than a bit test, so asking the host for anything besides the tempo fails
    // here.
    EXPECT_EQ(requirements->getProcessContextRequirements(), IProcessContextRequirements::kNeedTempo);

    // The component face starts the object, which holds a 64-byte aligned instance.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(component) % 64, 0u);

    // Each of the five faces is asked for each of the seven ids. COM requires that the answer does
    // not depend on the face that was asked, above all for FUnknown, whose address is the object's
    // identity.
    std::vector<FUnknown*> faces = {component, processor, controller, units, requirements};
    struct Expected {
        const Uid* iid;
        void* face;
    };
    const Expected table[] = {
        {&FUnknown::iid, component},     {&IPluginBase::iid, component},     {&IComponent::iid, component},
        {&IAudioProcessor::iid, processor}, {&IEditController::iid, controller}, {&IUnitInfo::iid, units},
        {&IProcessContextRequirements::iid, requirements},
    };
    for (FUnknown* asked : faces) {
        for (const Expected& row : table) {
            void* obj = nullptr;
            ASSERT_EQ(asked->queryInterface(row.iid->data(), &obj), kResultOk);
            EXPECT_EQ(obj, row.face);
            // Each successful query added a reference. Without this release the exact count
            // checked at the end would be off.
            static_cast<FUnknown*>(obj)->release();
        }
        for (const Uid* refused : {&IPlugView::iid, &IPluginFactory::iid, &IBStream::iid}) {
            // Starts non-null to show that a refused query clears the pointer.
            void* obj = reinterpret_cast<void*>(1);
            EXPECT_EQ(asked->queryInterface(refused->data(), &obj), kNoInterface);
            EXPECT_EQ(obj, nullptr);
        }
        EXPECT_EQ(asked->queryInterface(FUnknown::iid.data(), nullptr), kInvalidArgument);
    }
    // One count for all faces: the component's own reference, the three the
    // fixture took, and this one.
    EXPECT_EQ(requirements->addRef(), 6u);
    // The first release undoes the addRef above, and the second gives back the reference taken
    // with the face at the start.
    requirements->release();
    requirements->release();
}

TEST_F(PluginTest, BusesDescribeTheAcceptedArrangements)
{
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kInput), 0);
    TUID cid{};
    // The controller is a face of the component itself, so there is no separate controller class
    // to name.
    EXPECT_EQ(component->getControllerClassId(cid), kNoInterface);
    EXPECT_EQ(component->setIoMode(0), kResultOk);

    struct Case {
        SpeakerArrangement in, out;
        tresult result;
        int32 inChannels, outChannels;
    };
    // The rows run in order on one processor, and the refused ones expect the mono pair accepted
    // before them. kSpeakerL has a single channel as well but is not kMono, so counting channels
    // is not enough to accept an arrangement.
    const Case cases[] = {
        {kStereo, kStereo, kResultOk, 2, 2},
        {kMono, kStereo, kResultOk, 1, 2},
        {kMono, kMono, kResultOk, 1, 1},
        {kStereo, kMono, kResultFalse, 1, 1},  // refused: the previous pair stays
        {kSpeakerL, kStereo, kResultFalse, 1, 1},
    };
    for (const Case& c : cases) {
        SpeakerArrangement in = c.in, out = c.out;
        // The return code is checked together with the bus infos below, because a refusal must
        // also leave the channel counts alone.
        EXPECT_EQ(processor->setBusArrangements(&in, 1, &out, 1), c.result);
        BusInfo bus{};
        ASSERT_EQ(component->getBusInfo(kAudio, kInput, 0, bus), kResultOk);
        EXPECT_EQ(bus.channelCount, c.inChannels);
        EXPECT_EQ(narrow(bus.name), "Audio Input");
        EXPECT_EQ(bus.busType, kMain);
        EXPECT_EQ(bus.flags, BusInfo::kDefaultActive);
        ASSERT_EQ(component->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
        EXPECT_EQ(bus.channelCount, c.outChannels);
        EXPECT_EQ(bus.direction, kOutput);
        EXPECT_EQ(narrow(bus.name), "Audio Output");
    }
    SpeakerArrangement arr = 0;
    ASSERT_EQ(processor->getBusArrangement(kInput, 0, arr), kResultOk);
    // Still the mono input of the third row, after two refused requests.
    EXPECT_EQ(arr, kMono);
    EXPECT_EQ(processor->getBusArrangement(kOutput, 1, arr), kInvalidArgument);

    SpeakerArrangement two[2] = {kStereo, kStereo};
    // Two input buses are more than the plug-in has. The next call names one bus but passes no
    // array, and it is refused with kResultFalse too, not with kInvalidArgument.
    EXPECT_EQ(processor->setBusArrangements(two, 2, two, 1), kResultFalse);
    EXPECT_EQ(processor->setBusArrangements(nullptr, 1, two, 1), kResultFalse);

    BusInfo bus{};
    EXPECT_EQ(component->getBusInfo(kEvent, kInput, 0, bus), kInvalidArgument);
    EXPECT_EQ(component->getBusInfo(kAudio, kInput, 1, bus), kInvalidArgument);
    EXPECT_EQ(component->activateBus(kAudio, kInput, 1, 0), kInvalidArgument);

    // Channel 1 of the input bus leads to channel 1 of the output bus. There is no second bus, so
    // the same question for bus 1 has no answer.
    RoutingInfo in{kAudio, 0, 1}, out{};
    ASSERT_EQ(component->getRoutingInfo(in, out), kResultOk);
    EXPECT_EQ(out.mediaType, kAudio);
    EXPECT_EQ(out.busIndex, 0);
    EXPECT_EQ(out.channel, 1);
    in.busIndex = 1;
    EXPECT_EQ(component->getRoutingInfo(in, out), kNotImplemented);
}

TEST_F(PluginTest, SetupAcceptsBothSampleSizesAtCommonRatesAndRefusesBadOnes)
{
    EXPECT_EQ(processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultTrue);
    // 2 is neither of the two sample size constants.
    EXPECT_EQ(processor->canProcessSampleSize(2), kResultFalse);

    struct Case {
        double rate;
        uint32 latency;
    };
    // The latency is counted in samples and depends on the rate, not on the sample size: 114 at
    // 44.1 and 48 kHz, 95 at 96 kHz. 96 kHz has to stay last, because the check at the end expects
    // its 95.
    for (const Case& c : {Case{44100.0, 114}, Case{48000.0, 114}, Case{96000.0, 95}}) {
        for (int32 size : {kSample32, kSample64}) {
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, sample size " << size);
            start(c.rate, size);
            EXPECT_EQ(processor->getLatencySamples(), c.latency);
            // A sample that is not finite sets the peak to 1e9, and later samples cannot lower it
            // again. std::max alone would lose a value that is not a number, since comparing with
            // it is false and the old peak would be kept.
            double peak = 0.0;
            if (size == kSample64) {
                Block<double> block(2, 2, 512);
                block.fill(0);
                ASSERT_EQ(processor->process(block.data), kResultOk);
                // No channel may be flagged as silent, because a host may skip channels marked
                // that way.
                EXPECT_EQ(block.outputBus.silenceFlags, 0u);
                for (const auto& channel : block.out)
                    for (double v : channel)
                        peak = std::isfinite(v) ? std::max(peak, std::abs(v)) : 1e9;
            } else {
                Block<float> block(2, 2, 512);
                block.fill(0);
                ASSERT_EQ(processor->process(block.data), kResultOk);
                for (const auto& channel : block.out)
                    for (float v : channel)
                        peak = std::isfinite(v) ? std::max(peak, static_cast<double>(std::abs(v))) : 1e9;
            }
            EXPECT_LT(peak, 4.0);
            // Processing stops before the component is deactivated, the reverse of starting. VST 3
            // allows a new setup just while the component is inactive, and the next round needs
            // one.
            processor->setProcessing(0);
            component->setActive(0);
        }
    }

    // Zero, a negative rate and a value that is not a number. The last one gets past a plain "rate
    // <= 0" test, because comparisons with it are false.
    for (double bad : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN()}) {
        ProcessSetup setup{kRealtime, kSample32, 512, bad};
        EXPECT_EQ(processor->setupProcessing(setup), kInvalidArgument) << bad;
    }
    // The rate is good here, so the unknown sample size 2 must be the reason for the refusal.
    ProcessSetup setup{kRealtime, 2, 512, 48000.0};
    EXPECT_EQ(processor->setupProcessing(setup), kInvalidArgument);
    // The refused calls left the last accepted rate in place.
    EXPECT_EQ(processor->getLatencySamples(), 95u);
}

TEST_F(PluginTest, ParameterInfosPublishTheTableAndTheProgramParameter)
{
    ASSERT_EQ(controller->getParameterCount(), 31);
    // The first 30 indexes are the table rows, and each index is also the parameter's id. The
    // program parameter follows at index 30 under an id of its own.
    for (int32 index = 0; index < 30; ++index) {
        const ParamInfo& row = kParamInfos[static_cast<std::size_t>(index)];
        ParameterInfo info;
        // Filled with 0x5A so that members the call does not write cannot pass by being zero
        // already.
        std::memset(&info, 0x5A, sizeof(info));
        ASSERT_EQ(controller->getParameterInfo(index, info), kResultOk);
        SCOPED_TRACE(row.name);
        EXPECT_EQ(info.id, static_cast<ParamID>(index));
        EXPECT_EQ(narrow(info.title), row.name);
        EXPECT_EQ(narrow(info.shortTitle), row.shortName);
        EXPECT_EQ(narrow(info.units), row.unit);
        EXPECT_EQ(info.stepCount, row.steps);
        EXPECT_EQ(info.unitId, kRootUnitId);
        // The default is published as a normalised value and converted back here, which checks it
        // against the table and checks the conversion too.
        EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(info.id, info.defaultNormalizedValue), row.defaultValue);
        // These parameters choose from named entries. The list flag is written out by index
        // because the number of steps does not decide it: the bypass has a step as well and is no
        // list.
        const bool list = index == 0 || index == 1 || index == 18 || index == 20 || index == 22 || index == 24;
        const int32 expectedFlags = ParameterInfo::kCanAutomate | (list ? ParameterInfo::kIsList : 0)
                                    | (index == 14 ? ParameterInfo::kIsBypass : 0);
        EXPECT_EQ(info.flags, expectedFlags);
        // The last unit of the 128-unit title must be zero, so text and padding together fill the
        // whole field.
        EXPECT_EQ(info.title[127], 0);
    }
    ParameterInfo bypass{};
    ASSERT_EQ(controller->getParameterInfo(14, bypass), kResultOk);
    // kCanAutomate is 1 and kIsBypass is 0x10000, which makes 0x10001.
    EXPECT_EQ(bypass.flags, 0x10001);
    EXPECT_EQ(bypass.stepCount, 1);

    ParameterInfo program{};
    ASSERT_EQ(controller->getParameterInfo(30, program), kResultOk);
    EXPECT_EQ(program.id, kProgramParam);
    EXPECT_EQ(narrow(program.title), "Program");
    EXPECT_EQ(narrow(program.shortTitle), "Prog");
    EXPECT_EQ(narrow(program.units), "");
    // A step count is one less than the number of values, so 72 presets give 71.
    EXPECT_EQ(program.stepCount, 71);
    EXPECT_EQ(program.defaultNormalizedValue, 0.0);
    // The sum of kIsProgramChange (0x8000), kIsList (8) and kCanAutomate (1).
    EXPECT_EQ(program.flags, 0x8009);

    ParameterInfo untouched{};
    // 31 is the first index past the program parameter.
    EXPECT_EQ(controller->getParameterInfo(31, untouched), kInvalidArgument);
    EXPECT_EQ(controller->getParameterInfo(-1, untouched), kInvalidArgument);
}

TEST_F(PluginTest, ValuesAndTextsRoundTripForEveryParameter)
{
    for (ParamID id = 0; id < 30; ++id) {
        const ParamInfo& row = kParamInfos[id];
        SCOPED_TRACE(row.name);
        // A stepped parameter is tried at each of its values, for example 0 and 1 for a single
        // step. A continuous one is tried at nine points, 0, 0.125 and so on up to 1.
        const int32 points = row.steps > 0 ? row.steps : 8;
        for (int32 k = 0; k <= points; ++k) {
            const double normalized = static_cast<double>(k) / points;
            const double plain = controller->normalizedParamToPlain(id, normalized);
            EXPECT_GE(plain, row.minimum);
            EXPECT_LE(plain, row.maximum);
            EXPECT_NEAR(controller->plainParamToNormalized(id, plain), normalized, 1e-12);

            String128 text{};
            ASSERT_EQ(controller->getParamStringByValue(id, normalized, text), kResultOk);
            ParamValue parsed = -1.0;
            // Text may be rounded, so the parsed value of a continuous parameter need not equal
            // the one it came from. Turning it into text again must give the same text, and
            // stepped parameters must return exactly.
            ASSERT_EQ(controller->getParamValueByString(id, text, parsed), kResultOk) << narrow(text);
            String128 again{};
            ASSERT_EQ(controller->getParamStringByValue(id, parsed, again), kResultOk);
            EXPECT_EQ(narrow(again), narrow(text));
            if (row.steps > 0) {
                EXPECT_EQ(parsed, normalized) << narrow(text);
            }

            // Writes through the stored parameter as well, which the conversions above do not
            // touch.
            ASSERT_EQ(controller->setParamNormalized(id, normalized), kResultOk);
            EXPECT_NEAR(controller->getParamNormalized(id), normalized, 1e-12);
        }
    }
    String128 text{};
    // 30 is the index of the program parameter but not its id, so as an id it is unknown.
    EXPECT_EQ(controller->getParamStringByValue(30, 0.5, text), kInvalidArgument);
    // A recognisable start value, to show that a failed parse leaves the caller's variable alone.
    ParamValue value = 0.25;
    const char16 garbage[] = u"no number here";
    // The interface takes a pointer to non-const text, hence the cast. Unreadable text gives
    // kResultFalse, while a null pointer or an unknown id gives kInvalidArgument.
    EXPECT_EQ(controller->getParamValueByString(2, const_cast<char16*>(garbage), value), kResultFalse);
    EXPECT_EQ(value, 0.25);
    // A non-ASCII character is never misread as part of a number.
    const char16 wide[] = u"\u0661\u0662 dB";
    EXPECT_EQ(controller->getParamValueByString(2, const_cast<char16*>(wide), value), kResultFalse);
    EXPECT_EQ(controller->getParamValueByString(2, nullptr, value), kInvalidArgument);
    EXPECT_EQ(controller->getParamValueByString(30, const_cast<char16*>(garbage), value), kInvalidArgument);
    EXPECT_EQ(controller->setParamNormalized(30, 0.5), kInvalidArgument);
    // This call has no result code to report an unknown id with, so it answers 0.
    EXPECT_EQ(controller->getParamNormalized(999), 0.0);
}

TEST_F(PluginTest, ProgramParameterMapsTheFactoryPresets)
{
    // Half of 71 steps is 35.5, and the answer is the whole program number 36.
    EXPECT_EQ(controller->normalizedParamToPlain(kProgramParam, 0.5), 36.0);
    // A value that is not a number must end up as a valid program, here the first one.
    EXPECT_EQ(controller->normalizedParamToPlain(kProgramParam, std::numeric_limits<double>::quiet_NaN()), 0.0);
    // Plain values outside 0 to 71 are clamped to the nearest end.
    EXPECT_EQ(controller->plainParamToNormalized(kProgramParam, 100.0), 1.0);
    EXPECT_EQ(controller->plainParamToNormalized(kProgramParam, -3.0), 0.0);

    String128 text{};
    ASSERT_EQ(controller->getParamStringByValue(kProgramParam, 0.0, text), kResultOk);
    EXPECT_EQ(narrow(text), kFactoryPresets[0].name);
    ASSERT_EQ(controller->getParamStringByValue(kProgramParam, 1.0, text), kResultOk);
    EXPECT_EQ(narrow(text), kFactoryPresets[71].name);
    // A null text buffer is tolerated for the program parameter and still reports success.
    EXPECT_EQ(controller->getParamStringByValue(kProgramParam, 0.0, nullptr), kResultOk);

    struct Case {
        const char16* text;
        tresult result;
        double value;
    };
    // Copies the preset's name character by character into UTF-16, which is right as long as the
    // name is plain ASCII.
    const std::u16string name5(kFactoryPresets[5].name, kFactoryPresets[5].name + std::strlen(kFactoryPresets[5].name));
    // Leading blanks, a sign and trailing words are accepted around a number, so "  +7 and more"
    // gives 7 / 71. 500 is clamped to the last program and -4 to the first. Text without a number
    // is looked up as a preset name, and if none matches the value keeps its -1.
    const Case cases[] = {
        {u"12", kResultOk, 12.0 / 71},   {u"  +7 and more", kResultOk, 7.0 / 71},
        {u"500", kResultOk, 1.0},        {u"-4", kResultOk, 0.0},
        {name5.c_str(), kResultOk, 5.0 / 71}, {u"Not a preset", kResultFalse, -1.0},
    };
    for (const Case& c : cases) {
        ParamValue value = -1.0;
        EXPECT_EQ(controller->getParamValueByString(kProgramParam, const_cast<char16*>(c.text), value), c.result);
        EXPECT_DOUBLE_EQ(value, c.value);
    }
}

TEST_F(PluginTest, ProgramChangeFromTheHostKeepsBypassAndLatencyMode)
{
    setPlain(14, 1.0);
    setPlain(13, 1.0);
    setPlain(2, 21.0);
    controller->setComponentHandler(&handler);
    // Taken after the handler is set, so the comparison further down covers just the program
    // change.
    const std::size_t callsBefore = handler.calls.size();

    ASSERT_EQ(controller->setParamNormalized(kProgramParam, 3.0 / 71), kResultOk);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kProgramParam), 3.0 / 71);
    const dsp::EngineSettings& preset = kFactoryPresets[3].settings;
    EXPECT_DOUBLE_EQ(param(2), preset.driveDb);
    EXPECT_DOUBLE_EQ(param(5), preset.decay);
    // Bypass and latency mode were both set to 1 before the change, and loading the preset must
    // pass over them.
    EXPECT_EQ(param(14), 1.0);
    EXPECT_EQ(param(13), 1.0);
    EXPECT_EQ(handler.calls.size(), callsBefore) << "a program change tells the host nothing";

    // The same program again changes only the stored program value.
    setPlain(2, 3.0);
    // 3.2 / 71 still falls on program 3, so the preset is not loaded again and the edit made just
    // before survives. The value is stored as given, not rounded to 3 / 71.
    ASSERT_EQ(controller->setParamNormalized(kProgramParam, 3.2 / 71), kResultOk);
    EXPECT_DOUBLE_EQ(param(2), 3.0);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kProgramParam), 3.2 / 71);
}

TEST_F(PluginTest, UnitsPublishOneRootUnitAndTheFactoryProgramList)
{
    EXPECT_EQ(units->getUnitCount(), 1);
    UnitInfo unit{};
    ASSERT_EQ(units->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, kRootUnitId);
    EXPECT_EQ(unit.parentUnitId, kNoParentUnitId);
    EXPECT_EQ(narrow(unit.name), "Root");
    // This is the id of the program list checked below, and it is how a host finds the unit's
    // presets.
    EXPECT_EQ(unit.programListId, 1);
    EXPECT_EQ(units->getUnitInfo(1, unit), kInvalidArgument);

    EXPECT_EQ(units->getProgramListCount(), 1);
    ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    // The list's id is 1 while its index is 0. Calls about programs take the id, and
    // getProgramListInfo takes the index.
    EXPECT_EQ(list.id, 1);
    EXPECT_EQ(narrow(list.name), "Factory Presets");
    EXPECT_EQ(list.programCount, 72);
    EXPECT_EQ(units->getProgramListInfo(1, list), kInvalidArgument);

    for (int32 i = 0; i < 72; ++i) {
        String128 name{};
        ASSERT_EQ(units->getProgramName(1, i, name), kResultOk);
        EXPECT_EQ(narrow(name), kFactoryPresets[static_cast<std::size_t>(i)].name);
        // Both attributes are answered with the name of the preset's category.
        for (CString attribute : {"PlugType", "MusicalCategory"}) {
            String128 value{};
            ASSERT_EQ(units->getProgramInfo(1, i, attribute, value), kResultOk);
            EXPECT_EQ(narrow(value),
                      kFactoryCategoryNames[static_cast<std::size_t>(kFactoryPresets[static_cast<std::size_t>(i)].category)]);
        }
    }
    String128 name{};
    EXPECT_EQ(units->getProgramName(2, 0, name), kInvalidArgument);
    // The 72 programs have the indexes 0 to 71.
    EXPECT_EQ(units->getProgramName(1, 72, name), kInvalidArgument);
    // An attribute the plug-in does not know is a plain "no", but a missing attribute name is an
    // invalid argument.
    EXPECT_EQ(units->getProgramInfo(1, 3, "Instrument", name), kResultFalse);
    EXPECT_EQ(units->getProgramInfo(1, 3, nullptr, name), kInvalidArgument);
    EXPECT_EQ(units->hasProgramPitchNames(1, 0), kResultFalse);
    EXPECT_EQ(units->getProgramPitchName(1, 0, 60, name), kResultFalse);
    EXPECT_EQ(units->getSelectedUnit(), kRootUnitId);
    EXPECT_EQ(units->selectUnit(0), kResultOk);
    EXPECT_EQ(units->selectUnit(1), kInvalidArgument);
    // Starts at 5, which is not the root unit, so the answer must really have been written.
    UnitID unitId = 5;
    EXPECT_EQ(units->getUnitByBus(kAudio, kOutput, 0, 1, unitId), kResultOk);
    EXPECT_EQ(unitId, kRootUnitId);
    EXPECT_EQ(units->getUnitByBus(kEvent, kInput, 0, 0, unitId), kResultFalse);
    EXPECT_EQ(units->setUnitProgramData(1, 0, nullptr), kNotImplemented);
}

TEST_F(PluginTest, ComponentHandlerIsHeldOnceAndLetGo)
{
    // A local object, gone before the fixture itself is destroyed. The plug-in has to let go of it
    // within this test.
    ComponentHandler other;
    EXPECT_EQ(controller->setComponentHandler(&handler), kResultOk);
    // One reference for the handler itself and one for the plug-in.
    EXPECT_EQ(handler.refs.load(), 2);
    // Setting the same handler again must not add a second reference, since a single terminate
    // later gives back just one.
    EXPECT_EQ(controller->setComponentHandler(&handler), kResultOk);
    EXPECT_EQ(handler.refs.load(), 2);
    EXPECT_EQ(controller->setComponentHandler(&other), kResultOk);
    // Replacing the handler releases the old one at once, without waiting for terminate.
    EXPECT_EQ(handler.refs.load(), 1);
    EXPECT_EQ(other.refs.load(), 2);
    component->terminate();
    EXPECT_EQ(other.refs.load(), 1);
    // Takes the object back into use after terminate, so the checks that follow also cover a
    // second life of the same component.
    EXPECT_EQ(component->initialize(nullptr), kResultOk);
    // Setting Master Bypass from the host makes no host call.
    controller->setComponentHandler(&handler);
    // The host made this change itself, so reporting it back through the handler would be an echo.
    ASSERT_EQ(controller->setParamNormalized(14, 1.0), kResultOk);
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_EQ(param(14), 1.0);
}

} // namespace
} // namespace tarvinole::plugin::vst3::test
