// The game's WebSocket client (engine::WebSocket) frame by frame, after the groups of the
// Autobahn testsuite: a hand-written server in a thread of its own sends each case, and the
// test checks both what the client answers on the wire and which events the game is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/websocket.h"
#include "tests/engine/loopback.h"
#include "tests/reliability/client_cases.h"
#include "tests/reliability/conformance.h"

namespace chidon::reliability {
namespace {

using namespace client_side;

// The hand-written server: one connection, the case's steps, every client frame checked.
class PeerThread {
 public:
  // The thread starts in the last initializer, when the listener, the mutex and the flags it uses
  // are already built. The case is held by reference, so it must outlive this object.
  explicit PeerThread(const Case& c) : case_(c), thread_([this] { run(); }) {}
  // Joining in the body means run() has returned before any member it uses is destroyed.
  ~PeerThread() { thread_.join(); }
  int port() const { return listener_.port(); }
  bool done() const { return done_; }
  // Empty when the client behaved.
  std::string failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  void fail(const std::string& why) {
    std::lock_guard lock(mutex_);
    // The first failure is kept, because later ones are often only its consequences.
    if (failure_.empty()) failure_ = why;
  }

  // The client's next frame; every one must be masked, with no reserved bit.
  bool next(Received& r, const char* waiting_for) {
    if (socket_.read_frame(r, 5s) != ReadResult::frame) {
      fail(std::string("no frame from the client while waiting for ") + waiting_for);
      return false;
    }
    // These two failures are recorded but the frame is still handed over, so the current step
    // finishes its checks; run() then stops before the next step.
    if (!r.masked) fail("the client sent an unmasked frame");
    if (r.rsv) fail("the client set a reserved bit");
    keys_.push_back(r.mask_key);
    return true;
  }

  // A whole message, fragments joined; false (and failed) if something else came.
  bool client_text(std::string& out) {
    out.clear();
    // The first frame must be a text and each later one a continuation: "ab" without fin, then a
    // continuation "c" with fin, gives "abc". A control frame between the fragments fails the
    // step.
    for (bool first = true;; first = false) {
      Received r;
      if (!next(r, "a text")) return false;
      if (r.opcode != (first ? op::text : op::cont)) {
        fail("expected a text, got opcode " + std::to_string(r.opcode));
        return false;
      }
      out += r.payload;
      if (r.fin) return true;
    }
  }

  void step(const PeerStep& s) {
    switch (s.kind) {
      case PeerStep::Kind::send:
        socket_.write(encode(s.frame, 0x1234abcd));
        break;
      case PeerStep::Kind::chop:
        socket_.write_chopped(encode(s.frame, 0x1234abcd));
        break;
      case PeerStep::Kind::pause:
        std::this_thread::sleep_for(Ms(s.count));
        break;
      case PeerStep::Kind::text:
        for (int i = 0; i < s.count; ++i) {
          std::string got;
          // client_text has already recorded why it failed, so the step just ends.
          if (!client_text(got)) return;
          if (got != s.payload)
            fail("the client's text differs (" + std::to_string(got.size()) + " bytes)");
        }
        break;
      case PeerStep::Kind::pong:
        for (int i = 0; i < s.count; ++i) {
          Received r;
          if (!next(r, "a pong")) return;
          if (r.opcode != op::pong)
            return fail("expected a pong, got opcode " + std::to_string(r.opcode));
          if (r.payload != s.payload) return fail("the pong's payload differs from the ping's");
        }
        break;
      case PeerStep::Kind::close: {
        Received r;
        if (!next(r, "a close")) return;
        if (r.opcode != op::close)
          return fail("expected a close, got opcode " + std::to_string(r.opcode));
        // A close frame that carries no code counts as 0, so a case that accepts one has to list 0
        // among its codes.
        const int code = r.close_code().value_or(0);
        if (std::find(s.codes.begin(), s.codes.end(), code) == s.codes.end())
          fail("the client closed with " + std::to_string(code));
        if (s.echo)
          socket_.write(
              encode(server(code ? close_frame(uint16_t(code)) : close_frame(std::string())), 0));
        // The server ends the TCP connection once the handshake is done.
        socket_.close();
        // Makes run() skip the steps that are left and the closing it would otherwise add.
        closed_ = true;
        break;
      }
    }
  }

  void run() {
    socket_ = listener_.accept(5s);
    if (!socket_.valid() || !server_handshake(socket_)) {
      fail("no opening handshake");
    } else {
      for (const PeerStep& s : case_.peer) {
        if (closed_ || !failure().empty()) break;
        step(s);
      }
      // Reached when no step has completed a close. If the game was to disconnect, a step should
      // have read its close frame, so this is a failure; otherwise the server now plays the
      // closing steps itself.
      if (!closed_ && failure().empty()) {
        if (case_.game_disconnects) fail("the game's disconnect sent no close");
        for (const PeerStep& s : server_closes()) step(s);
      }
      // Masking keys must not be predictable; a constant key is the plainest failure.
      if (keys_.size() >= 4 &&
          std::all_of(keys_.begin(), keys_.end(), [&](uint32_t k) { return k == keys_.front(); }))
        fail("the client used one masking key for every frame");
    }
    socket_.close();
    // Set last, so that once the test thread sees it, failure_ can no longer change.
    done_ = true;
  }

