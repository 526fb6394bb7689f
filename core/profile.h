// The player's profile: one small text file per key in the documents folder. A key never
// stored reads back as "empty"; numbers are stored as decimal text; saves are atomic.
#pragma once

#include <optional>
#include <string>

namespace chidon {

// The avatar of a player who never chose one.
inline constexpr int kDefaultAvatar = 48;
// The balance of a player whose coins were never stored, as the home screen and the match
// screens see it.
inline constexpr long long kStartingCoins = 500;

class Profile {
 public:
  explicit Profile(std::string dir);
  const std::string& dir() const { return dir_; }

  // The whole content of `key`, or "empty" when it was never stored (or can't be read).
  std::string load(const std::string& key) const;
  // Replaces `key` whole: written to a temporary file, flushed to disk, then renamed over the
  // old one, so a crash leaves the old value or the new one and never half of either.
  bool save(const std::string& key, const std::string& value);
  bool save(const std::string& key, long long value) { return save(key, std::to_string(value)); }

  // A number stored under `key`; `fallback` when it is missing or not a number (damage from
  // outside the game). When `store_fallback` is set the fallback is stored for a missing key.
  long long number(const std::string& key, long long fallback, bool store_fallback);

  // The coin balance for showing and for staking: kStartingCoins, stored, when none is stored.
  long long coins();
  // Takes a match's stake from the balance as coins() reads it.
  void stake_coins(long long stake);
  // Adds a reward or a refund to the balance; a missing balance counts as 0 here (and is not
  // stored first), so crediting it stores just `amount`. Returns the new balance.
  long long credit_coins(long long amount);

  // The nickname, making and storing a guest name when none is stored.
  std::string username();
  // The avatar number as text, storing kDefaultAvatar when none is stored.
  std::string avatar();

 private:
  std::string dir_;
};

// The profile of the run (set by start-up).
Profile& profile();
void set_profile_dir(const std::string& dir);

// The documents folder on a desktop: $XDG_DATA_HOME/chidon or ~/.local/share/chidon.
std::string default_profile_dir();

// Parses a whole stored number ("500"); nullopt for anything else.
std::optional<long long> parse_number(const std::string& text);

// The guest-name rule: two draws from 1 to protocol::kGuestNumberMax, each after seeding with
// the wall clock.
std::string make_guest_name();

}  // namespace chidon
