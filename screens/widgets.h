// The black layer that the menu screens and overlays share: it covers the screen under a popup
// or an overlay.
#pragma once

#include "core/colors.h"
#include "engine/node.h"

namespace chidon {

// A black layer over the whole content area at `alpha`; a modal one takes every touch that no
// object above it takes.
engine::NodePtr black_layer(const engine::NodePtr& parent, float alpha, bool modal = false);

}  // namespace chidon
