// Profile files on disk, written atomically, and the readers' rules for missing values.
#include "core/profile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "engine/random.h"
#include "net/protocol/names.h"

namespace chidon {

namespace {
std::unique_ptr<Profile> the_profile;

constexpr const char* kCoinsKey = "coins.txt";

bool write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}
}  // namespace

Profile::Profile(std::string dir) : dir_(std::move(dir)) {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
}

// Anything that cannot be read to its end (no file, a folder in its place, no permission, a
// failing disk) is a value never stored.
std::string Profile::load(const std::string& key) const {
  const int fd = ::open((dir_ + "/" + key).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "empty";
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return "empty";
    }
    if (n == 0) break;
    text.append(buf, std::size_t(n));
  }
  ::close(fd);
  return text;
}

bool Profile::save(const std::string& key, const std::string& value) {
  const std::string path = dir_ + "/" + key;
  const std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = write_all(fd, value) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  // An empty folder left where the file belongs gives way; a folder holding anything stays.
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0)
    ok = errno == EISDIR && ::rmdir(path.c_str()) == 0 && ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // The rename itself must reach the disk for the new value to survive a power loss.
  int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

std::optional<long long> parse_number(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  if (b == e) return std::nullopt;
  long long v = 0;
  auto [ptr, ec] = std::from_chars(text.data() + b, text.data() + e, v);
  if (ec != std::errc() || ptr != text.data() + e) return std::nullopt;
  return v;
}

long long Profile::number(const std::string& key, long long fallback, bool store_fallback) {
  const std::string text = load(key);
  if (text == "empty") {
    if (store_fallback) save(key, fallback);
    return fallback;
  }
  return parse_number(text).value_or(fallback);
}

long long Profile::coins() {
  return number(kCoinsKey, kStartingCoins, true);
}

void Profile::stake_coins(long long stake) {
  save(kCoinsKey, coins() - stake);
}

long long Profile::credit_coins(long long amount) {
  const long long balance = number(kCoinsKey, 0, false) + amount;
  save(kCoinsKey, balance);
  return balance;
}

std::string make_guest_name() {
  auto& r = engine::random();
  r.seed_now();
  const int first = r.range(1, protocol::kGuestNumberMax);
  r.seed_now();
  const int second = r.range(1, protocol::kGuestNumberMax);
  return std::string(protocol::kGuestPrefix) + std::to_string(first) + std::to_string(second);
}

std::string Profile::username() {
  std::string name = load("username.txt");
  if (name == "empty") {
    name = make_guest_name();
    save("username.txt", name);
  }
  return name;
}

std::string Profile::avatar() {
  std::string n = load("theuserimage.txt");
  if (n == "empty") {
    n = std::to_string(kDefaultAvatar);
    save("theuserimage.txt", n);
  }
  return n;
}

Profile& profile() {
  if (!the_profile) the_profile = std::make_unique<Profile>(default_profile_dir());
  return *the_profile;
}

void set_profile_dir(const std::string& dir) {
  the_profile = std::make_unique<Profile>(dir);
}

std::string default_profile_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    return std::string(xdg) + "/chidon";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::string(home) + "/.local/share/chidon";
  return ".chidon";
}

}  // namespace chidon
