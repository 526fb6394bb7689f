// Pieces the menu screens and overlays share: the colours that carry meaning, the black layer
// that covers the screen under a popup or overlay, and placing an object by its centre.
#pragma once

#include "engine/node.h"

namespace chidon {

namespace colors {
inline constexpr engine::Color gold{255, 244, 44, 255};
inline constexpr engine::Color silver{214, 214, 214, 255};
inline constexpr engine::Color bronze{197, 147, 67, 255};
inline constexpr engine::Color green{154, 255, 38, 255};
inline constexpr engine::Color cyan{111, 239, 242, 255};
inline constexpr engine::Color white{255, 255, 255, 255};
inline constexpr engine::Color black{0, 0, 0, 255};
inline constexpr engine::Color red{255, 0, 0, 255};
}  // namespace colors

// A black layer over the whole content area at `alpha`; a modal one takes every touch that no
// object above it takes.
engine::NodePtr black_layer(const engine::NodePtr& parent, float alpha, bool modal = false);

// `node` inserted into `parent` with its anchor at (x, y); returns the node.
engine::NodePtr put(const engine::NodePtr& parent, engine::NodePtr node, float x, float y);

}  // namespace chidon
