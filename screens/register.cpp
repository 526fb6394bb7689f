// One line per scene of this folder: its name and how to make it.
#include "screens/register.h"

#include "screens/game_over.h"

namespace chidon {

void register_screens(engine::SceneManager& scenes) {
  scenes.add("gameOver", [] { return std::make_unique<GameOver>(); });
  (void)scenes;
}

}  // namespace chidon
