#include "ui/editor_host_callbacks.h"

#include "dsp/metal_visual_telemetry.h"
#include "plugin/factory_presets.h"
#include "plugin/plugin_instance.h"

#include <algorithm>

namespace tarvinole::ui {

namespace {

// Spring Crash from the editor's button strikes harder than host automation.
constexpr float kEditorCrashStrength = 1.15f;

// Pad points stay off the tank's very edge. The upper bound is tested first,
// so a NaN lands on the lower one.
float clampPadCoordinate(double v) {
    if (v > 0.98) {
        return 0.98f;
    }
    if (v >= 0.02) {
        return static_cast<float>(v);
    }
    return 0.02f;
}

} // namespace

EditorHostCallbacks makeDefaultCallbacks(plugin::TarvinolePluginInstance& instance) {
    plugin::TarvinolePluginInstance* const p = &instance;
    EditorHostCallbacks callbacks;
    callbacks.instance = p;
    callbacks.getParam = [p](uint32_t id) { return p->param(id); };
    callbacks.beginParamEdit = [p](uint32_t) { p->pushUndoSnapshot(); };
    callbacks.setParam = [p](uint32_t id, double plain) { p->setParam(id, plain); };
    callbacks.endParamEdit = [](uint32_t) {};
    callbacks.getPresetIndex = [p] {
        return std::clamp(p->currentFactoryPreset.load(), 0, plugin::kFactoryPresetCount - 1);
    };
    callbacks.loadFactoryPreset = [p](int index) { p->loadFactoryPreset(index, true); };
    callbacks.getUiScale = [p] { return p->getUiScale(); };
    callbacks.setUiScale = [p](float zoom) { p->setUiScale(zoom); };
    callbacks.readTelemetry = [p](dsp::MetalVisualTelemetry& out) {
        // The versioned double buffer: a copy torn by a rewrite is taken again.
        p->engine.readTelemetry(out);
        const std::array<float, 4> points = p->tankPositions();
        std::copy(points.begin(), points.end(), out.values.begin() + dsp::MetalVisualTelemetry::kTankPoints);
    };
    callbacks.strikeTank = [p](double x, double y, double strength) {
        p->strikeMailbox.post(clampPadCoordinate(x), clampPadCoordinate(y), static_cast<float>(strength));
    };
    callbacks.dragTankA = [p](bool down, double x, double y) {
        if (down) {
            p->dragMailboxA.set<1>(clampPadCoordinate(x));
            p->dragMailboxA.set<2>(clampPadCoordinate(y));
        }
        // A release keeps the last point, so the tank lets go where it was held.
        p->dragMailboxA.set<0>(down);
        p->dragMailboxA.raise();
    };
    callbacks.dragTankB = [p](bool down, double x, double y) {
        p->dragMailboxB.post(down, clampPadCoordinate(x), clampPadCoordinate(y));
    };
    callbacks.setTankPoints = [p](double x1, double y1, double x2, double y2) {
        p->setTankPositions(x1, y1, x2, y2);
    };
    callbacks.crashTank = [p] { p->crashMailbox.post(kEditorCrashStrength); };
    return callbacks;
}

} // namespace tarvinole::ui
