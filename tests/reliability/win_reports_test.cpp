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

// One account flooded by its own reports at once: each that is answered 200 raised the total
// by exactly one, so the answers are 1, 2, ... without a repeat and the total is their count.
TEST_P(WinReports, TwoHundredReportsForOneAccountAtOnceAreNeitherLostNorDoubled) {
  const std::string token = register_name(port(), "solo");
  ASSERT_FALSE(token.empty());
  const std::vector<HttpAnswer> answers =
      http_at_once(port(), std::vector<std::string>(200, get_request("/update/solo/200", token)));
  std::multiset<int> raised;
  int refused = 0;
  for (const HttpAnswer& a : answers) {
    if (a.status == 200) {
      raised.insert(std::stoi(a.body));
    } else {
      ++refused;
    }
  }
  const int total = std::stoi(http_get(port(), "/update/solo/0", token).body);
  EXPECT_EQ(total, static_cast<int>(raised.size())) << "a raise was lost or doubled";
  int expected = 1;
  for (int value : raised) EXPECT_EQ(value, expected++) << "two reports claim the same raise";
  std::printf("%s: 200 reports at once for one account: %zu raised it, %d were refused (503)\n",
              GetParam() == Store::sqlite ? "SQLite" : "PostgreSQL", raised.size(), refused);
  // A refused report is lost for good: each later one raises the total by one at most.
  EXPECT_EQ(refused, 0) << "reports racing for one account were refused";
}

INSTANTIATE_TEST_SUITE_P(Stores, WinReports, ::testing::Values(Store::sqlite, Store::postgres),
                         [](const auto& info) {
                           return info.param == Store::sqlite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
}  // namespace chidon::reliability
