// Win reports sent all at one moment to chidon-server, on SQLite and on PostgreSQL: every
// report is counted once, none is lost to a lock and none is counted twice.
#include <gtest/gtest.h>

#include <set>

#include "server/pg_cluster.h"
#include "tests/reliability/processes.h"

namespace chidon::reliability {
namespace {

enum class Store { sqlite, postgres };

const server::PgCluster& postgres() {
  static const server::PgCluster cluster;
  return cluster;
}

class WinReports : public ::testing::TestWithParam<Store> {
 protected:
  void SetUp() override {
    std::vector<std::string> args = without_client_limits();
    // Reports here come back to back; how fast wins may come is the server's own suite's.
    args.insert(args.end(), {"--simulated-match-seconds", "0"});
    if (GetParam() == Store::postgres) {
      if (postgres().url().empty()) GTEST_SKIP() << postgres().why_not();
      postgres().reset();
      args.insert(args.end(), {"--db", postgres().url()});
    }
    server_ = std::make_unique<test::Server>(args);
  }

  int port() const { return server_->http_port(); }

  std::unique_ptr<test::Server> server_;
};

TEST_P(WinReports, TwoHundredAccountsReportingAtOnceAreEachCountedOnce) {
  constexpr int kPlayers = 200;
  std::vector<std::string> names, tokens;
  for (int i = 0; i < kPlayers; ++i) {
    names.push_back("w" + std::to_string(i));
    tokens.push_back(register_name(port(), names.back()));
    ASSERT_FALSE(tokens.back().empty()) << names.back();
  }
  for (int total = 1; total <= 2; ++total) {
    std::vector<std::string> requests;
    for (int i = 0; i < kPlayers; ++i)
      requests.push_back(
          get_request("/update/" + names[i] + "/" + std::to_string(total), tokens[i]));
    const std::vector<HttpAnswer> answers = http_at_once(port(), requests);
    for (int i = 0; i < kPlayers; ++i) {
      EXPECT_EQ(answers[i].status, 200) << names[i] << " reporting " << total;
      EXPECT_EQ(answers[i].body, std::to_string(total)) << names[i];
    }
  }
  // What the store holds, read back one by one: a report at or below the total changes nothing
  // and answers the total.
  for (int i = 0; i < kPlayers; ++i)
    EXPECT_EQ(http_get(port(), "/update/" + names[i] + "/0", tokens[i]).body, "2") << names[i];
  const auto top = nlohmann::json::parse(http_get(port(), "/gettop").body)["users"];
  ASSERT_EQ(top.size(), 100u);
  for (const auto& entry : top) EXPECT_EQ(entry["wins"], 2);
}

// One account flooded by its own reports at once, of every total from 1 to 200 (as when lost
// reports come back together): each that is answered 200 left the total at its own value or
// above, and the one of 200 is not undone by a slower write of a lower one.
TEST_P(WinReports, TwoHundredReportsForOneAccountAtOnceAreNeitherLostNorUndone) {
  const std::string token = register_name(port(), "solo");
  ASSERT_FALSE(token.empty());
  std::vector<std::string> requests;
  for (int total = 1; total <= 200; ++total)
    requests.push_back(get_request("/update/solo/" + std::to_string(total), token));
  const std::vector<HttpAnswer> answers = http_at_once(port(), requests);
  int refused = 0;
  for (size_t i = 0; i < answers.size(); ++i) {
    if (answers[i].status != 200) {
      ++refused;
      continue;
    }
    const int answered = std::stoi(answers[i].body);
    EXPECT_GE(answered, static_cast<int>(i) + 1) << "the report of " << i + 1 << " was lost";
    EXPECT_LE(answered, 200);
  }
  EXPECT_EQ(http_get(port(), "/update/solo/0", token).body, "200") << "a raise was undone";
  std::printf("%s: 200 reports at once for one account: %d were refused (503)\n",
              GetParam() == Store::sqlite ? "SQLite" : "PostgreSQL", refused);
  // A refused report waits for the next one, a lost win until then.
  EXPECT_EQ(refused, 0) << "reports racing for one account were refused";
}

INSTANTIATE_TEST_SUITE_P(Stores, WinReports, ::testing::Values(Store::sqlite, Store::postgres),
                         [](const auto& info) {
                           return info.param == Store::sqlite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
}  // namespace chidon::reliability
