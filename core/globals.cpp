// Storage of the global state, and the small rules that belong to it.
#include "core/globals.h"

#include <cmath>

#include "engine/app.h"

namespace chidon {

float widthS = 0, heightS = 0, centerX = 0, centerY = 0, topInset = 0;
ServerAddresses server_addresses;
bool match_tls = false;
int game_cost = 50;
bool first_load = true;
int user_in_game_counter = 0;
bool child_safe = true;
std::weak_ptr<engine::Node> global_text_object;
bool makeSound = true, makeMusic = true;
std::string coins_sound, button_click_sound;
bank::QuestionTable questions;
bank::LevelLists questions_lvls_ids;
std::vector<std::string> fake_names_list;
std::string myAppId, rewardAdUnitId;
std::string store_url, instagram_user;

WorkingSize working_size(float content_w, float content_h) {
  const double k = 1.7777777777777777;
  if (double(content_w) / double(content_h) <= 0.5625) return {content_w, content_h};
  // The smallest whole width w with w * k not less than the height.
  double w = std::ceil(double(content_h) / k);
  while (w > 0 && (w - 1) * k >= content_h) --w;
  while (w * k < content_h) ++w;
  const double width = std::min(std::floor(double(content_w)), w);
  return {float(width), float(width * k)};
}

void play_sound(const std::string& resource) {
  if (makeSound && engine::has_app()) engine::app().audio->play(resource);
}

void play_music(const std::string& resource) {
  if (!makeMusic || !engine::has_app()) return;
  auto& audio = *engine::app().audio;
  audio.stop(music_channel);
  audio.play_music(resource, music_channel);
}

}  // namespace chidon
