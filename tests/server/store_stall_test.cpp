// A store that is slow to answer holds back only the requests that wait for it: the matches
// running on the same loop go on meanwhile, and a stop answers or finishes what is pending.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "held_store.h"
#include "net/protocol/messages.h"
#include "server/lobby.h"
#include "server/server.h"
#include "support.h"

namespace chidon::server::testing {
namespace {

namespace p = protocol;

class StoreStallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options o = test_options(dir_.path());
    // One loop: a store call made on it would hold up every connection.
    o.threads = 1;
    o.reports.per_match = std::chrono::milliseconds(0);  // every report raises
    o.wrap_store = [this](std::unique_ptr<AccountStore> real) {
      auto held = std::make_unique<HeldStore>(std::move(real));
      store_ = held.get();
      return std::unique_ptr<AccountStore>(std::move(held));
    };
    server_ = std::make_unique<Server>(o);
    server_->start();
    players_.emplace(server_->http_port());
  }

  // A report for `name` started on a thread of its own; it waits in the store once held.
  std::future<HttpReply> report(const std::string& name, const std::string& wins) {
    const std::string auth = players_->authorization("/random/" + name + "/1");
    return std::async(std::launch::async, [port = server_->http_port(), name, wins, auth] {
      return http_get(port, "/update/" + name + "/" + wins, auth);
    });
  }

  TempDir dir_;
  HeldStore* store_ = nullptr;
  std::unique_ptr<Server> server_;
  std::optional<Players> players_;
};

TEST_F(StoreStallTest, AMatchGoesOnWhileAReportWaitsForTheStore) {
  auto alice = players_->connect(server_->ws_port(), "/random/alice/5");
  ASSERT_TRUE(wait_until([&] { return server_->lobby().stats().waiting == 1; }));
  auto bob = players_->connect(server_->ws_port(), "/random/bob/7");
  alice->expect("game_start");
  bob->expect("game_start");

  players_->authorization("/random/dana/1");  // registered before the store is held
  store_->hold("dana");
  std::future<HttpReply> held = report("dana", "3");
  ASSERT_TRUE(store_->wait_held(std::chrono::seconds(5)));

  // The whole exchange of a question, while the report is still in the store.
  alice->send(p::game_update_message(1000));
  alice->expect("game_update");
  bob->expect("game_update");
  bob->send(p::game_check_message());
  bob->expect("game_update");
  EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  store_->release();
  const HttpReply r = held.get();
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, "3");
}

TEST_F(StoreStallTest, AStopFinishesTheWritesPendingInTheStoreAndEnds) {
  players_->authorization("/random/dana/1");
  store_->hold("dana");
  std::future<HttpReply> pending = report("dana", "2");
  ASSERT_TRUE(store_->wait_held(std::chrono::seconds(5)));
  // The stop waits for the held call; letting it go lets the stop end.
  std::thread stopper([&] { server_->stop(); });
  store_->release();
  stopper.join();
  pending.wait();
  // Its answer may be cut off with the connection, but the write it was making is kept.
  EXPECT_EQ(store_->find("dana")->wins, 2);
}

}  // namespace
}  // namespace chidon::server::testing
