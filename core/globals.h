// The global state that start-up sets and every screen reads, under the names the game uses
// throughout: layout metrics, server addresses, switches, sounds, the question bank.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/bank/question_bank.h"
#include "engine/node.h"

namespace chidon {

struct ServerAddresses {
  std::string auth;  // Account service base URL, no trailing slash
  std::string private_rooms;
  std::vector<std::string> random_rooms;
  int port = 80;
};

// Layout: the working size (16:9 at most as wide) and the content centre.
extern float widthS, heightS, centerX, centerY, topInset;

extern ServerAddresses server_addresses;
// Match servers are reached over TLS (wss) when set; the Account service URL names its own scheme.
extern bool match_tls;
extern int game_cost;
extern bool first_load;
extern int user_in_game_counter;
extern bool child_safe;
// The coins figure on screen, if any. Held weakly: once the home screen is gone its figure is
// gone too, and a late reward only updates the profile.
extern std::weak_ptr<engine::Node> global_text_object;
extern bool makeSound, makeMusic;
extern std::string coins_sound, button_click_sound;

extern bank::QuestionTable questions;
extern bank::LevelLists questions_lvls_ids;
extern std::vector<std::string> fake_names_list;

extern std::string myAppId, rewardAdUnitId;

// Settings of the build that are not globals of their own.
extern std::string store_url, instagram_user;

// The working-size rule: a content area wider than 16:9 portrait is narrowed to 16:9.
struct WorkingSize {
  float width, height;
};
WorkingSize working_size(float content_w, float content_h);

// Plays a sound effect when sound is on at this moment.
void play_sound(const std::string& resource);
// Stops the music channel and plays `resource` on it, looping, when music is on.
void play_music(const std::string& resource);
inline constexpr int music_channel = 1;

}  // namespace chidon
