// What the menu screens and overlays share: the black layer that covers the screen under a popup
// or an overlay, the home header's logo, and the dark plate under a text that the blues would
// swallow.
#pragma once

#include "core/colors.h"
#include "engine/node.h"

namespace chidon {

// A black layer over the whole content area at `alpha`; a modal one takes every touch that no
// object above it takes.
engine::NodePtr black_layer(const engine::NodePtr& parent, float alpha, bool modal = false);

// A dark plate under `text` (already in its parent, at its place), as large as the text with a
// margin: the losses' red and the bronze of third place read on it at 4.5:1 or better, where on
// the game's blues they do not. The text is brought to the front of its parent, above the plate.
engine::NodePtr plate_under(const engine::NodePtr& text);
// The plate brought to the size and place of `text` again, after its text changed; hidden while
// the text is empty or hidden.
void fit_plate(const engine::NodePtr& plate, const engine::Node& text);

// The game logo where the home screen's header has it. The overlays above the home screen put
// theirs on the same place, so that the one showing through their black layer is never a second.
engine::NodePtr home_logo(const engine::NodePtr& parent);
// The centre line of the home header's row (settings button, logo, balances, avatar).
float home_header_y();

}  // namespace chidon
