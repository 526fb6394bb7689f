// chidon-server's WebSocket side frame by frame, after the groups of the Autobahn testsuite:
// a hand-written client in a random match sends each case and reads what the server answers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

#include "tests/reliability/conformance.h"
#include "tests/reliability/processes.h"
#include "tests/reliability/server_cases.h"
#include "tests/support/harness.h"

namespace chidon::reliability {
namespace {

using namespace server_side;

// The subject's connection and the reading rules shared by every case.
class Subject {
 public:
  explicit Subject(RawSocket socket) : s_(std::move(socket)) {}

  void send(const Frame& f, bool chopped) {
    // Each frame gets a new masking key, as the protocol asks of a client.
    const std::string bytes = encode(f, next_key());
    chopped ? s_.write_chopped(bytes) : s_.write(bytes);
  }

  // The next frame that is not a text the case is not waiting for; answers pings.
  std::string next(Received& r, bool want_text) {
    // A frame that maybe_update() read too early is handed out first, so the following step sees
    // it as if it had just arrived.
    if (held_) {
      r = *held_;
      held_.reset();
      return {};
    }
    for (;;) {
      const ReadResult got = s_.read_frame(r, 3s);
      if (got == ReadResult::timeout) return "nothing came within 3 s";
      if (got == ReadResult::eof) return "connection ended without a close frame";
      if (r.masked) return "the server masked a frame";
      if (r.rsv) return "the server set a reserved bit";
      // Pings are answered here and never reach a step, so a server that checks its connections
      // does not disturb a case.
      if (r.opcode == op::ping) {
        send(pong(r.payload), false);
        continue;
      }
      // The match sends texts of its own at any time; a step waiting for a pong or a close passes
      // over them.
      if (r.opcode == op::text && !want_text) continue;
      return {};
    }
  }

  std::string expect_updates(int n) {
    for (int got = 0; got < n;) {
      Received r;
      if (std::string e = next(r, true); !e.empty())
        return "waiting for game_update " + std::to_string(got + 1) + ": " + e;
      if (r.opcode != op::text)
        return "got opcode " + std::to_string(r.opcode) + " for game_update";
      // Parsing without exceptions turns bad JSON into a value that is not an object, so such a
      // text is passed over like any other message and does not count towards n.
      const auto msg = nlohmann::json::parse(r.payload, nullptr, false);
      if (msg.is_object() && msg.value("type", "") == "game_update") ++got;
    }
    return {};
  }

  // A game_update if one comes before the close; true when it did not.
  std::string maybe_update(bool& lost) {
    for (;;) {
      Received r;
      if (std::string e = next(r, true); !e.empty()) return "waiting for a reply or a close: " + e;
      if (r.opcode == op::text) {
        const auto msg = nlohmann::json::parse(r.payload, nullptr, false);
        if (msg.is_object() && msg.value("type", "") == "game_update") return {};
        continue;
      }
      // This frame is not a text, most likely the close. It is put back for the next step to
      // judge, and the lost reply is reported to the caller instead of failing the case.
      held_ = r;
      lost = true;
      return {};
    }
  }

  std::string expect_pongs(const std::string& payload, int n) {
    for (int i = 0; i < n; ++i) {
      Received r;
      if (std::string e = next(r, false); !e.empty()) return "waiting for a pong: " + e;
      if (r.opcode != op::pong) return "got opcode " + std::to_string(r.opcode) + " for a pong";
      if (r.payload != payload) return "pong payload differs from the ping's";
    }
    return {};
  }

  std::string expect_close(const std::vector<int>& codes) {
    Received r;
    if (std::string e = next(r, false); !e.empty()) return "waiting for a close: " + e;
    if (r.opcode != op::close) return "got opcode " + std::to_string(r.opcode) + " for a close";
    const int code = r.close_code().value_or(0);
    if (std::find(codes.begin(), codes.end(), code) == codes.end())
      return "closed with " + std::to_string(code);
    // The answer has to go out before the wait below, since the server may end the TCP connection
    // only after the closing handshake is complete. The code is returned as received.
    send(code ? close_frame(uint16_t(code)) : close_frame(std::string()), false);
    if (!s_.wait_eof(3s)) return "the TCP connection stayed open after the closing handshake";
    closed_ = true;
    return {};
  }

