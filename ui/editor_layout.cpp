#include "ui/editor_layout.h"

#include <algorithm>

namespace tarvinole::ui {

namespace {
constexpr float kMinDesignScale = 0.25f;
}

float designScaleX(float pixelWidth) {
    // std::max with the floor first keeps a NaN size from becoming the scale.
    return std::max(kMinDesignScale, pixelWidth / kDesignWidth);
}

float designScaleY(float pixelHeight) {
    return std::max(kMinDesignScale, pixelHeight / kDesignHeight);
}

} // namespace tarvinole::ui
