/*
 * Supplies the app's built-in stems. A stem is looked up by file name in several folders, some
 * relative to the executable and the last relative to the working directory, and the first that
 * decodes wins. If none does, a plucked two-note tone is computed instead.
 */
#include "app/builtin_stems.h"

#include "app/audio_file_decoder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>

#include <windows.h>

namespace tarvinole::app {

namespace {

constexpr DWORD kMaxModulePath = MAX_PATH;
constexpr double kSynthSeconds = 4.0;
constexpr double kPluckPeriod = 0.55;

std::filesystem::path programFolder() {
    wchar_t buffer[kMaxModulePath] = {};
    const DWORD length = GetModuleFileNameW(nullptr, buffer, kMaxModulePath);
    // A length equal to the buffer size means the path was cut off, so the working directory is
    // used instead.
    if (length == 0 || length >= kMaxModulePath) {
        return std::filesystem::path(L".");
    }
    return std::filesystem::path(buffer).parent_path();
}

} // namespace

void synthesizeStem(int32_t index, double rate, std::vector<float>& left, std::vector<float>& right) {
    const auto frames = static_cast<size_t>(kSynthSeconds * rate);
    // Both notes rise in the same proportion, keeping the 3:2 ratio: 294 / 196 at index 0, 500.25
    // / 333.5 at index 5.
    const double f1 = 294.0 + 41.25 * index;
    const double f2 = 196.0 + 27.5 * index;
    const double twoPi = 2.0 * std::numbers::pi;
    left.assign(frames, 0.0f);
    right.assign(frames, 0.0f);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double u = std::fmod(t, kPluckPeriod);
        // The two decays cancel at u = 0, so a pluck starts from silence without a click.
        const double envelope = std::exp(-5.2 * u) - std::exp(-365.2 * u);
        left[i] = static_cast<float>(0.24 * envelope * (0.55 * std::sin(twoPi * f1 * t) + std::sin(twoPi * f2 * t)));
        right[i] = left[i] * 0.96f;
    }
}

void loadBuiltinStem(int32_t index, double rate, std::vector<float>& left, std::vector<float>& right) {
    index = std::clamp(index, 0, kBuiltinStemCount - 1);
    const std::filesystem::path file = kBuiltinStemFiles[index];
    const std::filesystem::path folder = programFolder();
    const std::filesystem::path candidates[] = {
        folder / L"Stems" / file,
        folder / L".." / L"app" / L"stems" / file,
        folder / L".." / L".." / L"app" / L"stems" / file,
        std::filesystem::path(L"app") / L"stems" / file,
    };
    for (const auto& candidate : candidates) {
        // A failed decode leaves both vectors untouched, so the next candidate can be tried
        // directly.
        if (decodeAudioFile(candidate, rate, left, right)) {
            return;
        }
    }
    synthesizeStem(index, rate, left, right);
}

} // namespace tarvinole::app