  bool closed() const { return closed_; }

 private:
  uint32_t next_key() {
    // Unsigned arithmetic wraps at 32 bits, so every subject goes through the same keys and a
    // failure can be repeated. The key moves on before it is returned: from 12345 the first one
    // sent is 87628868.
    key_ = key_ * 1664525u + 1013904223u;
    return key_;
  }
  RawSocket s_;
  // Holds at most one frame: filled by maybe_update() and emptied by the next call of next().
  std::optional<Received> held_;
  uint32_t key_ = 12345;
  bool closed_ = false;
};

class ServerConformance : public ::testing::TestWithParam<Case> {
 public:
  static void SetUpTestSuite() {
    // One server process serves all the cases of the suite. It must be up before the names, which
    // need its HTTP port, and is taken down after them.
    server_ = std::make_unique<test::Server>(without_client_limits());
    names_ = std::make_unique<Names>(server_->http_port());
  }
  static void TearDownTestSuite() {
    names_.reset();
    server_.reset();
  }

 protected:
  // Connects the subject and a partner, so that the subject's checks get answers.
  std::string run(const Case& c) {
    // Counts over the whole run, so each case has its own pair of names, s1 with p1, then s2 with
    // p2, on the shared server.
    static int serial = 0;
    const std::string n = std::to_string(++serial);
    RawSocket subject = RawSocket::connect(server_->ws_port());
    if (client_handshake(subject, "/random/s" + n + "/1", names_->headers("s" + n)) != 101)
      return "subject refused";
    // The partner is never read from; it only has to stay connected, which it does until run()
    // returns.
    RawSocket partner = RawSocket::connect(server_->ws_port());
    if (client_handshake(partner, "/random/p" + n + "/2", names_->headers("p" + n)) != 101)
      return "partner refused";
    Received start;
    // The partner's name is searched for with its quotes, so p1 is not found inside p12. A
    // different partner means that the subject was matched with someone else, and the case would
    // prove nothing.
    if (subject.read_frame(start, 3s) != ReadResult::frame || start.opcode != op::text ||
        start.payload.find("\"p" + n + "\"") == std::string::npos)
      return "no game_start with the partner";
    Subject s(std::move(subject));
    for (const Step& step : c.steps) {
      std::string e;
      switch (step.kind) {
        case Step::Kind::send:
        case Step::Kind::chop:
          s.send(step.frame, step.kind == Step::Kind::chop);
          break;
        case Step::Kind::pause:
          std::this_thread::sleep_for(Ms(step.count));
          break;
        // Sends a valid check and waits for its game_update, which shows that the connection still
        // works after the steps before it.
        case Step::Kind::probe:
          s.send(text(check()), false);
          e = s.expect_updates(1);
          break;
        case Step::Kind::update:
          e = s.expect_updates(step.count);
          break;
        case Step::Kind::reply_may_be_lost:
          e = s.maybe_update(reply_lost_);
          break;
        case Step::Kind::pong:
          e = s.expect_pongs(step.payload, step.count);
          break;
        case Step::Kind::close:
          e = s.expect_close(step.codes);
          break;
      }
      // The first failing step ends the case, since the later ones count on the frames it should
      // have read.
      if (!e.empty()) return e;
    }
    // A case that did not close must still be able to end normally: the subject sends 1000 and the
    // server has to answer with the same code.
    if (!s.closed()) {
      s.send(close_frame(1000), false);
      if (std::string e = s.expect_close({1000}); !e.empty()) return "closing at the end: " + e;
    }
    return {};
  }