  const Case& case_;
  RawListener listener_;
  RawSocket socket_;
  // This and keys_ are touched by the server's thread alone and need no lock; failure_ is read by
  // the test's thread too, hence the mutex.
  bool closed_ = false;
  std::vector<uint32_t> keys_;
  mutable std::mutex mutex_;
  std::string failure_;
  std::atomic<bool> done_{false};
  // Must stay the last member: members are built in the order they are declared, and run() uses
  // the ones above as soon as the thread starts.
  std::thread thread_;
};

// The events a game listener would see, "open" first.
struct Recorder {
  std::vector<Event> events;
  // The callbacks hold this recorder's address, so it must stay in place for as long as the client
  // may call them.
  engine::WebSocket::Listener listener() {
    engine::WebSocket::Listener l;
    l.on_open = [this] { events.push_back({"open", {}, {}}); };
    l.on_message = [this](const std::string& t) { events.push_back(message(t)); };
    l.on_close = [this](std::optional<int> code, const std::string& reason) {
      events.push_back({"close", {}, code, reason});
    };
    l.on_error = [this](int code, const std::string& reason) {
      events.push_back({"error", {}, code, reason});
    };
    return l;
  }
};

std::string describe(const Event& e) {
  std::string s = e.kind;
  // Gives the length instead of the text, which keeps the report short when a case uses a large
  // message.
  if (e.kind == "message") s += " (" + std::to_string(e.text.size()) + " bytes)";
  if (e.code) s += " " + std::to_string(*e.code);
  return s;
}

// Empty when the events are the expected ones.
std::string compare(const std::vector<Event>& got, const Case& c) {
  std::vector<Event> want = c.events;
  bool ends_in_close = !want.empty() && want.back().kind == "close";
  // A case lists only what happens between the opening and an ordinary end. With a single message
  // listed, the full expectation is open, message, close 1000; a case that ends in its own close,
  // or whose game disconnects, gets no close added.
  if (!ends_in_close && !c.game_disconnects) want.push_back(closed(1000));
  want.insert(want.begin(), Event{"open", {}, {}});
  std::string listing;
  for (const Event& e : got) listing += describe(e) + "; ";
  // Checked before the loop, which indexes both lists by the same i.
  if (got.size() != want.size())
    return "got " + std::to_string(got.size()) + " events, want " + std::to_string(want.size()) +
           ": " + listing.substr(0, 300);
  for (size_t i = 0; i < want.size(); ++i) {
    const Event &g = got[i], &w = want[i];
    if (g.kind != w.kind || g.text != w.text)
      return "event " + std::to_string(i) + " is " + describe(g);
    // Code and reason are compared only where the case states them, so an expected event without a
    // code accepts whatever code came.
    if (w.code && g.code != w.code) return "event " + std::to_string(i) + " is " + describe(g);
    if (w.reason && g.reason != w.reason) return "close reason differs";
  }
  return {};
}

class ClientConformance : public ::testing::TestWithParam<Case> {};

Tally tally("the game's client (a hand-written server against it)");

TEST_P(ClientConformance, Case) {
  const Case& c = GetParam();
  engine::Loop loop;
  Recorder recorder;
  auto client = std::make_unique<engine::WebSocket>(loop);
  PeerThread peer(c);
  auto listener = recorder.listener();
  // Replaces the recorder's own on_open: it still records the event, then sends the case's texts
  // and disconnects after them, so the server must read the texts before the close.
  listener.on_open = [&] {
    recorder.events.push_back({"open", {}, {}});
    for (const std::string& t : c.game_sends) client->send(t);
    if (c.game_disconnects) client->disconnect();
  };
  client->listen(listener);
  client->connect("ws://127.0.0.1/random/dana/48", peer.port());
  // The server's thread finishing is not enough, as the client's last event may still be on its
  // way through the loop. A game that disconnects itself is not made to wait for one, in line with
  // compare(), which adds no close for it.
  const bool finished = loopback::wait_until(
      loop,
      [&] {
        return peer.done() && (c.game_disconnects ||
                               (!recorder.events.empty() && recorder.events.back().kind != "open" &&
                                recorder.events.back().kind != "message"));
      },
      20s);
  loopback::wait_until(
      loop, [] { return false; }, 20ms);  // anything that would come late
  // The server's finding comes first, then the time limit, then the events: a fault on the wire
  // usually explains the other two.
  std::string failure = peer.failure();
  if (failure.empty() && !finished) failure = "the connection did not end within 20 s";
  if (failure.empty()) failure = compare(recorder.events, c);
  // Counted before the skip below, because GTEST_SKIP leaves the test at once. A known fault that
  // no longer shows is not skipped and passes like any other case.
  tally.add(c.group, failure.empty(), c.known_fault != nullptr);
  if (!failure.empty() && c.known_fault) GTEST_SKIP() << "known fault: " << c.known_fault;
  EXPECT_EQ(failure, "") << c.group << ": " << c.name;
}

std::string test_name(const ::testing::TestParamInfo<Case>& info) {
  // Test names may hold only letters, digits and underscores, so just the group's first character
  // is used and the index makes the name unique: a group starting with 5 at index 12 gives g5_12.
  return "g" + info.param.group.substr(0, 1) + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Groups, ClientConformance, ::testing::ValuesIn(cases()), test_name);

}  // namespace
}  // namespace chidon::reliability
