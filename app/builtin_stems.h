#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tarvinole::app {

inline constexpr int32_t kBuiltinStemCount = 6;

// File names of the six dry recordings, looked for in the program's Stems folder.
inline constexpr std::array<const wchar_t*, kBuiltinStemCount> kBuiltinStemFiles = {
    L"01_vocal_dry.m4a", L"02_drums_dry.m4a", L"03_guitar_dry.m4a",
    L"04_keys_dry.m4a",  L"05_bass_dry.m4a",  L"06_mixbus_dry.m4a"};

// Fills both channels with built-in stem `index` (clamped to 0-5) at `rate`:
// the first decodable candidate file, else a synthetic plucked fifth of
// 4 seconds. Never fails; UI thread.
void loadBuiltinStem(int32_t index, double rate, std::vector<float>& left, std::vector<float>& right);

// The fallback alone: 4 seconds of a plucked fifth repeating every 0.55 s,
// pitched by the stem index, slightly louder on the left.
void synthesizeStem(int32_t index, double rate, std::vector<float>& left, std::vector<float>& right);

} // namespace tarvinole::app
