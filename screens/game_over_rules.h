// How a Game result settles: which layout shows it, what the profile gains (coins, wins, a new
// best), which closing sound and headline go with it, and who won, apart from the screen.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace chidon {

struct Cancellation {
  std::string text;
  bool refund = false;  // the stake comes back
};

// The seven cancellation codes; nullopt for any other text.
std::optional<Cancellation> cancellation_for(const std::string& code);
// What a cancellation shows for a text that is not one of the seven (no stake comes back).
inline constexpr const char* kGeneralEndText = "המשחק הסתיים";

enum class ResultLayout { Cancelled, Solo, TwoPlayer, Ranked };

// The players sorted by score, highest first (ties keep their order).
std::vector<std::size_t> ranked_order(const nlohmann::json& players);

struct Settlement {
  ResultLayout layout = ResultLayout::Cancelled;
  long long coins = 0;  // added to coins.txt
  int wins = 0;         // added to wins.txt (and then reported)
  bool new_record = false;
  std::string sound;     // sounds/victory.mp3, sounds/lose.mp3 or sounds/letsplay.mp3
  std::string headline;  // ui/wintext.png or ui/losetext.png for the match layouts
  Cancellation cancellation;
  // Match layouts: the players in display order (list order, or ranked), and the winner's index
  // into `players`, if any.
  nlohmann::json players = nlohmann::json::array();
  std::vector<std::size_t> order;
  std::optional<std::size_t> winner;
  long long score = 0;  // solo
};

// `self` is the local player's nickname, `best` the best solo score so far.
Settlement settle(const std::string& gametype, const nlohmann::json& gamedetails,
                  const std::string& self, long long best, int game_cost);

}  // namespace chidon
