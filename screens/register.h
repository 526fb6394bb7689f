// The menu, results and overlay scenes, registered with the scene manager by name.
#pragma once

#include "engine/scene.h"

namespace chidon {
void register_screens(engine::SceneManager& scenes);
}
