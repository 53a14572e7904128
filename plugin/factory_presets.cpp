/*
 * Builds the table of factory sounds at compile time. Each row holds a name, a category, keywords,
 * a description and a braced list that becomes a Voicing; voiced() expands that list into full
 * engine settings and adds the neutral output values the rows leave out. loadFactoryPreset uses a
 * position in the table as the preset index, so the sound named "01." has index 0 and "72." has
 * index 71. Inserting, removing or reordering rows makes an index kept elsewhere point at another
 * sound. Row numbers in the comments below are the ones in the names.
 */
#include "plugin/factory_presets.h"

namespace tarvinole::plugin {

namespace {

// FactoryPreset comes from the header and cannot name this file-local type, so the rows rely on
// the implicit conversion to a number; an enum class would stop them from compiling. Users of the
// table see only the numbers, so renumbering changes what they read. Categories are not contiguous
// ranges: row 01 is vocals, row 06 is drums and rows 10 to 20 are vocals again. Each category has
// 12 of the 72 rows.
enum Category : int32_t {
    kVocals = 0,
    kDrums = 1,
    kSynths = 2,
    kGuitars = 3,
    kCinematic = 4,
    kMixBus = 5,
};

// The fields a factory sound chooses, in the order the rows list them.
struct Voicing {
    // Rows fill these members by position, so adding, moving or removing one means editing the
    // rows and the column list above the table. A fractional number in an integer member fails to
    // compile, but two swapped whole numbers do not, and a row that is too short leaves its last
    // members at zero. Going by the row texts, 0 is the pure circuit, 1 the spring and 2 the
    // plate. Rows with 0 keep shimmer and feedback at 0.
    int32_t routingMode;
    // The row texts pair each value with a drive stage and its transformer iron: 0 is pentode and
    // nickel, 1 dual triode and silicon steel, 2 diode bridge and ferrite. Row 07 combines routing
    // 0 with circuit 1, the bare triode stage into steel.
    int32_t circuit;
    // The rows run from 3 dB in the clean plates 47 and 65 to 26 dB in row 70, the hard clipper.
    double driveDb;
    // Not limited to 1: the rows run from 0.3 to 1.4, with 1.2 for the saturated bass of row 36
    // and 1.4 for the clipper in row 70.
    double iron;
    // Not a 0 to 1 fraction like mix: the strongest value is 110 in row 63, which its text calls
    // near-maximum. Writing 0.96 where row 08 has 96 would compile and leave almost no shimmer.
    double shimmer;
    // Larger is longer: 0.45 in row 24 makes a tight drum room, and 10 in row 42 is what its text
    // calls maximum decay. Pure-circuit rows leave it at 2, except row 72 with 1.
    double decay;
    // With a low-pass shape, 20000 sits at the top of the hearing range and barely touches the
    // sound, as in bus rows 02 and 64. Row 41 starts nearly closed at 600, which leaves the
    // envelope room to open it on each note.
    double cutoffHz;
    // May pass 1: rows 54 and 59 use 1.02 and 1.04 for their self-oscillating and chaotic sounds,
    // while plain bus rows such as 02 stay at 0.06. Limiting it to 1 would change those two rows.
    double resonance;
    // Filter shape on a continuous scale: 0 is low-pass, 0.5 band-pass (row 16) and 1 high-pass
    // (rows 29, 58 and 69). Values in between lean towards a neighbour, so 0.45 in row 60 is close
    // to band-pass. It decides what cutoffHz does: with 0 a cutoff of 4500 takes away highs, but
    // with 1, as in row 69, it takes away lows.
    double morph;
    // A fraction where 1 is unity, so 1.35 in row 59 is the 135% its text names. Only rows 04, 54
    // and 59 go past unity, and limiting the value to 1 would take away the behaviour their texts
    // describe.
    double feedback;
    // Independent of the morphing filter: row 58 uses both, a high-pass at 2800 Hz and a low cut
    // at 500 Hz, the highest in the table. The lowest value is 20, used where the bass has to
    // stay, as in the synth bass of row 36.
    double lowCutHz;
    // Wet share from 0 to 1, so 0.08 in row 65 is the 8% its text names. Only pure-circuit rows
    // use 1, which leaves no dry signal; rows 09, 25 and 69 use less to blend in parallel. Spring
    // and plate rows stop at 0.8.
    double mix;
    // Set to 1 in rows 17, 30, 36, 40, 43, 45, 49, 51, 52 and 72, which are also the ones whose
    // texts or keywords promise zero latency. Nothing compares the two, so change flag and text
    // together.
    uint8_t zeroLatency;
    // Short values catch a hit at once, such as 1 in row 23; long ones let the sound swell in
    // behind the note, such as 200 in row 44.
    double envAttackMs;
    // Row 23 uses 70, the shortest, so its gate shuts between hits; row 48 uses 1500, so the
    // envelope falls slowly.
    double envReleaseMs;
    // Signed: a positive depth raises the target as the input gets louder, a negative one lowers
    // it. Row 10 uses -0.75 to pull the plate down while the singer sings. Row 23 goes the other
    // way, with depth 1 lifting the wet level from a low mix of 0.22. Row 02 has depth 0, so its
    // envTarget of 1 is idle.
    double envDepth;
    // The row texts show 0 as cutoff (row 41), 1 as drive (row 68), 2 as shimmer (row 21) and 5 as
    // wet level (row 23). The same depth means different things per target: 0.35 lifts the drive
    // in row 68 but opens the filter in row 54.
    int32_t envTarget;
    // One cycle lasts 1 / rate seconds: 0.06 in row 56 takes about 16.7 seconds, while 5.2 in row
    // 34 takes about 192 milliseconds, a tremolo speed.
    double lfoRateHz;
    // The row texts name the shapes: 0 is sine (row 34), 1 triangle (row 49), 2 rising saw (row
    // 61), 3 smooth sample-and-hold (row 35) and 4 organic drift (row 39).
    int32_t lfoWave;
    // Signed like envDepth. The tremolo and gate rows 34, 49 and 61 use -0.6, -0.7 and -1 on the
    // wet level; the largest positive depth is 0.8 in row 33. Rows with depth 0 still carry a
    // rate, which starts to matter once a depth is set.
    double lfoDepth;
    // Uses the same numbers as envTarget: 0 is cutoff (row 35), 2 shimmer (row 39) and 5 wet level
    // (row 34), with 3 for feedback (row 56) and 4 for filter morph (row 33). Row 33 starts from
    // morph 0.5 with depth 0.8, so the sweep moves from the band-pass middle towards both low-pass
    // and high-pass.
    int32_t lfoTarget;
};

// Every factory sound leaves the output side neutral (level match on, no
// pre-delay, natural width, no freeze, flat tail, no trim), so stepping
// through the presets compares the sounds themselves.
constexpr dsp::EngineSettings voiced(const Voicing& v)
{
    // Starts from the defaults of EngineSettings, so a field added there but not assigned below
    // takes its default in every factory sound. Assigning by name keeps the order of Voicing
    // independent of the order in EngineSettings.
    dsp::EngineSettings s;
    // The row values are copied as they stand, without clamping, which is what lets iron,
    // resonance and feedback go above 1.
    s.routingMode = v.routingMode;
    s.circuit = v.circuit;
    s.driveDb = v.driveDb;
    s.iron = v.iron;
    s.shimmer = v.shimmer;
    s.decay = v.decay;
    s.cutoffHz = v.cutoffHz;
    s.resonance = v.resonance;
    s.morph = v.morph;
    s.feedback = v.feedback;
    s.lowCutHz = v.lowCutHz;
    s.mix = v.mix;
    // Drive differs by up to 23 dB between rows (3 in row 47, 26 in row 70), so loudness would
    // otherwise become part of the comparison.
    s.levelMatch = 1;
    s.zeroLatency = v.zeroLatency;
    s.envAttackMs = v.envAttackMs;
    s.envReleaseMs = v.envReleaseMs;
    s.envDepth = v.envDepth;
    s.envTarget = v.envTarget;
    s.lfoRateHz = v.lfoRateHz;
    s.lfoWave = v.lfoWave;
    s.lfoDepth = v.lfoDepth;
    s.lfoTarget = v.lfoTarget;
    // Slap sounds get no pre-delay either: rows 12 and 51 rely on their short decay of 1.2 and 1.
    s.preDelayMs = 0.0;
    s.preDelaySync = 0;
    // Neutral is 1 here, not 0. Rows described as wide, such as 18 and 63, get the same value, so
    // their character comes from other fields.
    s.width = 1.0;
    // Applies to row 42 as well, despite its name: its long hold comes from decay 10 and feedback
    // 0.9.
    s.freeze = 0;
    // Bright rows get their tone from the filter instead, for example the cutoff of 12500 in row
    // 37.
    s.brightness = 0.0;
    // To let rows choose one of these fixed values, make it a Voicing member. A member appended
    // there reads 0 in rows that do not list it, which suits trimDb but would turn width from 1 to
    // 0.
    s.trimDb = 0.0;
    return s;
}

} // namespace

// Voicing columns: routingMode, circuit, driveDb, iron, shimmer, decay, cutoffHz,
// resonance, morph, feedback, lowCutHz, mix, zeroLatency, envAttackMs, envReleaseMs,
// envDepth, envTarget, lfoRateHz, lfoWave, lfoDepth, lfoTarget.
extern constexpr std::array<FactoryPreset, kFactoryPresetCount> kFactoryPresets = {{
    {"01. 1957 Broadcast Vocal Steel Plate", kVocals, "Plate Nickel Silk Lead Warm",
     "Classic 1,024-mode cold-rolled steel plate driven by 1957 broadcast pentode & 78% nickel transformer.",
     voiced({2, 0, 7.5, 0.48, 22, 3.2, 5800, 0.2, 0, 0.15, 110, 0.38, 0, 14, 240, 0, 0, 0.45, 0, 0, 0})},
    {"02. Pure 1957 Broadcast Pentode & Nickel Bus", kMixBus, "Pure-Circuit Nickel Silk Mastering",
     "Mode B pure SPICE circuit stage: screen-grid sag pentode into high-permeability nickel core.",
     voiced({0, 0, 10.5, 0.65, 0, 2, 20000, 0.06, 0, 0, 20, 1, 0, 10, 180, 0, 1, 0.3, 4, 0, 0})},
    {"03. 1964 Dual-Triode Drip Spring Tank", kGuitars, "Spring Drip Triode Vintage Surf",
     "160-stage quad-filament dispersive helical spring driven hard by cascaded high-mu dual triodes.",
     voiced({1, 1, 14, 0.78, 38, 2.6, 3100, 0.52, 0.14, 0.4, 115, 0.5, 0, 5, 160, 0.18, 2, 1.2, 0, 0.08, 0})},
    {"04. 1975 Diode-Bridge Chaos Self-Osc Spring", kCinematic, "Spring Chaos Ferrite Self-Osc Modulated",
     "Diode bridge and ferrite oscillator push a resonant spring past unity feedback into living chaos.",
     voiced({1, 2, 17.5, 0.95, 68, 4.5, 1180, 0.98, 0.35, 1.15, 95, 0.72, 0, 18, 380, 0.3, 0, 0.38, 4, 0.24, 4})},
    {"05. Bowed Cold-Rolled Bronze Sheet", kCinematic, "Plate Shimmer Dark Bowed Drone",
     "Slow-bowed bronze plate: a dark, drifting tone and swelling shimmer for sustained cinematic drones.",
     voiced({2, 0, 9, 0.6, 72, 7.5, 1400, 0.38, 0.1, 0.55, 60, 0.62, 0, 60, 900, 0.25, 2, 0.12, 4, 0.15, 0})},
    {"06. 1964 Driven Drum Room Smash", kDrums, "Plate Triode Punch Transient Tight",
     "Hard-driven 1964 dual triodes smash a short, tight steel plate room for punchy drum transients.",
     voiced({2, 1, 15, 0.82, 8, 0.9, 6500, 0.25, 0, 0.08, 180, 0.34, 0, 2, 90, 0.2, 1, 0.45, 0, 0, 0})},
    {"07. Pure 1964 American Dual-Triode Iron Glue", kMixBus, "Pure-Circuit Triode Steel Warm Glue",
     "Mode B dual-triode stage with grid-current sag into silicon-steel iron for warm, gluey bus weight.",
     voiced({0, 1, 8.5, 0.72, 0, 2, 20000, 0.06, 0, 0, 20, 1, 0, 10, 180, 0, 1, 0.3, 0, 0, 0})},
    {"08. 4-Band Waterfall Shimmer Cascade Plate", kSynths, "Plate Shimmer Air Lush Modulated",
     "High shimmer pours energy down all four mode bands of a bright, airy plate for lush synth cascades.",
     voiced({2, 0, 6, 0.4, 96, 6.2, 9500, 0.22, 0.08, 0.35, 150, 0.5, 0, 20, 400, 0, 0, 0.22, 0, 0.3, 2})},
    {"09. Pure 1975 Solid-State Diode-Bridge Punch", kMixBus, "Pure-Circuit Diode Ferrite Punch Parallel",
     "Mode B diode bridge into ferrite iron, blended in parallel for solid-state punch on busses.",
     voiced({0, 2, 12, 0.8, 0, 2, 20000, 0.06, 0, 0, 30, 0.55, 0, 3, 120, 0.15, 1, 0.3, 0, 0, 0})},
    {"10. Dynamic Env-Ducked Lead Vocal Plate", kVocals, "Plate Ducking Dynamic Lead CleanMod",
     "The envelope ducks the plate while the singer sings, so the tail blooms only in the gaps.",
     voiced({2, 0, 6.5, 0.45, 18, 2.6, 6200, 0.18, 0, 0.12, 140, 0.4, 0, 8, 420, -0.75, 5, 0.45, 0, 0, 0})},
    {"11. Velvet Whisper Pentode Air Plate", kVocals, "Plate Air Silk Ballad Breath",
     "Gentle pentode warmth into a silky, open plate with extra air for breathy ballad vocals.",
     voiced({2, 0, 4.5, 0.38, 26, 3.6, 11000, 0.15, 0.12, 0.12, 220, 0.36, 0, 14, 300, 0, 0, 0.3, 0, 0, 0})},
    {"12. 1964 Soul Slap Chamber Spring", kVocals, "Spring Vintage Triode Tight Slap",
     "Short 1964 triode-driven spring with tight echoes for a vintage soul slap-chamber vocal.",
     voiced({1, 1, 10, 0.62, 12, 1.2, 4200, 0.3, 0.05, 0.22, 160, 0.3, 0, 6, 160, 0, 0, 0.45, 0, 0, 0})},
    {"13. Driven Rock Vocal Iron Double", kVocals, "Pure-Circuit Triode Grit Rock Saturation",
     "Mode B triodes pushed into grit and iron saturation to thicken and double a rock vocal.",
     voiced({0, 1, 16, 0.9, 0, 2, 12000, 0.12, 0, 0, 90, 0.7, 0, 5, 150, 0.12, 1, 0.3, 0, 0, 0})},
    {"14. Cathedral Choir Shimmer Halo", kVocals, "Plate Shimmer Choir Lush Ambient",
     "Long cathedral-sized plate with a shimmering halo that turns choirs into a glowing wash.",
     voiced({2, 0, 5, 0.42, 78, 8.2, 7400, 0.2, 0.04, 0.42, 130, 0.52, 0, 25, 600, 0, 0, 0.18, 0, 0.12, 2})},
    {"15. Golden Baritone Warm Plate", kVocals, "Plate Warm LowMid Smooth Crooner",
     "Warm, rounded plate with a darker top and generous low-mids for smooth crooner baritones.",
     voiced({2, 0, 8, 0.62, 14, 2.9, 3400, 0.18, 0, 0.14, 75, 0.34, 0, 14, 260, 0, 0, 0.45, 0, 0, 0})},
    {"16. Megaphone Diode Radio Vox", kVocals, "Pure-Circuit Diode Bandpass LoFi Character",
     "Clipped diode bridge through a resonant band-pass for a megaphone and AM-radio lo-fi vocal.",
     voiced({0, 2, 18, 1.0, 0, 2, 1800, 0.7, 0.5, 0, 320, 1, 0, 5, 120, 0, 1, 0.3, 0, 0, 0})},
    {"17. Live Stage Zero-Latency Vocal Plate", kVocals, "Plate Live-0Lat Tracking Lead",
     "Zero-sample PDC minimum-phase oversampled studio plate built for latency-free vocal tracking.",
     voiced({2, 0, 7, 0.46, 24, 2.8, 5600, 0.2, 0, 0.16, 125, 0.32, 1, 10, 240, -0.3, 5, 0.3, 0, 0, 0})},
    {"18. Backing Harmony Wide Ribbon Plate", kVocals, "Plate Stereo Smooth Backing Blend",
     "Smooth, wide-spread plate that sits stacked backing harmonies behind the lead as one blend.",
     voiced({2, 0, 5.5, 0.4, 20, 3.4, 5200, 0.16, 0, 0.15, 180, 0.44, 0, 14, 240, 0, 0, 0.25, 0, 0, 0})},
    {"19. Sibilance-Tamed De-Harsh Spring", kVocals, "Spring Dark Smooth Dynamic Ducking",
     "Dark, smoothed spring that ducks under loud syllables so sibilants never splash the tank.",
     voiced({1, 0, 6, 0.5, 10, 2.2, 2400, 0.12, 0, 0.18, 120, 0.32, 0, 3, 200, -0.45, 5, 0.45, 0, 0, 0})},
    {"20. Ethereal Falsetto Bloom Swell", kVocals, "Plate Swell Ambient Shimmer Modulated",
     "A slow envelope swells the shimmering plate behind each falsetto note into an ethereal bloom.",
     voiced({2, 0, 5, 0.4, 62, 6.8, 8200, 0.22, 0.06, 0.38, 160, 0.45, 0, 180, 900, 0.5, 5, 0.35, 0, 0.2, 2})},
    {"21. Snare Transient Shimmer Explosion", kDrums, "Plate Snare Shimmer Dynamic Bloom",
     "Each snare hit kicks the shimmer coupling, exploding the plate tail into a bright, dynamic bloom.",
     voiced({2, 1, 11, 0.6, 58, 2.4, 7200, 0.28, 0, 0.22, 200, 0.42, 0, 1.5, 280, 0.6, 2, 0.45, 0, 0, 0})},
    {"22. Dub Rimshot Dispersive Spring Tank", kDrums, "Spring Dub Chirp Feedback Reggae",
     "Rimshots thrown into a chirping dispersive spring with heavy feedback for classic dub echoes.",
     voiced({1, 1, 12, 0.7, 16, 4.2, 2600, 0.45, 0.1, 0.78, 140, 0.55, 0, 4, 220, 0, 0, 0.45, 0, 0, 0})},
    {"23. Gated 80s Diode-Bridge Plate Smash", kDrums, "Plate Diode Gated Punch Aggressive",
     "Diode-smashed plate whose wet level opens on each hit and snaps shut: the gated 80s drum sound.",
     voiced({2, 2, 16, 0.85, 10, 0.8, 5200, 0.3, 0, 0.1, 170, 0.22, 0, 1, 70, 1, 5, 0.45, 0, 0, 0})},
    {"24. Tight Studio Wood-Edge Drum Ambience", kDrums, "Plate Short Room Natural Tight",
     "A very short, natural plate ambience that puts a tight wood-panelled room around a drum kit.",
     voiced({2, 0, 4, 0.36, 4, 0.45, 6800, 0.14, 0, 0.05, 150, 0.26, 0, 10, 180, 0, 0, 0.45, 0, 0, 0})},
    {"25. Parallel Drum Bus Ferrite Crusher", kDrums, "Pure-Circuit Diode Ferrite Smash Parallel",
     "Mode B diode bridge driven into ferrite saturation, blended in parallel to crush a drum bus.",
     voiced({0, 2, 24, 1.3, 0, 2, 14000, 0.1, 0, 0, 40, 0.45, 0, 2, 100, 0, 1, 0.3, 0, 0, 0})},
    {"26. Vintage Overhead Nickel Ribbon Glue", kDrums, "Pure-Circuit Nickel Smooth Cymbals Overhead",
     "Gentle pentode and nickel iron round off harsh cymbals and glue overheads like ribbon mics.",
     voiced({0, 0, 6, 0.55, 0, 2, 15000, 0.08, 0, 0, 60, 1, 0, 10, 200, 0, 1, 0.3, 0, 0, 0})},
    {"27. Industrial Metallic Clank Spring", kDrums, "Spring Chaos Industrial Percussive Grit",
     "Diode-driven spring with chaotic ferrite feedback that turns every hit into clanking metal.",
     voiced({1, 2, 19, 1.05, 55, 2.2, 3600, 0.72, 0.3, 0.85, 110, 0.56, 0, 2, 150, 0.35, 3, 2.5, 3, 0.2, 0})},
    {"28. Tom-Tom Cavernous Arena Plate", kDrums, "Plate Toms Big Cinematic Booming",
     "A huge, dark arena plate with a low low-cut so toms boom and roll out like a film score.",
     voiced({2, 1, 9, 0.7, 20, 4.8, 2800, 0.24, 0, 0.3, 45, 0.46, 0, 6, 300, 0, 0, 0.45, 0, 0, 0})},
    {"29. Crisp Hi-Hat & Shaker Air Spring", kDrums, "Spring HighPass Bright Percussion Shimmer",
     "High-passed, bright spring that sprinkles crisp air and shimmer over hi-hats and shakers.",
     voiced({1, 0, 5, 0.35, 34, 1.5, 3200, 0.3, 1, 0.15, 400, 0.34, 0, 10, 200, 0, 0, 0.45, 0, 0, 0})},
    {"30. Breakbeat Live Zero-Lat Slam", kDrums, "Plate Live-0Lat Breakbeat Punch Tight",
     "Zero-latency driven triode plate that slams breakbeats into a tight room, ready for live sets.",
     voiced({2, 1, 14, 0.78, 8, 0.8, 6000, 0.22, 0, 0.08, 190, 0.3, 1, 2, 110, 0.25, 1, 0.45, 0, 0, 0})},
    {"31. Clap & Snap Stereo Shimmer Tail", kDrums, "Plate Claps Shimmer Wide Pop",
     "Bright shimmering plate tail with a high low-cut that spreads claps and snaps wide in pop mixes.",
     voiced({2, 0, 7, 0.45, 48, 2.2, 8800, 0.2, 0.05, 0.18, 260, 0.4, 0, 2, 200, 0.3, 2, 0.45, 0, 0, 0})},
    {"32. Dark Bronze Sci-Fi Blade Pad Plate", kSynths, "Plate Cinematic Pad Lush Dark",
     "Long, dark low-passed plate with a slowly drifting tone that turns synths into a brooding pad.",
     voiced({2, 0, 8, 0.6, 44, 7.2, 900, 0.35, 0, 0.45, 60, 0.6, 0, 30, 500, 0, 0, 0.08, 4, 0.15, 0})},
    {"33. LFO Vowel-Morphed ZDF Resonator", kSynths, "Plate FilterMorph Modulated Pad Psychedelic",
     "A triangle LFO sweeps the resonant ZDF filter through low-, band- and high-pass like vowels.",
     voiced({2, 0, 7, 0.5, 30, 4.5, 1200, 0.85, 0.5, 0.3, 90, 0.58, 0, 14, 240, 0, 0, 0.6, 1, 0.8, 4})},
    {"34. Tine Electric Piano Tremolo Spring", kSynths, "Spring Keys Vintage Tremolo Warm",
     "Warm triode spring whose wet signal pulses with a sine tremolo, made for tine electric pianos.",
     voiced({1, 1, 8, 0.58, 14, 2.4, 3600, 0.22, 0, 0.2, 120, 0.4, 0, 10, 200, 0, 0, 5.2, 0, -0.6, 5})},
    {"35. Arpeggio Sample-and-Hold Bubble Tank", kSynths, "Spring S&H Rhythmic Modulated Arp",
     "Smooth sample-and-hold steps the resonant cutoff of a spring tank for bubbling arpeggios.",
     voiced({1, 0, 7, 0.5, 22, 2.8, 2200, 0.65, 0.2, 0.3, 110, 0.48, 0, 8, 180, 0, 0, 4, 3, 0.65, 0})},
    {"36. Mono Synth Bass Iron Sub-Harmonic", kSynths, "Pure-Circuit Triode Bass Fat Saturation",
     "Zero-latency triode and saturated steel iron fatten mono synth bass with dense low harmonics.",
     voiced({0, 1, 14, 1.2, 0, 2, 2400, 0.3, 0, 0, 20, 1, 1, 8, 160, 0, 1, 0.3, 0, 0, 0})},
    {"37. Crystalline Bell Shimmer Halo", kSynths, "Plate Shimmer Bright FM Pluck",
     "Bright, crystalline plate with strong shimmer that gives FM bells and plucks a ringing halo.",
     voiced({2, 0, 5, 0.36, 88, 5.2, 12500, 0.3, 0.1, 0.3, 300, 0.46, 0, 4, 260, 0, 0, 0.3, 0, 0, 0})},
    {"38. Sawtooth Lead Dynamic Filter Drive", kSynths, "Plate Lead Dynamic Drive Epic",
     "Playing harder opens the resonant filter over a driven triode plate for soaring saw leads.",
     voiced({2, 1, 13, 0.7, 24, 3.2, 2200, 0.55, 0, 0.25, 130, 0.42, 0, 5, 220, 0.7, 0, 0.45, 0, 0, 0})},
    {"39. Analog String Ensemble Drift Spring", kSynths, "Spring Lush Chorus Drift Vintage",
     "An organic drift LFO wobbles the shimmer of a lush spring for a vintage string-ensemble chorus.",
     voiced({1, 0, 6, 0.5, 30, 3.8, 4800, 0.2, 0, 0.3, 100, 0.5, 0, 20, 300, 0, 0, 0.7, 4, 0.35, 2})},
    {"40. Acid Line Diode-Bridge Resonance", kSynths, "Pure-Circuit Diode Resonant Acid Squelch",
     "Zero-latency diode bridge into a screaming, envelope-swept low-pass for squelchy acid lines.",
     voiced({0, 2, 15, 0.85, 0, 2, 900, 0.96, 0, 0, 30, 1, 1, 2, 140, 0.75, 0, 0.3, 0, 0, 0})},
    {"41. West-Coast Low-Pass Gate Pluck Tank", kSynths, "Spring WestCoast Pluck Dynamic Organic",
     "The envelope opens a dark low-pass on each note like a low-pass gate, plucking an organic spring.",
     voiced({1, 0, 7, 0.48, 18, 1.8, 600, 0.4, 0, 0.2, 90, 0.5, 0, 1, 180, 0.85, 0, 0.45, 0, 0, 0})},
    {"42. Infinite Ambient Pad Freeze Cloud", kSynths, "Plate Ambient Long Drone Lush",
     "Maximum decay and heavy feedback hold every chord in an endless, slowly drifting plate cloud.",
     voiced({2, 0, 6, 0.45, 70, 10, 5000, 0.2, 0.05, 0.9, 120, 0.7, 0, 40, 800, 0, 0, 0.1, 4, 0.12, 0})},
    {"43. Surf Crest 160-Stage Drip Tank", kGuitars, "Spring Surf Drip Splashy Twang",
     "Zero-latency, hard-driven 160-stage spring with a splashy drip for twangy surf guitar.",
     voiced({1, 1, 16, 0.8, 30, 3, 3400, 0.5, 0.12, 0.45, 130, 0.55, 1, 4, 150, 0.2, 2, 1.2, 0, 0.06, 0})},
    {"44. Ambient Volume-Swell Bloom Plate", kGuitars, "Plate Swell PostRock Shimmer Lush",
     "A slow envelope swells a long shimmering plate in behind each chord for post-rock blooms.",
     voiced({2, 0, 7, 0.5, 60, 7, 6200, 0.2, 0.04, 0.42, 140, 0.45, 0, 200, 1200, 0.6, 5, 0.2, 0, 0.15, 2})},
    {"45. Gritty Pentode Blues Combo Spring", kGuitars, "Spring Blues Grit Tube Live-0Lat",
     "Zero-latency pentode pushed into grit with a short combo spring for live blues guitar.",
     voiced({1, 0, 18, 0.85, 16, 2.2, 3000, 0.3, 0, 0.25, 110, 0.38, 1, 6, 180, 0, 0, 0.45, 0, 0, 0})},
    {"46. Sympathetic Bowed Cello Steel Plate", kGuitars, "Plate Strings Orchestral Warm Rich",
     "Warm, rich steel plate whose shimmer rings in sympathy with bowed cello and orchestral strings.",
     voiced({2, 1, 6, 0.55, 32, 4.6, 4200, 0.2, 0, 0.28, 60, 0.42, 0, 40, 500, 0.2, 2, 0.45, 0, 0, 0})},
    {"47. Acoustic Fingerstyle Body & Air", kGuitars, "Plate Acoustic Natural Clean Silk",
     "Clean, natural plate with silky air that adds body to fingerpicked acoustic guitar.",
     voiced({2, 0, 3, 0.3, 12, 1.9, 8000, 0.14, 0, 0.1, 160, 0.3, 0, 14, 240, 0, 0, 0.45, 0, 0, 0})},
    {"48. Shoegaze Reverse-Feel Feedback Wall", kGuitars, "Plate Shoegaze Dense Distortion Wall",
     "Distorted diode plate fed back on itself, its wet swelling in late for a dense shoegaze wall.",
     voiced({2, 2, 21, 1.1, 66, 8, 3200, 0.3, 0.05, 0.3, 90, 0.5, 0, 150, 1500, 0.55, 5, 0.15, 4, 0.12, 0})},
    {"49. Swamp Tremolo & Spring Combo", kGuitars, "Spring Tremolo Roots Vintage Modulated",
     "Zero-latency triode spring combo with a deep triangle tremolo on the wet for swampy roots.",
     voiced({1, 1, 11, 0.65, 14, 2.6, 3000, 0.3, 0, 0.28, 110, 0.45, 1, 8, 200, 0, 0, 4.2, 1, -0.7, 5})},
    {"50. Solo Violin Concert Bronze Hall", kGuitars, "Plate Violin Classical Smooth Air",
     "Smooth concert-hall plate with gentle air that places a solo violin on a classical stage.",
     voiced({2, 0, 4, 0.36, 22, 3.8, 9000, 0.16, 0, 0.18, 180, 0.36, 0, 20, 320, 0, 0, 0.45, 0, 0, 0})},
    {"51. Baritone Twang Slapback Tank", kGuitars, "Spring Baritone Low Tight Western",
     "Zero-latency short spring slapback with a low low-cut that keeps baritone twang tight and western.",
     voiced({1, 1, 9, 0.66, 8, 1, 2600, 0.26, 0, 0.3, 70, 0.35, 1, 6, 150, 0, 0, 0.45, 0, 0, 0})},
    {"52. Direct Guitar Preamp Iron Edge", kGuitars, "Pure-Circuit Triode Preamp Edge Live-0Lat",
     "Zero-latency triode preamp and steel iron give a direct guitar edge-of-breakup bite for live play.",
     voiced({0, 1, 19, 0.95, 0, 2, 7500, 0.15, 0, 0, 70, 1, 1, 5, 150, 0, 1, 0.3, 0, 0, 0})},
    {"53. Pedal Steel Infinite Horizon Plate", kGuitars, "Plate Ambient Slide Shimmer Dreamy",
     "Near-endless dreamy shimmer plate that stretches pedal-steel slides out to the horizon.",
     voiced({2, 0, 6, 0.45, 56, 9, 6000, 0.2, 0.04, 0.6, 120, 0.55, 0, 30, 700, 0, 0, 0.15, 0, 0.12, 2})},
    {"54. Sub-Orbital Self-Oscillating Monolith", kCinematic, "Plate Self-Osc Drone SciFi Dark",
     "ZDF resonance at 1.02 + 110% magnetic feedback creating a living sub-harmonic steel drone.",
     voiced({2, 2, 16, 0.98, 84, 8.5, 680, 1.02, 0.18, 1.1, 42, 0.75, 0, 40, 600, 0.35, 0, 0.16, 4, 0.32, 0})},
    {"55. Dispersive Laser Blaster Spring", kCinematic, "Spring Chirp SciFi Transient FX",
     "Transients fired through the dispersive 160-stage spring chirp back as sci-fi laser zaps.",
     voiced({1, 2, 14, 0.8, 20, 2, 5200, 0.55, 0.35, 0.5, 220, 0.8, 0, 1, 90, 0.5, 0, 0.45, 0, 0, 0})},
    {"56. Abandoned Reactor Cooling Tower", kCinematic, "Plate Industrial Cavern Dark Horror",
     "Vast, dark plate cavern with drifting ferrite feedback that groans like an abandoned reactor.",
     voiced({2, 2, 12, 0.9, 40, 9.5, 700, 0.5, 0.1, 0.45, 35, 0.7, 0, 50, 900, 0, 0, 0.06, 4, 0.25, 3})},
    {"57. Trailer Braaam Ferrite Impact Bloom", kCinematic, "Plate Impact Brass Shimmer Huge",
     "Ferrite-saturated diodes hit a huge shimmering plate so impacts bloom into a trailer braaam.",
     voiced({2, 2, 20, 1.2, 80, 6.5, 2400, 0.45, 0, 0.3, 40, 0.66, 0, 3, 700, 0.5, 2, 0.45, 0, 0, 0})},
    {"58. Cryogenic Glass Ice Sheet", kCinematic, "Plate HighPass Shimmer Cold Crystalline",
     "High-passed, heavily shimmering plate with no warmth left: a cold, crystalline sheet of ice.",
     voiced({2, 0, 4, 0.3, 92, 6, 2800, 0.4, 1, 0.4, 500, 0.6, 0, 10, 400, 0, 0, 0.2, 1, 0.1, 0})},
    {"59. Chaotic Duffing Feedback Storm", kCinematic, "Spring Chaos Extreme Experimental Feedback",
     "135% feedback into 1975 Duffing-Chua chaotic matrix — bounded safely by SAV & ZDF physics.",
     voiced({1, 2, 23, 1.15, 102, 5.5, 1520, 1.04, 0.4, 1.35, 75, 0.8, 0, 12, 320, -0.45, 3, 0.62, 3, 0.38, 0})},
    {"60. Submarine Hull Creak & Ping", kCinematic, "Plate Metallic Foley Deep Tension",
     "Deep, resonant band-passed plate that rings and creaks like a steel hull under pressure.",
     voiced({2, 1, 10, 0.75, 36, 5.5, 1100, 0.8, 0.45, 0.6, 40, 0.62, 0, 20, 400, 0, 0, 0.09, 4, 0.3, 0})},
    {"61. Rhythmic Saw-Gate Cybernetic Tank", kCinematic, "Plate SawLFO Rhythmic Trance Gate",
     "A full-depth rising saw LFO chops the wet plate into rhythmic, cybernetic trance gates.",
     voiced({2, 2, 13, 0.8, 30, 3, 4000, 0.4, 0, 0.35, 150, 0.55, 0, 5, 150, 0, 0, 4, 2, -1, 5})},
    {"62. Ghost Transmission Shortwave Spring", kCinematic, "Spring LoFi Radio Haunting Drift",
     "Band-passed diode spring with a drifting tuning wobble, like a haunted shortwave broadcast.",
     voiced({1, 2, 15, 0.9, 28, 4, 1600, 0.6, 0.5, 0.55, 280, 0.6, 0, 10, 300, 0, 0, 0.3, 4, 0.5, 0})},
    {"63. Solar Wind Shimmer Cathedral", kCinematic, "Plate Shimmer Celestial Wide Score",
     "Near-maximum shimmer in a vast, bright plate cathedral for celestial, wide film-score pads.",
     voiced({2, 0, 5, 0.4, 110, 9, 8500, 0.22, 0.05, 0.55, 120, 0.6, 0, 30, 600, 0, 0, 0.1, 0, 0.1, 2})},
    {"64. Mastering 78% Nickel Transformer Silk", kMixBus, "Pure-Circuit Mastering Nickel Subtle Air",
     "Subtle Mode B pentode and 78% nickel transformer that add silky air to a finished master.",
     voiced({0, 0, 4, 0.78, 0, 2, 20000, 0.06, 0, 0, 20, 1, 0, 10, 180, 0, 1, 0.3, 0, 0, 0})},
    {"65. Mastering Subtle 8% Spatial Glue Plate", kMixBus, "Plate Mastering Spatial Micro-Ambience",
     "An 8% mix of a short, clean plate that glues a master with barely audible micro-ambience.",
     voiced({2, 0, 3, 0.35, 6, 1.2, 7000, 0.12, 0, 0.05, 250, 0.08, 0, 14, 240, 0, 0, 0.45, 0, 0, 0})},
    {"66. Analog Console 2-Bus Silicon-Steel Weight", kMixBus, "Pure-Circuit Triode Steel Console LowEnd",
     "Mode B console triode and silicon-steel iron that add low-end weight to the stereo 2-bus.",
     voiced({0, 1, 7, 0.9, 0, 2, 18000, 0.06, 0, 0, 20, 1, 0, 10, 180, 0, 1, 0.3, 0, 0, 0})},
    {"67. Tape-Spirit Organic Flutter & Iron Bus", kMixBus, "Pure-Circuit Drift Analog Warmth LoFi",
     "Organic drift wobbles the tone of a warm pentode and nickel iron bus like tired tape.",
     voiced({0, 0, 9, 0.7, 0, 2, 9000, 0.1, 0, 0, 30, 1, 0, 10, 180, 0, 1, 0.8, 4, 0.18, 0})},
    {"68. Dynamic Transient-Excited Mix Bus", kMixBus, "Pure-Circuit Dynamic Nickel Punch Mastering",
     "The envelope lifts pentode drive on every transient so the mix bus punches harder when it hits.",
     voiced({0, 0, 6, 0.6, 0, 2, 16000, 0.08, 0, 0, 25, 1, 0, 1.5, 90, 0.35, 1, 0.3, 0, 0, 0})},
    {"69. Parallel Vocal/Instrument Bus Exciter", kMixBus, "Pure-Circuit HighPass Air Presence Parallel",
     "High-passed, driven pentode harmonics blended in parallel to add air and presence to a bus.",
     voiced({0, 0, 12, 0.5, 0, 2, 4500, 0.25, 1, 0, 20, 0.3, 0, 10, 180, 0, 1, 0.3, 0, 0, 0})},
    {"70. Hard-Clipped Ferrite EDM/Hip-Hop Bus", kMixBus, "Pure-Circuit Diode Ferrite Loudness Clipper",
     "Diode bridge slammed into ferrite iron as a hard clipper for loud EDM and hip-hop busses.",
     voiced({0, 2, 26, 1.4, 0, 2, 20000, 0.06, 0, 0, 20, 1, 0, 5, 120, 0, 1, 0.3, 0, 0, 0})},
    {"71. Acoustic Stem Bus Cohesive Chamber", kMixBus, "Plate Bus Natural Orchestra Jazz",
     "Natural chamber-like plate at a low mix that binds acoustic, jazz and orchestral stems together.",
     voiced({2, 0, 4, 0.4, 10, 1.8, 6500, 0.14, 0, 0.1, 160, 0.18, 0, 14, 240, 0, 0, 0.45, 0, 0, 0})},
    {"72. Zero-Latency Master Live Performance Bus", kMixBus, "Pure-Circuit Live-0Lat Stage Master",
     "Zero-sample PDC minimum-phase Mode B pentode and nickel iron for a latency-free live master bus.",
     voiced({0, 0, 8.5, 0.62, 0, 1, 20000, 0.06, 0, 0, 20, 1, 1, 8, 180, 0.1, 1, 0.3, 0, 0, 0})},
}};

} // namespace tarvinole::plugin
