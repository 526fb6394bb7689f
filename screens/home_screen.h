// The home screen: the profile header, the four pages that replace each other below it (the
// menu, the hall of fame, the coins page and the private game dialog), the coin test of the
// staked modes, and the rule that opens the first-visit help or the rating prompt.
#pragma once

#include <string>

#include "engine/scene.h"

namespace chidon {

inline constexpr const char* lobby_music = "sounds/lobby2.mp3";

class HomeScreen : public engine::Scene {
 public:
  ~HomeScreen() override;
  void will_show() override;
  void did_show() override;
  void will_hide() override;
  void overlay_closing(const std::string& overlay) override;

  // Reads the avatar from the profile again and shows it in the header.
  void updateAvatar();

  // Fades the current page out over 100 ms, then builds `page`: "home", "leaderboard", "shop"
  // or "privategame".
  void show_page(const std::string& page);
  const std::string& page() const { return page_name_; }

  // The input flag: the menu's controls respond only while it is on.
  bool input() const { return input_; }
  void set_input(bool on) { input_ = on; }

  // The balance from the profile is at least one stake.
  bool can_stake() const;

  // Where pages are built: from below the header to the bottom of the working area.
  float page_top() const { return page_top_; }
  // Above the pages: popups and notices.
  const engine::NodePtr& top_layer() const { return top_; }

 private:
  void apply_visit_rule();
  void build_header();
  void build_page(const std::string& page);
  void drop_coins_figure();

  engine::NodePtr pages_, page_, top_, avatar_, coins_;
  std::string page_name_;
  float page_top_ = 0;
  bool input_ = false;
  int switch_serial_ = 0;
};

// The home screen under the overlays, if it is the current scene.
HomeScreen* current_home();

}  // namespace chidon
