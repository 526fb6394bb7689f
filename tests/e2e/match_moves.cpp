// The moves of a match through the bridge. The game keeps which bar is right to itself; the
// test knows it the way a player who had learned the bank would: from the question's text.
#include "tests/e2e/match_moves.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "core/bank/question_bank.h"
#include "game/match_screen.h"
#include "game/online_match.h"

namespace chidon::e2e {

namespace {

// Question text to its right option, for every question of the bank.
const std::map<std::string, std::string>& right_options() {
  static const std::map<std::string, std::string> table = [] {
    bank::QuestionBank bank(std::string(CHIDON_SOURCE_ASSETS) + "/sqlite.db");
    std::map<std::string, std::string> t;
    for (const auto& [id, q] : bank.questions()) t[q.question] = q.rightoption;
    return t;
  }();
  return table;
}

bool is_bar(const UiNode& n) {
  static const std::regex bar("ui/option[1-4]\\.png");
  return n.kind == "image" && std::regex_match(n.resource, bar);
}

// Answers of one question go out this long after the tap (the clock still shows 30 or 29).
constexpr Ms kTapAtMs = 200;
constexpr Ms kWaitStepMs = 100;
// Long enough for the menu's fade-in, a page switch and a scene switch.
constexpr Ms kMenuFadeMs = 400;

}  // namespace

void press_on_home(GameProcess& player, const std::string& button) {
  ASSERT_TRUE(player.wait_for([&] { return player.scene() == "homeScreen"; })) << player.nickname();
  player.advance(kMenuFadeMs);
  ASSERT_TRUE(player.tap(button)) << player.nickname() << " " << button;
  player.advance(kMenuFadeMs);
}

std::optional<OnScreenQuestion> question_on(const Tree& tree) {
  static const std::regex counter("([0-9]+)/10");
  OnScreenQuestion q;
  const std::string* right = nullptr;
  const auto texts = tree.all("text");
  for (const auto& t : texts) {
    std::smatch m;
    if (std::regex_match(t.text, m, counter)) q.number = std::stoi(m[1]);
    if (auto it = right_options().find(t.text); it != right_options().end()) right = &it->second;
  }
  if (q.number == 0 || !right) return std::nullopt;
  bool found_right = false;
  for (const auto& bar : tree.all("image")) {
    if (!is_bar(bar)) continue;
    for (const auto& t : texts) {
      if (!bar.holds(t) || t.text.empty()) continue;
      // An option without Hebrew letters is shown after a left-to-right mark.
      if (t.text == *right || t.text == "\u200E" + *right) {
        q.right = bar, found_right = true;
      } else {
        q.wrong.push_back(bar);
      }
      break;
    }
  }
  if (!found_right || q.wrong.size() != 3) return std::nullopt;
  return q;
}

void answer(GameProcess& player, int n, Answer how) {
  player.advance(kTapAtMs);
  const auto q = question_on(player.tree());
  ASSERT_TRUE(q) << player.nickname() << " sees no question " << n;
  ASSERT_EQ(q->number, n) << player.nickname();
  player.tap(how == Answer::Right ? q->right : q->wrong[std::size_t(n) % q->wrong.size()]);
}

void finish_question(const std::vector<GameProcess*>& players, int n) {
  for (auto* p : players) p->advance(kQuickAnswerDelayMs);
  const bool moved_on = wait_all(
      players,
      [n](GameProcess& p) {
        if (n == 10) return p.scene() == "gameOver";
        const auto q = question_on(p.tree());
        return q && q->number == n + 1;
      },
      kWaitStepMs);
  ASSERT_TRUE(moved_on) << "after question " << n;
}

void send_emoji(GameProcess& player, const std::string& emoji) {
  ASSERT_TRUE(player.tap("ui/chat.png")) << player.nickname();
  player.advance(kEmojiBarFadeMs);
  ASSERT_TRUE(player.tap("emojis/" + emoji + ".png")) << player.nickname();
}

bool all_show_text(const std::vector<GameProcess*>& players, const std::string& name) {
  for (auto* p : players)
    if (!p->tree().shows_text(name)) return false;
  return true;
}

}  // namespace chidon::e2e
