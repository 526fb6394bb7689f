// The results screen's rules: the cancellation codes with their texts and refunds, the winner of
// each layout (the rules the match server records wins by) and the rewards that follow from it.
#include "screens/game_over_rules.h"

#include <algorithm>
#include <map>
#include <numeric>

#include "core/player_entry.h"
#include "net/protocol/winner.h"

namespace chidon {

// The match is exact: a code that differs in case or spacing gets nullopt, and settle() then shows
// the general end text with no refund. The table is built once, on the first call.
std::optional<Cancellation> cancellation_for(const std::string& code) {
  static const std::map<std::string, Cancellation> codes = {
      {"user_exit", {"המתחרה יצא מהמשחק", true}},
      {"game_cancelled", {"המשחק בוטל", true}},
      {"game_not_start", {"חייב לפחות מתחרה אחד", false}},
      {"no_server", {"אין שרת זמין כרגע", false}},
      {"game_full", {"המשחק מלא", false}},
      {"room_not_exists", {"החדר לא קיים", false}},
      {"main_user_exit", {"מנהל החדר עזב", true}},
  };
  auto it = codes.find(code);
  if (it == codes.end()) return std::nullopt;
  return it->second;
}

// Sorts indices instead of entries, so `players` keeps its list order and an index taken from it
// stays valid. Scores 5, 9, 5 give 1, 0, 2. Anything but an array gives an empty order.
std::vector<std::size_t> ranked_order(const nlohmann::json& players) {
  std::vector<std::size_t> order(players.is_array() ? players.size() : 0);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entry_score(players[a]) > entry_score(players[b]);
  });
  return order;
}

namespace {

// Falls back to an empty array when the record has no usable list, so settle() can take its size
// and index it without further checks.
nlohmann::json players_of(const nlohmann::json& details) {
  if (details.is_object())
    if (auto it = details.find("players"); it != details.end() && it->is_array()) return *it;
  return nlohmann::json::array();
}

// Needs s.players and s.winner set beforehand, since the winner is an index into that list. The
// local player is recognised by nickname. With no winner, everyone gets the losing sound and
// headline, and coins and wins stay 0.
void match_outcome(Settlement& s, const std::string& self, long long pot) {
  const bool won = s.winner && entry_nickname(s.players[*s.winner]) == self;
  s.sound = won ? "sounds/victory.mp3" : "sounds/lose.mp3";
  s.headline = won ? "ui/wintext.png" : "ui/losetext.png";
  if (won) {
    s.coins = pot;
    s.wins = 1;
  }
}

}  // namespace

Settlement settle(const std::string& gametype, const nlohmann::json& gamedetails,
                  const std::string& self, long long best, int game_cost) {
  Settlement s;
  // A text in place of a record is a cancellation, whatever the game type says.
  if (!gamedetails.is_object()) {
    s.layout = ResultLayout::Cancelled;
    // get<std::string>() throws on a value of another type, so the type is tested first.
    const std::string code = gamedetails.is_string() ? gamedetails.get<std::string>() : "";
    s.cancellation = cancellation_for(code).value_or(Cancellation{kGeneralEndText, false});
    s.coins = s.cancellation.refund ? game_cost : 0;
    s.sound = "sounds/letsplay.mp3";
    return s;
  }
  if (gametype == "alone") {
    s.layout = ResultLayout::Solo;
    s.score = entry_number(gamedetails, "score");
    // Strictly greater: equalling the best is no record and earns no coins.
    s.new_record = s.score > best;
    s.coins = s.new_record ? game_cost : 0;
    s.sound = s.new_record ? "sounds/victory.mp3" : "sounds/letsplay.mp3";
    return s;
  }
  s.players = players_of(gamedetails);
  if (gametype == "random") {
    s.layout = ResultLayout::TwoPlayer;
    s.order.resize(s.players.size());
    std::iota(s.order.begin(), s.order.end(), 0);
    s.winner = leading_entry(s.players);
    // The pot is two stakes whatever the list's length: at a cost of 50 the winner gains 100.
    match_outcome(s, self, 2LL * game_cost);
    return s;
  }
  // Every game type other than "alone" and "random" ends up here.
  s.layout = ResultLayout::Ranked;
  s.order = ranked_order(s.players);
  s.winner = protocol::ranked_winner(entry_scores(s.players));
  // One stake per listed player: a cost of 50 with four players makes 200. The cast makes the
  // product a long long.
  match_outcome(s, self, game_cost * (long long)s.players.size());
  return s;
}

}  // namespace chidon
