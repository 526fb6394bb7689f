// Playing a match through the bridge: the question on a game's screen read from its tree (the
// right bar found through the question bank that the game ships), answering it, and moving
// every player on together once the server has shown them all finished.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/game_process.h"

namespace chidon::e2e {

// Once home is up and its menu has faded in, the player presses `button` (a resource) and the
// screen or page it leads to comes up.
void press_on_home(GameProcess& player, const std::string& button);

// The question on screen: its number from the "n/10" counter and its four bars.
struct OnScreenQuestion {
  int number = 0;
  UiNode right;
  std::vector<UiNode> wrong;
};

// Nothing when no whole question is shown (between questions, or before the first).
std::optional<OnScreenQuestion> question_on(const Tree& tree);

enum class Answer { Right, Wrong };

// 200 ms into question `n`, the player taps the right bar or a wrong one.
void answer(GameProcess& player, int n, Answer how);

// The answers of question `n` go out (1500 ms after the taps); then every player's game moves
// on to question n + 1, or to the results after the last, with virtual time moving while the
// server's word is awaited.
void finish_question(const std::vector<GameProcess*>& players, int n);

// The player opens the chat bar and sends `emoji`.
void send_emoji(GameProcess& player, const std::string& emoji);

// Whether every player's screen shows the nickname `name` as a text.
bool all_show_text(const std::vector<GameProcess*>& players, const std::string& name);

}  // namespace chidon::e2e
