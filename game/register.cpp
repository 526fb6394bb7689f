// One line per scene of this folder: its name and how to make it.
#include "game/register.h"

#include "game/game_alone.h"
#include "game/game_fake.h"
#include "game/private_room.h"
#include "game/random_match.h"

namespace chidon {

void register_game(engine::SceneManager& scenes) {
  scenes.add("gameAlone", [] { return std::make_unique<GameAlone>(); });
  scenes.add("gameFake", [] { return std::make_unique<GameFake>(); });
  scenes.add("gameRandom", [] { return std::make_unique<GameRandom>(); });
  scenes.add("gamePrivate", [] { return std::make_unique<GamePrivate>(); });
}

}  // namespace chidon
