// chidon-admin: an operator's tool for chidon-server's account store (SQLite or PostgreSQL),
// stopped or running: list and moderate names, read the audit, back up and restore, drain.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/log.h"
#include "server/moderation.h"
#include "server/names.h"
#include "server/store.h"

namespace {

using namespace chidon::server;
namespace fs = std::filesystem;

constexpr int kUsageError = 2;
constexpr int kHoursAtMost = 24 * 90;

const char* const kUsage =
    "Usage: chidon-admin --db PATH-OR-URL COMMAND [ARGS] [OPTIONS]\n"
    "Works on chidon-server's account store (the server's own --db), stopped or running.\n"
    "\n"
    "  list                           every account: wins, standing, hall of fame\n"
    "  search TEXT                    the accounts whose name contains TEXT\n"
    "  rename OLD NEW --reason R      the account and its wins become NEW; OLD stays taken\n"
    "  hand-back NAME --within HOURS --reason R\n"
    "                                 drops NAME's token; the next /nickname/NAME within\n"
    "                                 HOURS gets the name, its wins and a fresh token\n"
    "  hide NAME / unhide NAME        out of (back into) the hall of fame\n"
    "  ban NAME / unban NAME          a banned name's handshakes and reports are refused\n"
    "                                 (403) and it leaves the hall of fame\n"
    "  blocked apply FILE [--rename-to PREFIX]\n"
    "                                 the names that contain a word of FILE; with\n"
    "                                 --rename-to, each is renamed to PREFIX1, PREFIX2, ...\n"
    "  audit                          every change made with this tool\n"
    "  backup FILE                    a consistent copy of a live SQLite store\n"
    "  restore FILE                   replaces a SQLite store by a backup; refused while a\n"
    "                                 server has the store open\n"
    "  drain --admin-port PORT        asks the server on 127.0.0.1:PORT to drain (POST /drain)\n"
    "\n"
    "  --reason R                     written to the audit with the change (any command)\n"
    "  --blocked-names FILE           rename refuses a new name containing a word of FILE\n"
    "The operator in the audit is $SUDO_USER, else $USER.\n";

struct Args {
  std::string db;
  std::vector<std::string> words;  // the command and its operands
  std::map<std::string, std::string> options;
};

bool is_postgres(const std::string& db) {
  return db.starts_with("postgresql://") || db.starts_with("postgres://");
}

const char* const kOptions[] = {"--reason", "--within", "--blocked-names", "--rename-to",
                                "--admin-port"};

std::optional<Args> parse(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--")) {
      if (i + 1 >= argc) return std::nullopt;
      if (arg != "--db" &&
          std::find(std::begin(kOptions), std::end(kOptions), arg) == std::end(kOptions)) {
        return std::nullopt;
      }
      if (arg == "--db") {
        a.db = argv[++i];
      } else {
        a.options[arg] = argv[++i];
      }
    } else {
      a.words.push_back(arg);
    }
  }
  return a;
}

std::string option(const Args& a, const std::string& name) {
  const auto it = a.options.find(name);
  return it == a.options.end() ? "" : it->second;
}

// Names and reasons come from a store or a command line: never raw to the terminal.
std::string shown(std::string_view text) {
  return escape_for_log(text);
}

std::string utc(int64_t ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
  return text;
}

std::string operator_name() {
  for (const char* var : {"SUDO_USER", "USER"}) {
    if (const char* v = std::getenv(var); v && *v) return v;
  }
  return "unknown";
}

AuditEntry audit_of(const Args& a, const std::string& command, const std::string& nickname,
                    const std::string& detail = "") {
  return AuditEntry{wall_clock_ms(), operator_name(), command,
                    nickname,        detail,          option(a, "--reason")};
}

std::unique_ptr<AccountStore> open_existing(const std::string& db) {
  // Opening a store makes one where there was none: a mistyped path must not look empty.
  if (!is_postgres(db) && !fs::exists(db)) throw StoreError(db + ": no such store");
  return open_store(db);
}

