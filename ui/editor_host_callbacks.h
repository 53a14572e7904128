#pragma once

#include <cstdint>
#include <functional>

namespace tarvinole::dsp {
struct MetalVisualTelemetry;
}
namespace tarvinole::plugin {
class TarvinolePluginInstance;
}

namespace tarvinole::ui {

// Everything the editor needs from where it runs. The editor keeps its own
// copy for its whole life and tests each member before calling it; every
// member runs on the UI thread. Pad coordinates are unit values: x from the
// left (0) to the right (1), y from the bottom (0) to the top (1).
struct EditorHostCallbacks {
    plugin::TarvinolePluginInstance* instance = nullptr;
    std::function<double(uint32_t id)> getParam;
    std::function<void(uint32_t id)> beginParamEdit;
    std::function<void(uint32_t id, double plain)> setParam;
    std::function<void(uint32_t id)> endParamEdit;
    std::function<void()> allParamsChanged;
    std::function<int()> getPresetIndex;
    std::function<void(int index)> loadFactoryPreset;
    std::function<float()> getUiScale;
    std::function<void(float zoom)> setUiScale;
    std::function<void(int width, int height, float zoom)> requestResize;
    std::function<void(dsp::MetalVisualTelemetry& out)> readTelemetry;
    std::function<void(double x, double y, double strength)> strikeTank;
    std::function<void(bool down, double x, double y)> dragTankA;
    std::function<void(bool down, double x, double y)> dragTankB;
    std::function<void(double x1, double y1, double x2, double y2)> setTankPoints;
    std::function<void()> crashTank;
    std::function<void()> languageChanged;
};

// Binds fourteen members to the instance; allParamsChanged, requestResize and
// languageChanged stay empty for the front ends to fill.
EditorHostCallbacks makeDefaultCallbacks(plugin::TarvinolePluginInstance& instance);

} // namespace tarvinole::ui
