// Pieces the menu screens and overlays share: the black layer that covers the screen under a
// popup or overlay, and placing an object by its centre.
#pragma once

#include "core/colors.h"
#include "engine/node.h"

namespace chidon {

// A black layer over the whole content area at `alpha`; a modal one takes every touch that no
// object above it takes.
engine::NodePtr black_layer(const engine::NodePtr& parent, float alpha, bool modal = false);

// `node` inserted into `parent` with its anchor at (x, y); returns the node.
engine::NodePtr put(const engine::NodePtr& parent, engine::NodePtr node, float x, float y);

}  // namespace chidon