int print_accounts(AccountStore& store, std::string_view containing) {
  const int64_t now = wall_clock_ms();
  std::cout << "nickname\twins\tstanding\thall of fame\n";
  for (const AccountRow& row : store.accounts(containing)) {
    const Standing& s = row.standing;
    std::string standing;
    const auto add = [&](const std::string& part) {
      standing += (standing.empty() ? "" : ", ") + part;
    };
    if (s.renamed_to) add("reserved: renamed to " + shown(*s.renamed_to));
    if (s.banned) add("banned");
    if (s.hidden) add("hidden");
    if (s.handback_until && *s.handback_until >= now) {
      add("handed back until " + utc(*s.handback_until));
    }
    const bool listed = row.account.wins > 0 && !s.renamed_to && !s.banned && !s.hidden;
    std::cout << shown(row.account.nickname) << '\t' << row.account.wins << '\t'
              << (standing.empty() ? "-" : standing) << '\t' << (listed ? "listed" : "not listed")
              << '\n';
  }
  return 0;
}

// `name`: the account the change was for; `taken`: the name a rename found taken.
int report(ModerationResult r, const std::string& name, const std::string& done,
           const std::string& taken = "") {
  switch (r) {
    case ModerationResult::done:
      std::cout << done << '\n';
      return 0;
    case ModerationResult::no_such_name:
      std::cerr << "chidon-admin: no account " << shown(name) << '\n';
      return 1;
    case ModerationResult::name_taken:
      std::cerr << "chidon-admin: " << shown(taken) << " is taken\n";
      return 1;
  }
  return 1;
}

// Why `name` cannot be a new name for an account; empty when it can.
std::string unfit_new_name(const std::string& name, const BlockedWords& blocked) {
  if (!is_registrable_nickname(name)) {
    return shown(name) +
           " is not a nickname (1 to 11 lower-case English letters and digits, "
           "not of the guest form)";
  }
  if (const auto word = blocked.found_in(name)) return shown(name) + " contains a blocked word";
  return "";
}

BlockedWords blocked_of(const Args& a) {
  const std::string file = option(a, "--blocked-names");
  return file.empty() ? BlockedWords{} : BlockedWords::read_file(file);
}

int rename(const Args& a, AccountStore& store) {
  const std::string& from = a.words[1];
  const std::string& to = a.words[2];
  if (const std::string why = unfit_new_name(to, blocked_of(a)); !why.empty()) {
    std::cerr << "chidon-admin: " << why << '\n';
    return 1;
  }
  return report(store.rename(from, to, audit_of(a, "rename", from, "to " + to)), from,
                "renamed " + shown(from) + " to " + shown(to) + "; " + shown(from) + " stays taken",
                to);
}

std::optional<long> hours_of(const std::string& text) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > kHoursAtMost) {
    return std::nullopt;
  }
  return value;
}

int hand_back(const Args& a, AccountStore& store) {
  const std::string& name = a.words[1];
  // /nickname/ never takes a guest's name, so a hand-back of one could never be taken up.
  if (is_guest_name(name)) {
    std::cerr << "chidon-admin: " << shown(name)
              << " is a guest's name, which only its device's token plays; it cannot be handed "
                 "back\n";
    return 1;
  }
  const std::optional<long> hours = hours_of(option(a, "--within"));
  if (!hours) {
    std::cerr << "chidon-admin: hand-back needs --within HOURS (1 to " << kHoursAtMost << ")\n";
    return kUsageError;
  }
  const int64_t until = wall_clock_ms() + *hours * 3'600'000;
  const AuditEntry audit =
      audit_of(a, "hand-back", name, "within " + std::to_string(*hours) + " h");
  return report(store.hand_back(name, until, audit), name,
                "handed back " + shown(name) +
                    ": its old token no longer works; the next "
                    "/nickname/" +
                    shown(name) + " until " + utc(until) + " takes it with its wins");
}

// The accounts whose names hold a blocked word; renamed to PREFIX and a number with
// --rename-to, each with an audit row of its own.
int apply_blocked(const Args& a, AccountStore& store) {
  const BlockedWords blocked = BlockedWords::read_file(a.words[2]);
  const std::string prefix = option(a, "--rename-to");
  if (!prefix.empty() && !unfit_new_name(prefix + "1", blocked).empty()) {
    std::cerr << "chidon-admin: --rename-to " << shown(prefix)
              << " does not make a nickname free of blocked words\n";
    return kUsageError;
  }
  int next = 1;
  int found = 0;
  for (const AccountRow& row : store.accounts("")) {
    if (row.standing.renamed_to) continue;  // already out of use
    const auto word = blocked.found_in(row.account.nickname);
    if (!word) continue;
    ++found;
    const std::string& name = row.account.nickname;
    std::cout << shown(name) << '\t' << row.account.wins << "\tcontains " << shown(*word);
    if (prefix.empty()) {
      std::cout << '\n';
      continue;
    }
    for (;; ++next) {
      const std::string to = prefix + std::to_string(next);
      if (!is_registrable_nickname(to)) {
        std::cout << "\n";
        std::cerr << "chidon-admin: no free name left under " << shown(prefix) << '\n';
        return 1;
      }
      const ModerationResult r = store.rename(
          name, to, audit_of(a, "blocked apply", name, "to " + to + " (" + *word + ")"));
      if (r == ModerationResult::name_taken) continue;
      if (r == ModerationResult::done) std::cout << "\trenamed to " << to;
      ++next;
      break;
    }
    std::cout << '\n';
  }
  std::cout << found << " name(s) with a blocked word\n";
  return 0;
}

