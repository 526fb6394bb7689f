// Start-up: runs once per launch before any screen exists, sets the global state, loads the
// question bank and the names, starts the advertising service and opens the first scene.
#pragma once

#include <string>

#include "core/command_line.h"
#include "engine/app.h"

namespace chidon {

// Every step in order, the build's settings taken where the command line did not override them;
// returns false after printing one clear line when the game can't start (a missing resource
// file, an unreadable question bank or name list).
bool start_up(engine::App& app, const Overrides& overrides = {});

// The rewarded-video offer that the no-money popup and the coins page share: show a ready video,
// or ask for one and tell the player to try again in a few moments.
void offer_video();

// The advertising service's reward: 2 x game_cost coins, and the registered figure rewritten.
void pay_video_reward();

}  // namespace chidon
