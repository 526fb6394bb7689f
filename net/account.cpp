// Account service calls: every call is one GET whose body alone decides; the status code is
// never looked at and nothing is retried.
#include "net/account.h"

#include <nlohmann/json.hpp>

#include "net/protocol/account_paths.h"

namespace chidon::account {
namespace {

// The token an answer carries; empty when it carries none.
std::string token_of(const engine::HttpResult& r) {
  // The first matching header wins. An empty value can't be told from a missing header, and
  // callers treat both as no token.
  for (const auto& [name, value] : r.headers) {
    if (protocol::same_header_name(name, protocol::kTokenHeader)) return value;
  }
  return {};
}

}  // namespace

// All or nothing: one entry that is empty or not a string rejects the whole list, as does an empty
// array. Parsing runs without exceptions, so malformed text gives a value that fails the object
// check.
std::optional<std::vector<std::string>> parse_servers(const std::string& body) {
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto it = j.find("servers");
  if (it == j.end() || !it->is_array() || it->empty()) return std::nullopt;
  std::vector<std::string> out;
  for (auto& s : *it) {
    if (!s.is_string() || s.get<std::string>().empty()) return std::nullopt;
    out.push_back(s.get<std::string>());
  }
  return out;
}

// More lenient than parse_servers(): entries that aren't objects are skipped, and a missing or
// mistyped field keeps its default. An empty "users" array gives an empty list, while nullopt
// means the body had no such array.
std::optional<std::vector<TopEntry>> parse_top(const std::string& body) {
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto it = j.find("users");
  if (it == j.end() || !it->is_array()) return std::nullopt;
  std::vector<TopEntry> out;
  for (auto& u : *it) {
    if (!u.is_object()) continue;
    TopEntry e;
    if (auto n = u.find("nickname"); n != u.end() && n->is_string())
      e.nickname = n->get<std::string>();
    if (auto w = u.find("wins"); w != u.end()) {
      // Wins may come as text or as a number; "12" and 12 both end up as the string 12.
      if (w->is_string())
        e.wins = w->get<std::string>();
      else if (w->is_number())
        e.wins = w->dump();
    }
    out.push_back(std::move(e));
  }
  return out;
}

void get_servers(engine::Http& http, const std::string& auth,
                 std::function<void(std::optional<std::vector<std::string>>)> done) {
  http.get(auth + std::string(protocol::kServersPath),
           [done = std::move(done)](const engine::HttpResult& r) {
             // A failed request and an unusable body reach the caller as the same nullopt.
             done(r.failed ? std::nullopt : parse_servers(r.body));
           });
}

bool check_nickname(engine::Http& http, const std::string& auth, const std::string& candidate,
                    std::function<void(NicknameAnswer, const std::string&)> done) {
  return http.get(auth + protocol::nickname_path(candidate),
                  [done = std::move(done)](const engine::HttpResult& r) {
                    if (r.failed) return done(NicknameAnswer::Failed, {});
                    // The match is exact, so "true" or "True" with a line break after it counts as
                    // taken.
                    if (r.body != "True") return done(NicknameAnswer::Taken, {});
                    // The token may be empty even when the name is accepted.
                    done(NicknameAnswer::Accepted, token_of(r));
                  });
}

// Hands over the body unparsed, along with the failure flag to check first.
bool get_top(engine::Http& http, const std::string& auth,
             std::function<void(bool, const std::string&)> done) {
  return http.get(
      auth + std::string(protocol::kTopPath),
      [done = std::move(done)](const engine::HttpResult& r) { done(r.failed, r.body); });
}

void report_win(engine::Http& http, const std::string& auth, const std::string& nickname,
                const std::string& wins, const std::string& token,
                std::function<void(const std::string&)> on_token) {
  engine::HttpHeaders headers;
  // Without a token the request goes out with no authorization header at all.
  if (!token.empty())
    headers[std::string(protocol::kAuthorizationHeader)] = protocol::bearer_authorization(token);
  http.get(
      auth + protocol::update_path(nickname, wins),
      [on_token = std::move(on_token)](const engine::HttpResult& r) {
        // A failure is dropped silently. The callback runs only when the answer brings a token, so
        // the caller's current one is never replaced by an empty string.
        if (r.failed || !on_token) return;
        if (std::string token = token_of(r); !token.empty()) on_token(token);
      },
      headers);
}

}  // namespace chidon::account
