#include "dsp/tank_surface.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "dsp/modal_tank.h"

namespace tarvinole::dsp {

namespace {

constexpr float kSurfaceGain = 0.55f;
constexpr float kSurfaceLimit = 1.5f;
// Sorted modes 0, 16, ..., 368 stand in for the harmonics of one string.
constexpr int kSpringModeStride = 16;
constexpr int kUpsampling = 4;

SpringSurfaceTable buildSpringSurfaceTable() {
    constexpr double kPi = 3.141592653589793;
    SpringSurfaceTable table{};
    for (int h = 0; h < SpringSurfaceTable::kHarmonics; ++h) {
        for (int k = 0; k < SpringSurfaceTable::kPoints; ++k) {
            table.value[h][k] = static_cast<float>(std::sin((h + 1) * kPi * (0.015625 * k + 0.0078125)));
        }
    }
    return table;
}

float clampSurface(float v) { return std::clamp(v, -kSurfaceLimit, kSurfaceLimit); }

} // namespace

const SpringSurfaceTable& springSurfaceTable() {
    // A function-local static is initialised exactly once, thread-safely.
    static const SpringSurfaceTable table = buildSpringSurfaceTable();
    return table;
}

void ModalTank::snapshotSurface(float* out) {
    if (!springLayout()) {
        float amplitude[kDisplayModes];
        for (int j = 0; j < kDisplayModes; ++j) {
            const int i = displayModeIndex[j];
            amplitude[j] = displacement[i] * omega[i];
        }
        // The picture depends on nothing else, so the same amplitudes to the
        // bit give the same picture.
        if (plateSurfaceDrawn && std::memcmp(amplitude, plateSurfaceAmplitudes, sizeof(amplitude)) == 0) {
            std::copy(std::begin(plateSurface), std::end(plateSurface), out);
            return;
        }
        // A row at a time, its points side by side in vector lanes, four to
        // a vector (written out: the compiler leaves the loop scalar): each
        // point still sums its modes in order, so the picture is the same to
        // the bit as point by point.
        constexpr int kRowVectors = kDisplayPoints / 4;
        static_assert(kDisplayPoints % 4 == 0, "a row fills whole vectors");
        for (int y = 0; y < kDisplayPoints; ++y) {
            __m128 row[kRowVectors];
            for (__m128& v : row) v = _mm_setzero_ps();
            for (int j = 0; j < kDisplayModes; ++j) {
                const __m128 a = _mm_set1_ps(amplitude[j]);
                const __m128 shapeY = _mm_set1_ps(displayShapeY[j][y]);
                for (int v = 0; v < kRowVectors; ++v) {
                    const __m128 shapeX = _mm_loadu_ps(&displayShapeX[j][4 * v]);
                    row[v] = _mm_add_ps(row[v], _mm_mul_ps(_mm_mul_ps(a, shapeX), shapeY));
                }
            }
            float sums[kDisplayPoints];
            for (int v = 0; v < kRowVectors; ++v) _mm_storeu_ps(sums + 4 * v, row[v]);
            for (int x = 0; x < kDisplayPoints; ++x) out[kDisplayPoints * y + x] = clampSurface(kSurfaceGain * sums[x]);
        }
        std::copy(out, out + kSurfaceValues, plateSurface);
        std::copy(std::begin(amplitude), std::end(amplitude), plateSurfaceAmplitudes);
        plateSurfaceDrawn = 1;
        return;
    }

    const SpringSurfaceTable& table = springSurfaceTable();
    float amplitude[SpringSurfaceTable::kHarmonics];
    for (int h = 0; h < SpringSurfaceTable::kHarmonics; ++h) {
        const int i = kSpringModeStride * h;
        amplitude[h] = displacement[i] * omega[i];
    }
    float line[SpringSurfaceTable::kPoints];
    for (int k = 0; k < SpringSurfaceTable::kPoints; ++k) {
        float sum = 0.0f;
        for (int h = 0; h < SpringSurfaceTable::kHarmonics; ++h) sum += amplitude[h] * table.value[h][k];
        line[k] = clampSurface(kSurfaceGain * sum);
    }
    for (int i = 0; i < kSurfaceValues; ++i) {
        const int k = i / kUpsampling;
        const int next = std::min(k + 1, SpringSurfaceTable::kPoints - 1);
        out[i] = line[k] + 0.25f * static_cast<float>(i % kUpsampling) * (line[next] - line[k]);
    }
}

} // namespace tarvinole::dsp
