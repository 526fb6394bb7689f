// The game's side of the Account service: the four GET calls, what their bodies mean, and the
// player's secret token that proves a nickname is this player's when wins are reported.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/http.h"

namespace chidon::account {

// Body of /getservers: the host list, or nullopt when it is not a non-empty list of texts.
std::optional<std::vector<std::string>> parse_servers(const std::string& body);

struct TopEntry {
  std::string nickname;
  std::string wins;  // shown as received
};
// Body of /gettop: the users in order, or nullopt when it is not an object with `users`.
std::optional<std::vector<TopEntry>> parse_top(const std::string& body);

void get_servers(engine::Http& http, const std::string& auth,
                 std::function<void(std::optional<std::vector<std::string>>)> done);

enum class NicknameAnswer { Accepted, Taken, Failed };
// Returns false when the request could not be issued at all (then `done` is never called).
bool check_nickname(engine::Http& http, const std::string& auth, const std::string& candidate,
                    std::function<void(NicknameAnswer, const std::string& token)> done);

bool get_top(engine::Http& http, const std::string& auth,
             std::function<void(bool failed, const std::string& body)> done);

// Reports the total of wins. `token` (may be empty) goes in an Authorization header; a token
// the answer carries (a guest name's first report) goes to `on_token`.
void report_win(engine::Http& http, const std::string& auth, const std::string& nickname,
                const std::string& wins, const std::string& token,
                std::function<void(const std::string& token)> on_token);

}  // namespace chidon::account
