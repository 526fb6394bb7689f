// The start-up sequence, step by step, with the family-safe launch counter and the handler of
// the advertising service's events.
#include "core/startup.h"

#include <iostream>

#include "core/account_token.h"
#include "core/globals.h"
#include "core/profile.h"
#include "core/resources.h"
#include "engine/random.h"
#include "engine/render.h"
#include "engine/text.h"
#include "net/account.h"
#include "net/protocol/host_list.h"

namespace chidon {

namespace {

// Family-safe launches: true on the first three launches after installation.
bool count_launch(Profile& p) {
  const std::string stored = p.load("childsafe.txt");
  if (stored == "empty") {
    p.save("childsafe.txt", 1);
    return true;
  }
  const long long n = parse_number(stored).value_or(3);
  if (n < 3) {
    p.save("childsafe.txt", n + 1);
    return true;
  }
  return false;
}

void on_ads_event(engine::Ads::Event e) {
  if (e == engine::Ads::Event::Started) {
    engine::app().ads->load(rewardAdUnitId, child_safe);
  } else {
    pay_video_reward();
  }
}

}  // namespace

void pay_video_reward() {
  play_sound(coins_sound);
  const long long coins = profile().credit_coins(2 * game_cost);
  // Written without separators, as the figure has always been written on a reward.
  if (auto figure = global_text_object.lock()) figure->set_text(std::to_string(coins));
}

void offer_video() {
  auto& a = engine::app();
  if (a.ads->is_loaded()) {
    a.ads->show();
    return;
  }
  a.ads->load(rewardAdUnitId, child_safe);
  a.platform.alert("לא נמצא סרטון", "יש לנסות שוב בעוד כמה רגעים", "חזור");
}

bool start_up(engine::App& app, const Overrides& opt) {
  if (!app.options.profile_dir.empty()) set_profile_dir(app.options.profile_dir);
  auto& p = profile();
  name_bare_token(p);

  // Nothing may fail in the middle of a game for want of a file: check them all now.
  if (auto missing = first_missing_resource(engine::assets_dir()); !missing.empty()) {
    std::cerr << "chidon: missing resource " << engine::assets_dir() << "/" << missing << "\n";
    return false;
  }

  // 1-2. Display settings (letterbox, 60 fps, portrait) are the backend's; the working size.
  const float cw = app.platform.content_width(), ch = app.platform.content_height();
  auto ws = working_size(cw, ch);
  widthS = ws.width, heightS = ws.height;
  centerX = cw / 2, centerY = ch / 2;
  // 3.
  topInset = app.platform.top_inset() == 0 ? 40 : app.platform.top_inset();
  // 4.
  coins_sound = "sounds/money.mp3";
  app.platform.hide_status_bar();
  if (auto* r = app.renderer()) r->set_background(58, 74, 195);
  // 5.
  engine::random().seed_now();
  // 6.
  server_addresses.auth = opt.account_url.value_or(CHIDON_ACCOUNT_URL);
  server_addresses.private_rooms = opt.private_host.value_or(CHIDON_PRIVATE_HOST);
  server_addresses.random_rooms =
      opt.match_hosts.value_or(protocol::split_host_list(CHIDON_RANDOM_HOSTS));
  server_addresses.port = opt.match_port.value_or(CHIDON_MATCH_PORT);
  match_tls = opt.match_tls.value_or(CHIDON_MATCH_TLS != 0);
  account::get_servers(app.http, server_addresses.auth, [](auto servers) {
    if (servers) server_addresses.random_rooms = *servers;
  });
  // 7.
  game_cost = 50;
  first_load = true;
  user_in_game_counter = 0;
  child_safe = count_launch(p);
  // 8.
  const bool android = app.platform.name() == "Android";
  myAppId = android ? CHIDON_ANDROID_APP_ID : CHIDON_OTHER_APP_ID;
  rewardAdUnitId = android ? CHIDON_ANDROID_REWARD_UNIT : CHIDON_OTHER_REWARD_UNIT;
  global_text_object.reset();
  store_url = CHIDON_STORE_URL;
  instagram_user = CHIDON_INSTAGRAM_USER;
  // 9.
  app.ads->start(myAppId, on_ads_event);
  // 10.
  makeSound = p.load("makesound.txt") != "false";
  makeMusic = p.load("makemusic.txt") != "false";
  // 11.
  app.audio->reserve_channels(1);
  app.audio->set_volume(music_channel, 0.5f);
  // 12.
  button_click_sound = "sounds/button3.mp3";
  // 13.
  try {
    // Read straight into the globals, and left open for the whole run.
    static std::unique_ptr<bank::QuestionBank> db;
    db = std::make_unique<bank::QuestionBank>(engine::assets_dir() + "/sqlite.db", questions,
                                              questions_lvls_ids);
    fake_names_list = bank::load_fake_names(engine::assets_dir() + "/fakenames.json");
  } catch (const std::exception& e) {
    std::cerr << "chidon: " << e.what() << "\n";
    return false;
  }
  // 14.
  app.scenes.go(p.load("username.txt") == "empty" ? "loginScreen" : "homeScreen", {}, 0);
  return true;
}

}  // namespace chidon