  static std::unique_ptr<test::Server> server_;
  static std::unique_ptr<Names> names_;
  // Starts false for each case, because gtest builds a new fixture object for every test.
  bool reply_lost_ = false;
};

std::unique_ptr<test::Server> ServerConformance::server_;
std::unique_ptr<Names> ServerConformance::names_;

Tally& handshake_tally() {
  // One tally for both the cases and the handshake test below; being a local static, it is built
  // on first use, whichever of them asks first.
  static Tally tally("chidon-server (a hand-written client against it)");
  return tally;
}
Tally& tally = handshake_tally();

TEST_P(ServerConformance, Case) {
  const Case& c = GetParam();
  const std::string failure = run(c);
  tally.add(c.group, failure.empty(), c.known_fault != nullptr, reply_lost_);
  if (!failure.empty() && c.known_fault) GTEST_SKIP() << "known fault: " << c.known_fault;
  EXPECT_EQ(failure, "") << c.group << ": " << c.name;
  // The server is shared, so a case that brings it down is caught here and not only in the cases
  // that follow.
  EXPECT_TRUE(server_->running());
}

// The opening handshake by RFC 6455 section 4: what makes a request one, and the answers.
TEST(ServerHandshake, RequestsGetTheirAnswers) {
  struct Row {
    const char* name;
    std::string headers;  // after the request line and Host
    const char* method;
    int status;
    const char* must_hold;  // in the answer's head
  };
  const std::string upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
  // The accept value in both 101 rows is derived from this key, as RFC 6455 lays down, so the key
  // and that value must change together.
  const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  const std::string v13 = "Sec-WebSocket-Version: 13\r\n";
  const Row rows[] = {
      {"a plain handshake", upgrade + key + v13, "GET", 101, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
      {"header names and tokens in any case, Connection as a list",
       "upgrade: WebSocket\r\nconnection: keep-alive, UPGRADE\r\n" + key + v13, "GET", 101,
       "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
      {"version 8 is answered with the version spoken",
       upgrade + key + "Sec-WebSocket-Version: 8\r\n", "GET", 426, "Sec-WebSocket-Version: 13"},
      {"no version", upgrade + key, "GET", 400, ""},
      {"no key", upgrade + v13, "GET", 400, ""},
      {"no Upgrade header", "Connection: Upgrade\r\n" + key + v13, "GET", 400, ""},
      {"Connection without the upgrade token",
       "Upgrade: websocket\r\nConnection: keep-alive\r\n" + key + v13, "GET", 400, ""},
      {"a POST", upgrade + key + v13, "POST", 400, ""},
  };
  // A server of its own, apart from the one the suite above shares.
  test::Server server;
  // The name is registered, so the handshake is answered for what it is, not for its name.
  const std::string token = "Authorization: Bearer " + register_name(server.http_port(), "hand");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    RawSocket s = RawSocket::connect(server.ws_port());
    s.write(std::string(r.method) + " /random/hand/3 HTTP/1.1\r\nHost: 127.0.0.1\r\n" + r.headers +
            token + "\r\n\r\n");
    // No answer becomes an empty head, which matches no status and fails the row.
    const std::string head = s.read_head().value_or("");
    // Only the start of the status line is compared, up to the number, so the reason phrase is
    // free.
    const bool ok = head.rfind("HTTP/1.1 " + std::to_string(r.status), 0) == 0 &&
                    head.find(r.must_hold) != std::string::npos;
    handshake_tally().add("0 opening handshake", ok, false);
    EXPECT_TRUE(ok) << head;
  }
}

std::string test_name(const ::testing::TestParamInfo<Case>& info) {
  std::string name = "g" + info.param.group.substr(0, 1) + "_" + std::to_string(info.index);
  return name;
}

INSTANTIATE_TEST_SUITE_P(Groups, ServerConformance, ::testing::ValuesIn(cases()), test_name);

}  // namespace
}  // namespace chidon::reliability
