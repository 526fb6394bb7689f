// token.txt read tolerantly and written in one line: the nickname, a space, the token.
#include "core/account_token.h"

#include <cctype>

namespace chidon {

namespace {

bool blank(char c) {
  // isspace is undefined for a negative char, which a byte above 0x7f is where char is signed.
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

bool presentable_token(const std::string& token) {
  if (token.empty()) return false;
  // Read as unsigned, so that bytes from 0x80 up fail the upper bound instead of turning negative.
  for (unsigned char c : token)
    if (c < 0x21 || c > 0x7e) return false;
  return true;
}

std::string token_for(const Profile& profile, const std::string& nickname) {
  const std::string text = profile.load(kTokenKey);
  if (text == "empty" || nickname.empty()) return {};
  const std::string line = trimmed(text);
  std::string owner, token;
  if (const auto gap = line.find_first_of(" \t"); gap != std::string::npos) {
    owner = line.substr(0, gap);
    // Only the first gap splits: "dana ab c" gives the owner "dana" and the token "ab c", which
    // presentable_token then refuses for its space.
    token = trimmed(line.substr(gap));
  } else {
    owner = trimmed(profile.load("username.txt"));
    token = line;
  }
  if (owner != nickname || !presentable_token(token)) return {};
  return token;
}

void save_token(Profile& profile, const std::string& nickname, const std::string& token) {
  profile.save(kTokenKey, nickname + " " + token);
}

void keep_claimed_token(Profile& profile, const std::string& nickname, const std::string& token) {
  // token_for is also empty for another name's token or an unpresentable one, so either of those
  // is replaced.
  if (nickname.empty() || !presentable_token(token) || !token_for(profile, nickname).empty())
    return;
  save_token(profile, nickname, token);
}

void name_bare_token(Profile& profile) {
  const std::string text = profile.load(kTokenKey);
  const std::string line = trimmed(text);
  if (text == "empty" || line.empty() || line.find_first_of(" \t") != std::string::npos) return;
  // With a blank username.txt this writes " token", which trims back to a bare token on the next
  // read.
  save_token(profile, trimmed(profile.load("username.txt")), line);
}

}  // namespace chidon
