// One line per scene of this folder: its name and how to make it.
#include "screens/register.h"

namespace chidon {

void register_screens(engine::SceneManager& scenes) {
  (void)scenes;
}

}  // namespace chidon
