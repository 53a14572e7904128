#pragma once

#include <cstdint>
#include <string>

// The numbers the editor shows (readout, value boxes, zoom captions) as UTF-8
// text. Digits come from std::to_chars, never from the C runtime's printf, so
// the native and the Windows builds round alike in every locale.
namespace tarvinole::ui {

// `decimals` places, rounded to nearest (ties to even on the exact binary
// value, as printf does); a "+" before non-negative values when forceSign.
// A non-finite value reads "--".
std::string formatFixed(double value, int32_t decimals, bool forceSign = false);

// The zoom button's number: 1.25 reads "125%".
std::string zoomPercentText(float zoom);

// True when the zoom menu marks this step for the editor's zoom.
bool isZoomStepSelected(float step, float zoom);

// One zoom menu row: "✓ " when selected, else three spaces, then the percent;
// the 100 % row adds "(Default)", or "(기본)" in Korean.
std::string zoomMenuCaption(float step, float zoom, bool korean);

// The telemetry readout: "Tube 238V | Match +0.5dB | 2.4ms", or
// "... | LIVE 0ms" for a latency of 0. A sample rate that is not positive
// counts as 48 kHz.
std::string readoutText(double circuitVoltage, double levelMatchDb, int32_t latencySamples, double sampleRate);

// A knob's value box: "Sync 1/16T" for the pre-delay while it follows the
// tempo (sync value above 0, limited to 8), otherwise the parameter's text.
std::string knobValueText(int32_t paramId, double plain, int32_t preDelaySync);

} // namespace tarvinole::ui
