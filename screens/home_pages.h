// The pages of the home screen and its no-money popup, each built into the group it is given;
// the home screen calls them from its page switch.
#pragma once

#include <string>

#include "engine/node.h"
#include "screens/home_screen.h"

namespace chidon {

void build_menu_page(HomeScreen& home, const engine::NodePtr& page);
void build_leaderboard_page(HomeScreen& home, const engine::NodePtr& page);
void build_shop_page(HomeScreen& home, const engine::NodePtr& page);
void build_private_page(HomeScreen& home, const engine::NodePtr& page);

// Opened by the staked modes' buttons when the balance is below one stake.
void open_no_money_popup(HomeScreen& home);

// The back button (to the menu page, while the input flag is on) and the title that the three
// other pages share; returns the y just below them.
float page_heading(HomeScreen& home, const engine::NodePtr& page, const std::string& title,
                   engine::Color colour);

}  // namespace chidon
