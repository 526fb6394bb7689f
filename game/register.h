// The game scenes (solo, simulated opponent, random match, private room), registered by name.
#pragma once

#include "engine/scene.h"

namespace chidon {
void register_game(engine::SceneManager& scenes);
}
