// The colours that carry meaning on every screen: coins in gold, wins in green, the first three
// places in gold, silver and bronze, losses in red, and the game's blues.
#pragma once

#include "engine/node.h"

namespace chidon::colors {
inline constexpr engine::Color gold{255, 244, 44, 255};
inline constexpr engine::Color silver{214, 214, 214, 255};
inline constexpr engine::Color bronze{197, 147, 67, 255};
inline constexpr engine::Color green{154, 255, 38, 255};
inline constexpr engine::Color cyan{111, 239, 242, 255};
inline constexpr engine::Color white{255, 255, 255, 255};
inline constexpr engine::Color black{0, 0, 0, 255};
inline constexpr engine::Color red{255, 0, 0, 255};
inline constexpr engine::Color clock_red{233, 80, 113, 255};
inline constexpr engine::Color row_blue{55, 65, 176, 255};
}  // namespace chidon::colors
