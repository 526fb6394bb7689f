// One line per scene of this folder: its name and how to make it.
#include "screens/register.h"

#include "screens/game_over.h"
#include "screens/home_screen.h"
#include "screens/login_screen.h"
#include "screens/overlays.h"

namespace chidon {

void register_screens(engine::SceneManager& scenes) {
  scenes.add("gameOver", [] { return std::make_unique<GameOver>(); });
  scenes.add("loginScreen", [] { return std::make_unique<LoginScreen>(); });
  scenes.add("homeScreen", [] { return std::make_unique<HomeScreen>(); });
  scenes.add("settingsOverlay", [] { return std::make_unique<SettingsOverlay>(); });
  scenes.add("helpOverlay", [] { return std::make_unique<HelpOverlay>(); });
  scenes.add("fivestartOverlay", [] { return std::make_unique<FivestarOverlay>(); });
  (void)scenes;
}

}  // namespace chidon
