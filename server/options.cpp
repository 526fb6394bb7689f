// Parses --name VALUE and --name=VALUE alike; a wrong value names the option.
#include "server/options.h"

#include <charconv>
#include <map>

#include "net/protocol/host_list.h"

namespace chidon::server {
namespace {

std::optional<unsigned long> number(const std::string& text, unsigned long max) {
  unsigned long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

}  // namespace

std::string usage(const std::string& program) {
  return "Usage: " + program +
         " [options]\n"
         "Serves the Chidon Account service (HTTP) and Match server (WebSocket).\n"
         "\n"
         "  --bind ADDR         address to listen on (default 127.0.0.1)\n"
         "  --http-port N       Account service port (default 8080; 0 picks a free port)\n"
         "  --ws-port M         Match server port (default 8081; 0 picks a free port)\n"
         "  --db PATH-OR-URL    SQLite file (default chidon-accounts.db, created on first use)\n"
         "                      or a postgresql:// connection string\n"
         "  --questions PATH    the game's sqlite.db, from which matches draw their questions\n"
#ifdef CHIDON_DEFAULT_QUESTIONS
         "                      (default " CHIDON_DEFAULT_QUESTIONS
         ")\n"
#endif
         "  --servers H1,H2,... random-match hosts that /getservers lists (default: --bind)\n"
         "  --threads N         match event loops (default: one per core)\n"
         "  --account-threads N event loops of the HTTP Account service (default: as many\n"
         "                      as --threads)\n"
         "  --account-nice N    niceness (0-19) that the Account service's loops and the\n"
         "                      store's threads add, so that account work gives way to\n"
         "                      matches (default 10; 0: the matches' priority)\n"
         "  --ping-after S      seconds without traffic before a ping (default 10)\n"
         "  --tls-cert FILE     PEM certificate chain; with --tls-key, both ports speak TLS\n"
         "  --tls-key FILE      PEM private key of that certificate\n"
         "  --web DIR           also serve the files of DIR (the game's browser build) on the\n"
         "                      HTTP port, for paths that are not the Account service's\n"
         "  --nickname-checks-per-minute N\n"
         "                      /nickname/ requests per client address (default 200)\n"
         "  --connections-per-address N\n"
         "                      open connections per client address (default 64)\n"
         "  --messages-per-second N\n"
         "                      WebSocket messages per connection (default 50)\n"
         "                      (0 turns any of the three limits off)\n"
         "  --simulated-match-seconds S\n"
         "                      least time of a match against the simulated opponent: a\n"
         "                      win report adds one win per S seconds since the last\n"
         "                      (default 12; 0: no bound, for test suites)\n"
         "  --blocked-names FILE\n"
         "                      words (one a line) that /nickname/ refuses in a name\n"
         "                      (default: none)\n"
         "  --admin-port N      serve /healthz, /metrics and POST /drain on port N (default:\n"
         "                      none; 0 picks a free port)\n"
         "  --admin-address A   address of the admin port (default 127.0.0.1)\n"
         "  --drain-seconds S   on SIGTERM or POST /drain, take no new players and let running\n"
         "                      matches finish for up to S seconds before stopping (default\n"
         "                      400); SIGINT stops at once\n"
         "  --log-format F      text (default) or json: one JSON object a line\n"
         "  --quiet             no log lines\n"
         "  --help              this text\n";
}

CommandLine parse_command_line(int argc, const char* const* argv) {
  const std::string program = argc > 0 ? argv[0] : "chidon-server";
  Options o;
  o.limits = kDefaultLimits;
  auto fail = [&](const std::string& message) {
    return CommandLine{std::nullopt, program + ": " + message + "\n" + usage(program), 2};
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return CommandLine{std::nullopt, usage(program), 0};
    if (arg == "--quiet") {
      o.quiet = true;
      continue;
    }
    std::string value;
    if (const size_t eq = arg.find('='); eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      return fail("missing value for " + arg);
    }
    if (arg == "--bind") {
      o.bind = value;
    } else if (arg == "--http-port" || arg == "--ws-port") {
      const auto port = number(value, 65535);
      if (!port) return fail("bad port for " + arg + ": " + value);
      (arg == "--http-port" ? o.http_port : o.ws_port) = static_cast<uint16_t>(*port);
    } else if (arg == "--db") {
      o.db = value;
    } else if (arg == "--questions") {
      o.questions = value;
    } else if (arg == "--servers") {
      o.servers = protocol::split_host_list(value);
    } else if (arg == "--threads") {
      const auto threads = number(value, 1024);
      if (!threads) return fail("bad count for --threads: " + value);
      o.threads = static_cast<unsigned>(*threads);
    } else if (arg == "--account-threads") {
      const auto threads = number(value, 1024);
      if (!threads) return fail("bad count for --account-threads: " + value);
      o.account_threads = static_cast<unsigned>(*threads);
    } else if (arg == "--account-nice") {
      const auto nice = number(value, 19);
      if (!nice) return fail("bad niceness for --account-nice (0-19): " + value);
      o.account_nice = static_cast<int>(*nice);
    } else if (arg == "--ping-after") {
      const auto seconds = number(value, 3600);
      if (!seconds || *seconds == 0) return fail("bad seconds for --ping-after: " + value);
      o.idle_ping = std::chrono::seconds(*seconds);
    } else if (arg == "--tls-cert" || arg == "--tls-key") {
      if (value.empty()) return fail(arg + " needs a file");
      (arg == "--tls-cert" ? o.tls_cert : o.tls_key) = value;
    } else if (arg == "--blocked-names") {
      o.blocked_names = value;  // empty: none, so that a service's setting can be left empty
    } else if (arg == "--web") {
      if (value.empty()) return fail("--web needs a folder");
      o.web_dir = value;
    } else if (arg == "--nickname-checks-per-minute" || arg == "--connections-per-address" ||
               arg == "--messages-per-second") {
      const auto limit = number(value, 1'000'000);
      if (!limit) return fail("bad limit for " + arg + ": " + value);
      unsigned& field = arg == "--nickname-checks-per-minute" ? o.limits.nickname_checks_per_minute
                        : arg == "--connections-per-address"  ? o.limits.connections_per_address
                                                              : o.limits.messages_per_second;
      field = static_cast<unsigned>(*limit);
    } else if (arg == "--admin-port") {
      if (value.empty()) {
        o.admin_port.reset();
        continue;
      }
      const auto port = number(value, 65535);
      if (!port) return fail("bad port for --admin-port: " + value);
      o.admin_port = static_cast<uint16_t>(*port);
    } else if (arg == "--admin-address") {
      if (value.empty()) return fail("--admin-address needs an address");
      o.admin_address = value;
    } else if (arg == "--drain-seconds") {
      const auto seconds = number(value, 24 * 3600);
      if (!seconds) return fail("bad seconds for --drain-seconds: " + value);
      o.drain_bound = std::chrono::seconds(*seconds);
    } else if (arg == "--log-format") {
      if (value != "text" && value != "json") return fail("--log-format is text or json");
      o.json_logs = value == "json";
    } else if (arg == "--simulated-match-seconds") {
      const auto seconds = number(value, 3600);
      if (!seconds) return fail("bad seconds for --simulated-match-seconds: " + value);
      o.reports.per_match = std::chrono::seconds(*seconds);
    } else {
      return fail("unknown option " + arg);
    }
  }
  if (o.tls_cert.empty() != o.tls_key.empty()) return fail("--tls-cert and --tls-key go together");
#ifdef CHIDON_DEFAULT_QUESTIONS
  if (o.questions.empty()) o.questions = CHIDON_DEFAULT_QUESTIONS;
#endif
  if (o.questions.empty()) return fail("--questions PATH is required");
  if (o.servers.empty()) o.servers.push_back(o.bind);
  return CommandLine{o, {}, 0};
}

}  // namespace chidon::server