int print_audit(AccountStore& store) {
  std::cout << "time\toperator\tcommand\tnickname\tdetail\treason\n";
  for (const AuditEntry& e : store.audit_rows()) {
    std::cout << utc(e.at) << '\t' << shown(e.operator_name) << '\t' << shown(e.command) << '\t'
              << shown(e.nickname) << '\t' << shown(e.detail) << '\t' << shown(e.reason) << '\n';
  }
  return 0;
}

// ---- Backups: SQLite's online backup API, which copies one consistent moment of the store
// while a server goes on writing to it.

struct Db {
  sqlite3* db = nullptr;
  ~Db() { sqlite3_close(db); }
};

void open_db(Db& d, const std::string& path, int flags) {
  if (sqlite3_open_v2(path.c_str(), &d.db, flags, nullptr) != SQLITE_OK) {
    throw StoreError(path + ": " + (d.db ? sqlite3_errmsg(d.db) : "out of memory"));
  }
  sqlite3_busy_timeout(d.db, 5000);
}

void copy_db(sqlite3* from, sqlite3* to, const std::string& what) {
  sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
  if (!b) throw StoreError(what + ": " + sqlite3_errmsg(to));
  // All pages in one step: one read transaction, so one moment of the store.
  const int rc = sqlite3_backup_step(b, -1);
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) throw StoreError(what + ": " + sqlite3_errstr(rc));
}

int refuse_postgres(const char* command) {
  std::cerr << "chidon-admin: " << command
            << " is for a SQLite store; for PostgreSQL use pg_dump and pg_restore "
               "(see chidon-server's README)\n";
  return kUsageError;
}

int backup(const Args& a) {
  if (is_postgres(a.db)) return refuse_postgres("backup");
  const std::string& file = a.words[1];
  if (!fs::exists(a.db)) throw StoreError(a.db + ": no such store");
  // Made here, for the service's user alone like the store itself, and never over a file.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::cerr << "chidon-admin: " << file << ": "
              << (errno == EEXIST ? "exists; give a new file" : std::strerror(errno)) << '\n';
    return 1;
  }
  ::close(fd);
  Db live, copy;
  open_db(live, a.db, SQLITE_OPEN_READONLY);
  open_db(copy, file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  copy_db(live.db, copy.db, file);
  std::cout << "backed up " << a.db << " to " << file << '\n';
  return 0;
}

