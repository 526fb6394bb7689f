// What the menu screens and overlays share: the black layer that covers the screen under a popup
// or an overlay, and the home header's logo.
#pragma once

#include "core/colors.h"
#include "engine/node.h"

namespace chidon {

// A black layer over the whole content area at `alpha`; a modal one takes every touch that no
// object above it takes.
engine::NodePtr black_layer(const engine::NodePtr& parent, float alpha, bool modal = false);

// The game logo where the home screen's header has it. The overlays above the home screen put
// theirs on the same place, so that the one showing through their black layer is never a second.
engine::NodePtr home_logo(const engine::NodePtr& parent);
// The centre line of the home header's row (settings button, logo, balances, avatar).
float home_header_y();

}  // namespace chidon
