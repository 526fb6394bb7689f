// The server's pure rules: name and number forms, tokens, the command line, the draw, the log's
// escapes.
#include <gtest/gtest.h>

#include <set>

#include "server/draw.h"
#include "server/log.h"
#include "server/names.h"
#include "server/options.h"
#include "server/tokens.h"

namespace chidon::server {
namespace {

TEST(NamesTest, RegistrableNicknames) {
  const std::pair<const char*, bool> cases[] = {
      {"a", true},       {"dana7", true},         {"abcdefghijk", true}, {"0", true},
      {"", false},       {"abcdefghijkl", false}, {"Dana", false},       {"da na", false},
      {"dana_7", false}, {"דנה", false},          {"guest12", false},    {"guest1234512345", false},
      {"guest", true},   {"guestx1", true},       {"guest0", true},
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(is_registrable_nickname(name), ok) << name;
}

TEST(NamesTest, GuestNamesMayPlayThoughLongerThanEleven) {
  for (const char* name : {"guest11", "guest4242", "guest9999999999", "dana7"}) {
    EXPECT_TRUE(is_player_name(name)) << name;
  }
  for (const char* name : {"guest12345123456", "guest99999999999", "Guest11", ""}) {
    EXPECT_FALSE(is_player_name(name)) << name;
  }
}

TEST(NamesTest, AvatarsAndWins) {
  EXPECT_EQ(parse_avatar("1"), 1);
  EXPECT_EQ(parse_avatar("144"), 144);
  for (const char* bad : {"0", "145", "048", "", "4a", "-1", "1000"}) {
    EXPECT_EQ(parse_avatar(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(parse_wins("0"), 0);
  EXPECT_EQ(parse_wins("999999999999999999"), 999999999999999999);
  for (const char* bad : {"", "-1", "1.0", "1e3", "1000000000000000000"}) {
    EXPECT_EQ(parse_wins(bad), std::nullopt) << bad;
  }
}

TEST(TokensTest, FreshTokensAreHexAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string token = new_token();
    EXPECT_EQ(token.size(), 32u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(token);
  }
  EXPECT_EQ(seen.size(), 100u);
}

TEST(TokensTest, OnlyTheHashIsComparedAndOnlyWhole) {
  EXPECT_EQ(token_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string hash = token_hash("0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(token_matches("0123456789abcdef0123456789abcdef", hash));
  EXPECT_FALSE(token_matches("0123456789abcdef0123456789abcdee", hash));
  EXPECT_FALSE(token_matches("", hash));
  EXPECT_FALSE(token_matches("0123456789abcdef0123456789abcdef", hash.substr(1)));
}

TEST(OptionsTest, ReadsEveryOption) {
  const char* argv[] = {"chidon-server",
                        "--bind",
                        "0.0.0.0",
                        "--http-port=80",
                        "--ws-port",
                        "81",
                        "--db",
                        "postgresql://db/chidon",
                        "--questions",
                        "q.db",
                        "--servers",
                        "a.example,b.example",
                        "--threads",
                        "3",
                        "--account-threads",
                        "2",
                        "--account-nice",
                        "19",
                        "--quiet"};
  const CommandLine line = parse_command_line(std::size(argv), argv);
  ASSERT_TRUE(line.options) << line.message;
  const Options& o = *line.options;
  EXPECT_EQ(o.bind, "0.0.0.0");
  EXPECT_EQ(o.http_port, 80);
  EXPECT_EQ(o.ws_port, 81);
  EXPECT_EQ(o.db, "postgresql://db/chidon");
  EXPECT_EQ(o.questions, "q.db");
  EXPECT_EQ(o.servers, (std::vector<std::string>{"a.example", "b.example"}));
  EXPECT_EQ(o.threads, 3u);
  EXPECT_EQ(o.account_threads, 2u);
  EXPECT_EQ(o.account_nice, 19);
  EXPECT_TRUE(o.quiet);
}

TEST(OptionsTest, ServersDefaultToTheBindAddress) {
  const char* argv[] = {"chidon-server", "--bind", "10.0.0.5", "--questions", "q.db"};
  const CommandLine line = parse_command_line(std::size(argv), argv);
  ASSERT_TRUE(line.options);
  EXPECT_EQ(line.options->servers, (std::vector<std::string>{"10.0.0.5"}));
}

TEST(OptionsTest, HelpAndMistakes) {
  const char* help[] = {"chidon-server", "--help"};
  const CommandLine h = parse_command_line(2, help);
  EXPECT_FALSE(h.options);
  EXPECT_EQ(h.exit_code, 0);
  EXPECT_NE(h.message.find("--ws-port"), std::string::npos);

  const std::vector<std::vector<const char*>> wrong = {
      {"chidon-server", "--http-port", "70000"}, {"chidon-server", "--ws-port", "x"},
      {"chidon-server", "--frobnicate", "1"},    {"chidon-server", "--db"},
      {"chidon-server", "--threads", "-1"},      {"chidon-server", "--account-nice", "20"},
      {"chidon-server", "--account-nice", "-5"},
  };
  for (const auto& args : wrong) {
    const CommandLine line = parse_command_line(static_cast<int>(args.size()), args.data());
    EXPECT_FALSE(line.options) << args[1];
    EXPECT_EQ(line.exit_code, 2) << args[1];
  }
}

TEST(OptionsTest, TlsAndLimits) {
  const char* plain[] = {"chidon-server", "--questions", "q.db"};
  const CommandLine defaults = parse_command_line(std::size(plain), plain);
  ASSERT_TRUE(defaults.options);
  EXPECT_TRUE(defaults.options->tls_cert.empty());
  EXPECT_EQ(defaults.options->limits.nickname_checks_per_minute,
            kDefaultLimits.nickname_checks_per_minute);
  EXPECT_EQ(defaults.options->limits.connections_per_address,
            kDefaultLimits.connections_per_address);
  EXPECT_EQ(defaults.options->limits.messages_per_second, kDefaultLimits.messages_per_second);

  const char* set[] = {"chidon-server",
                       "--questions",
                       "q.db",
                       "--tls-cert",
                       "c.pem",
                       "--tls-key=k.pem",
                       "--nickname-checks-per-minute",
                       "5",
                       "--connections-per-address=0",
                       "--messages-per-second",
                       "1000"};
  const CommandLine line = parse_command_line(std::size(set), set);
  ASSERT_TRUE(line.options) << line.message;
  EXPECT_EQ(line.options->tls_cert, "c.pem");
  EXPECT_EQ(line.options->tls_key, "k.pem");
  EXPECT_EQ(line.options->limits.nickname_checks_per_minute, 5u);
  EXPECT_EQ(line.options->limits.connections_per_address, 0u);
  EXPECT_EQ(line.options->limits.messages_per_second, 1000u);

  const std::vector<std::vector<const char*>> wrong = {
      {"chidon-server", "--tls-cert", "c.pem"},
      {"chidon-server", "--tls-key", "k.pem"},
      {"chidon-server", "--tls-cert=", "--tls-key", "k.pem"},
      {"chidon-server", "--messages-per-second", "-1"},
      {"chidon-server", "--connections-per-address", "many"},
  };
  for (const auto& args : wrong) {
    const CommandLine bad = parse_command_line(static_cast<int>(args.size()), args.data());
    EXPECT_FALSE(bad.options) << args[1];
    EXPECT_EQ(bad.exit_code, 2) << args[1];
  }
}

TEST(DrawTest, FiveThreeTwoDistinctInLevelOrder) {
  bank::LevelLists levels;
  for (int64_t id = 1; id <= 8; ++id) levels.a1.push_back(id);
  for (int64_t id = 101; id <= 103; ++id) levels.a2.push_back(id);
  for (int64_t id = 201; id <= 204; ++id) levels.a3.push_back(id);
  std::mt19937_64 rng(7);
  std::set<int64_t> first_seen;
  for (int round = 0; round < 200; ++round) {
    const std::vector<int64_t> ids = draw_match_questions(levels, rng);
    ASSERT_EQ(ids.size(), 10u);
    EXPECT_EQ(std::set<int64_t>(ids.begin(), ids.end()).size(), 10u);
    for (int i = 0; i < 10; ++i) {
      const int64_t lo = i < 5 ? 1 : i < 8 ? 101 : 201;
      EXPECT_GE(ids[i], lo);
      EXPECT_LT(ids[i], lo + 100);
    }
    first_seen.insert(ids[0]);
  }
  // Every level-1 question can come first, not only the first rows.
  EXPECT_EQ(first_seen.size(), 8u);
}

TEST(LogTest, BytesOutsidePrintableAsciiAreWrittenEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"GET /gettop 200", "GET /gettop 200"},
      {"a\nb\rc\x1b[2J", "a\\x0ab\\x0dc\\x1b[2J"},
      {"/random/\xe2\x80\xae"
       "abc/1",
       "/random/\\xe2\\x80\\xaeabc/1"},  // right-to-left override
      {std::string("nul\0", 4), "nul\\x00"},
      {"back\\x41", "back\\\\x41"},  // a literal backslash cannot pass for an escape
      {"del\x7f", "del\\x7f"},
  };
  for (const auto& [raw, logged] : cases) EXPECT_EQ(escape_for_log(raw), logged) << logged;
}

}  // namespace
}  // namespace chidon::server
