// What every match adds to the quiz screen: the players bar with avatars, nicknames and running
// scores, the crown over the leader, and the chat button with its bar of seven emojis.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/node.h"
#include "engine/scene.h"
#include "engine/tween.h"

namespace chidon {

inline constexpr engine::Ms kCrownSlideMs = 500;
inline constexpr engine::Ms kEmojiBarFadeMs = 500;
inline constexpr engine::Ms kEmojiBarHoldMs = 1000;  // from the opening release to the fade-out
inline constexpr engine::Ms kBubbleHoldMs = 2000;
inline constexpr engine::Ms kBubbleFadeMs = 1500;

// The players bar's one name size for a box `name_w` wide: the largest, from `base_size` down, at
// which the widest name a match can hold fits on at most two lines, and how many it then needs.
struct NameStyle {
  float size = 0, line_h = 0;
  int lines = 1;
};
NameStyle players_bar_names(float name_w, float base_size);

class MatchScreen {
 public:
  using EmojiChosen = std::function<void(const std::string& emoji)>;

  // Lives as long as `scene`, whose view it draws in; its callbacks end when the scene leaves.
  explicit MatchScreen(const engine::Scene& scene) : scene_(scene), parent_(scene.view()) {}

  // The players bar (one slot per entry, in list order from the left), the crown, the chat
  // button and the hidden emoji bar. Players are told apart by nickname.
  void build(const nlohmann::json& players, EmojiChosen emoji_chosen);
  // At the start of each question: shown scores count up to the entries' scores and the crown
  // moves to the leader.
  void update(const nlohmann::json& players, int question_number);
  // The emoji's voice and its bubble over the avatar of `nickname` (ignored for an unknown one).
  void show_emoji(const std::string& nickname, const std::string& emoji);

  // The top of everything the match shows at the foot of the screen (after build()).
  float top() const { return chat_ ? chat_->y - chat_->h / 2 : 0; }

  // For the modes and tests.
  const engine::NodePtr& crown() const { return crown_; }
  const engine::NodePtr& chat_button() const { return chat_; }
  const engine::NodePtr& emoji_bar() const { return emoji_bar_; }
  bool chat_open() const { return chat_open_; }
  // The slot the crown stands over (-1 before its first move).
  int crown_slot() const { return crown_slot_; }
  engine::NodePtr avatar_of(const std::string& nickname) const;
  engine::NodePtr score_text_of(const std::string& nickname) const;

 private:
  struct Slot {
    std::string nickname;
    engine::NodePtr avatar, score_text;
    long long shown = 0;
  };

  Slot* slot_of(const std::string& nickname);
  const Slot* slot_of(const std::string& nickname) const;
  void build_emoji_bar(float y);
  void toggle_chat();

  const engine::Scene& scene_;
  engine::NodePtr parent_;
  std::vector<Slot> slots_;
  engine::NodePtr crown_, chat_, emoji_bar_, bubbles_;
  EmojiChosen emoji_chosen_;
  bool chat_open_ = false;
  int crown_slot_ = -1;
  float avatar_size_ = 0, slot_w_ = 0, box_top_ = 0;
};

}  // namespace chidon
