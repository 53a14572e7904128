#pragma once

namespace tarvinole::app {

class LabAppWin;

// Output: opened once at start-up (float, else 16-bit, else silent for the
// whole run) with four queued buffers and a time-critical thread that refills
// each finished one through LabAppWin::renderAudioBlock.
void startAudioOutput(LabAppWin& app);
// Shutdown: stops and joins the output thread, then resets and closes the device.
void stopAudioOutput(LabAppWin& app);

// Live input: the default capture device feeding liveFifo from a
// time-critical thread. In the off-screen self-test only the switch is set.
// False when there is no input device or no usable format.
bool startLiveInput(LabAppWin& app);
// Ends live input (thread joined before the device closes) and gives back the
// Zero-Latency Live state remembered when it started.
void stopLiveInput(LabAppWin& app);

} // namespace tarvinole::app
