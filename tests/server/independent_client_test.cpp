// Clients that nobody here wrote: python3-websockets plays a random match, curl registers
// a name and reports a win with its token.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "server/server.h"
#include "support.h"

namespace chidon::server::testing {
namespace {

// Runs a command and returns its standard output and exit status.
std::pair<std::string, int> run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {"", -1};
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  return {out, ::pclose(pipe)};
}

class IndependentClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options o = test_options(dir_.path());
    // curl reports a win the moment the name is registered; how fast wins may come is
    // AccountsTest's subject.
    o.reports.per_match = std::chrono::milliseconds(0);
    server_ = std::make_unique<Server>(o);
    server_->start();
  }
  TempDir dir_;
  std::unique_ptr<Server> server_;
};

TEST_F(IndependentClientTest, PythonWebsocketsPlaysAWholeRandomMatch) {
  if (run("/usr/bin/python3 -c 'import websockets' 2>/dev/null").second != 0) {
    GTEST_SKIP() << "python3-websockets is not installed (Debian package python3-websockets)";
  }
  const std::string script = std::string(CHIDON_SERVER_TEST_DIR) + "/random_match.py";
  const auto [out, status] = run("timeout 90 /usr/bin/python3 " + script + " " +
                                 std::to_string(server_->ws_port()) + " 2>&1");
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("match played"), std::string::npos) << out;
}

TEST_F(IndependentClientTest, CurlRegistersANameAndReportsAWin) {
  if (run("command -v curl >/dev/null").second != 0) GTEST_SKIP() << "curl is not installed";
  const std::string base = "http://127.0.0.1:" + std::to_string(server_->http_port());
  const auto [registered, status] = run("curl -s -m 10 -D - " + base + "/nickname/curly");
  ASSERT_EQ(status, 0);
  EXPECT_NE(registered.find("\r\n\r\nTrue"), std::string::npos) << registered;
  const size_t at = registered.find("X-Chidon-Token: ");
  ASSERT_NE(at, std::string::npos) << registered;
  const std::string token = registered.substr(at + 16, 32);

  EXPECT_EQ(run("curl -s -m 10 -o /dev/null -w '%{http_code}' " + base + "/update/curly/1").first,
            "403");
  EXPECT_EQ(run("curl -s -m 10 -o /dev/null -w '%{http_code}' -H 'Authorization: Bearer " + token +
                "' " + base + "/update/curly/1")
                .first,
            "200");
  EXPECT_EQ(run("curl -s -m 10 " + base + "/gettop").first,
            R"({"users":[{"nickname":"curly","wins":1}]})");
}

}  // namespace
}  // namespace chidon::server::testing