// A backup must be a store: a wrong file must not replace the accounts.
void check_backup(const std::string& file) {
  Db d;
  open_db(d, file, SQLITE_OPEN_READONLY);
  sqlite3_stmt* s = nullptr;
  const char* sql =
      "SELECT (SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'accounts'), "
      "(SELECT integrity_check FROM pragma_integrity_check LIMIT 1)";
  bool ok = false;
  if (sqlite3_prepare_v2(d.db, sql, -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW) {
    const auto* check = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
    ok = sqlite3_column_int(s, 0) == 1 && check && std::string(check) == "ok";
  }
  sqlite3_finalize(s);
  if (!ok) throw StoreError(file + " is not an intact chidon-server store");
}

int restore(const Args& a) {
  if (is_postgres(a.db)) return refuse_postgres("restore");
  const std::string& file = a.words[1];
  if (!fs::exists(file)) throw StoreError(file + ": no such file");
  check_backup(file);
  {
    // Every process with the store open holds this lock shared; none may while it is replaced.
    const std::string lock = store_lock_path(a.db);
    const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0) throw StoreError(lock + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      std::cerr << "chidon-admin: a server has " << a.db
                << " open; stop it first (systemctl stop chidon-server), restore, then start it\n";
      return 1;
    }
    try {
      Db from, to;
      open_db(from, file, SQLITE_OPEN_READONLY);
      open_db(to, a.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
      copy_db(from.db, to.db, a.db);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
  }
  // Opening it brings an older backup's schema up to date; the restore is a change like others.
  open_store(a.db)->write_audit(audit_of(a, "restore", "", "from " + file));
  std::cout << "restored " << a.db << " from " << file << '\n';
  return 0;
}

// ---- Drain: the server's admin port, on loopback only.

int drain(const Args& a) {
  long port = 0;
  const std::string text = option(a, "--admin-port");
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || port < 1 ||
      port > 65535) {
    std::cerr << "chidon-admin: drain needs --admin-port PORT\n";
    return kUsageError;
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    std::cerr << "chidon-admin: no server on 127.0.0.1:" << port << ": " << std::strerror(errno)
              << '\n';
    if (fd >= 0) ::close(fd);
    return 1;
  }
  // A port that takes the connection but never answers (a server stopping, say) is left after a
  // while, as "no answer", instead of holding the operator's shell.
  const timeval patience{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  const std::string request =
      "POST /drain HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  std::string answer;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
      static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
  }
  ::close(fd);
  const std::string status = answer.substr(0, answer.find("\r\n"));
  std::cout << shown(status.empty() ? "no answer" : status) << '\n';
  return status.starts_with("HTTP/1.1 2") || status.starts_with("HTTP/1.0 2") ? 0 : 1;
}

struct Command {
  const char* name;
  size_t operands;
  bool needs_reason;
};

const Command kCommands[] = {
    {"list", 0, false},    {"search", 1, false}, {"rename", 2, true},  {"hand-back", 1, true},
    {"hide", 1, false},    {"unhide", 1, false}, {"ban", 1, false},    {"unban", 1, false},
    {"blocked", 2, false}, {"audit", 0, false},  {"backup", 1, false}, {"restore", 1, false},
    {"drain", 0, false},
};

int run(const Args& a) {
  const std::string& command = a.words[0];
  if (command == "drain") return drain(a);
  if (command == "backup") return backup(a);
  if (command == "restore") return restore(a);
  std::unique_ptr<AccountStore> store = open_existing(a.db);
  if (command == "list") return print_accounts(*store, "");
  if (command == "search") return print_accounts(*store, a.words[1]);
  if (command == "audit") return print_audit(*store);
  if (command == "rename") return rename(a, *store);
  if (command == "hand-back") return hand_back(a, *store);
  if (command == "blocked") return apply_blocked(a, *store);
  const std::string& name = a.words[1];
  const bool on = command == "hide" || command == "ban";
  if (command == "hide" || command == "unhide") {
    return report(store->set_hidden(name, on, audit_of(a, command, name)), name,
                  shown(name) + (on ? " is out of the hall of fame (unhide puts it back)"
                                    : " may be in the hall of fame again"));
  }
  return report(store->set_banned(name, on, audit_of(a, command, name)), name,
                shown(name) + (on ? " is banned" : " is no longer banned"));
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Args> args = parse(argc, argv);
  const auto usage_error = [](const std::string& why) {
    std::cerr << "chidon-admin: " << why << "\n" << kUsage;
    return kUsageError;
  };
  if (!args) return usage_error("an unknown option, or one without its value");
  if (args->words.empty()) return usage_error("no command");
  if (args->words[0] == "help") {
    std::cout << kUsage;
    return 0;
  }
  const Command* command = nullptr;
  for (const Command& c : kCommands) {
    if (args->words[0] == c.name) command = &c;
  }
  if (!command) return usage_error("unknown command " + shown(args->words[0]));
  if (args->words.size() != command->operands + 1) {
    return usage_error(std::string("wrong operands for ") + command->name);
  }
  if (command->name == std::string("blocked") && args->words[1] != "apply") {
    return usage_error("blocked apply FILE");
  }
  if (command->needs_reason && option(*args, "--reason").empty()) {
    return usage_error(std::string(command->name) + " needs --reason R");
  }
  if (args->db.empty() && args->words[0] != "drain") return usage_error("--db PATH-OR-URL");
  try {
    return run(*args);
  } catch (const std::exception& e) {
    std::cerr << "chidon-admin: " << e.what() << '\n';
    return 1;
  }
}
