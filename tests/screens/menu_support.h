// Small helpers that the menu screens' tests share: a returning player's profile, typing into a
// field through the real input, accounts made on the server, and a server that never answers.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "net/account.h"
#include "tests/support/harness.h"

namespace chidon::test {

// Profile files to write before start-up.
using Files = std::vector<std::pair<std::string, std::string>>;

// A player who has a nickname and has seen the help and accepted the rating prompt: the home
// screen opens with no overlay.
inline GameOptions returning_player(Files extra = {},
                                    std::string account_url = "http://127.0.0.1:9") {
  GameOptions o;
  o.account_url = std::move(account_url);
  o.profile = {{"username.txt", "abc1"}, {"first_time_in.txt", "no"}, {"fivestars.txt", "yes"}};
  o.profile.insert(o.profile.end(), extra.begin(), extra.end());
  return o;
}

// A fresh install whose Account service is at `account_url`.
inline GameOptions fresh_install(std::string account_url) {
  GameOptions o;
  o.account_url = std::move(account_url);
  return o;
}

// Taps the field (which takes the keyboard) and types `text` into it.
inline void type_into(Game& g, const engine::NodePtr& field, const std::string& text) {
  g.tap(field);
  g.app().input.type(text);
}

// A visible node showing `text`, if any.
inline engine::NodePtr shown_text(Game& g, const std::string& text) {
  auto n = g.find_text(text);
  return n && n->effectively_visible() && n->effective_alpha() > 0 ? n : nullptr;
}

// Registers `name` on the Account service; returns the token that proves it is ours.
inline std::string add_account(Game& g, const std::string& auth, const std::string& name) {
  std::string token;
  bool done = false;
  account::check_nickname(g.app().http, auth, name,
                          [&](account::NicknameAnswer, const std::string& t) {
                            token = t;
                            done = true;
                          });
  g.wait_until([&] { return done; });
  return token;
}

// Reports a new total of wins (at the rate of simulated matches, unless the server was started
// with --simulated-match-seconds 0).
inline void add_win(Game& g, const std::string& auth, const std::string& name,
                    const std::string& token, int total) {
  account::report_win(g.app().http, auth, name, std::to_string(total), token, nullptr);
  g.wait_until([&] { return g.app().http.pending() == 0; });
}

// A loopback port that takes connections and never answers until drop() closes them.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Takes `count` connections as the game makes them and closes them: their requests fail.
  bool drop(Game& g, int count) {
    int dropped = 0;
    return g.wait_until([&] {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK);
      if (c >= 0) ::close(c), ++dropped;
      return dropped == count;
    });
  }

 private:
  int fd_ = -1, port_ = 0;
};

}  // namespace chidon::test
