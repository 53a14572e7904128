#pragma once

#include "preset_render.h"

#include <cstdio>
#include <vector>

namespace tarvinole::dsp::test {

// One factory sound as the reference engine rendered it: its settings (as
// the factory table held them then), whether it rings on by itself, and the
// fingerprint of its render of the programme.
struct PresetReference {
    const char* name;
    EngineSettings settings;
    bool sustains;
    Fingerprint fingerprint;
};

// The reference rows, made by the engine before any change that may move its
// output (see DISABLED_PrintReferenceRows).
const std::vector<PresetReference>& presetReferences();

// One row in the source form of preset_reference.cpp.
inline void printReferenceRow(const char* name, const EngineSettings& s) {
    const Programme render = renderProgramme(s, makeProgramme());
    const Fingerprint f = fingerprint(render);
    std::printf("    {\"%s\",\n     {%d, %d, %.17g, %.17g, %.17g, %.17g, %.17g, %.17g, %.17g, %.17g, %.17g, %.17g, %u, %u, "
                "%.17g, %.17g, %.17g, %d, %.17g, %d, %.17g, %d, %.17g, %d, %.17g, %u, %.17g, %.17g},\n     %s,\n     {",
                name, s.routingMode, s.circuit, s.driveDb, s.iron, s.shimmer, s.decay, s.cutoffHz, s.resonance, s.morph,
                s.feedback, s.lowCutHz, s.mix, s.levelMatch, s.zeroLatency, s.envAttackMs, s.envReleaseMs, s.envDepth,
                s.envTarget, s.lfoRateHz, s.lfoWave, s.lfoDepth, s.lfoTarget, s.preDelayMs, s.preDelaySync, s.width,
                s.freeze, s.brightness, s.trimDb, sustainsOnItsOwn(render) ? "true" : "false");
    for (const ChannelFingerprint* c : {&f.left, &f.right}) {
        std::printf("{%.17g,\n       {", c->energy);
        for (int32_t k = 0; k < kSketchLength; ++k) std::printf("%.17g%s", c->sketch[k], k + 1 < kSketchLength ? ", " : "},\n       {");
        for (int32_t b = 0; b < kBandCount; ++b) std::printf("%.17g%s", c->bandDb[b], b + 1 < kBandCount ? ", " : "}}");
        std::printf("%s", c == &f.left ? ",\n      " : "}},\n");
    }
}

} // namespace tarvinole::dsp::test
