// One line per scene of this folder: its name and how to make it.
#include "game/register.h"

namespace chidon {

void register_game(engine::SceneManager& scenes) {
  (void)scenes;
}

}  // namespace chidon
