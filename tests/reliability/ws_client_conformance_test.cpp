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
#include "tests/reliability/conformance.h"

namespace chidon::reliability {
namespace {

// What the hand-written server does, in order. Frames go out unmasked unless `masked`.
struct PeerStep {
  enum class Kind { send, chop, pause, text, pong, close } kind;
  Frame frame{};
  std::string payload{};
  std::vector<int> codes{};  // close: codes allowed from the client, 0 for none
  int count = 1;
  bool echo = true;  // close: answer the client's close frame (it began the handshake)
};

Frame server(Frame f) {
  f.masked = false;
  return f;
}
PeerStep send(Frame f) {
  return PeerStep{PeerStep::Kind::send, server(std::move(f))};
}
PeerStep send_masked(Frame f) {
  return PeerStep{PeerStep::Kind::send, std::move(f)};
}
PeerStep chop(Frame f) {
  return PeerStep{PeerStep::Kind::chop, server(std::move(f))};
}
PeerStep pause(int ms) {
  return PeerStep{PeerStep::Kind::pause, {}, {}, {}, ms};
}
// A text message from the client (its fragments put together).
PeerStep text_from_client(std::string payload, int n = 1) {
  return PeerStep{PeerStep::Kind::text, {}, std::move(payload), {}, n};
}
PeerStep pong_from_client(std::string payload, int n = 1) {
  return PeerStep{PeerStep::Kind::pong, {}, std::move(payload), {}, n};
}
// The client's close frame: `echo` when the client began the handshake, so the server
// answers; without it the frame is the client's answer to the server's own close.
PeerStep close_from_client(std::vector<int> codes, bool echo = true) {
  return PeerStep{PeerStep::Kind::close, {}, {}, std::move(codes), 1, echo};
}

struct Event {
  Event(std::string k, std::string t = {}, std::optional<int> c = std::nullopt,
        std::optional<std::string> r = std::nullopt)
      : kind(std::move(k)), text(std::move(t)), code(c), reason(std::move(r)) {}
  std::string kind;  // message, close, error
  std::string text;
  std::optional<int> code;
  std::optional<std::string> reason;  // checked only when the case gives one
};

Event message(std::string text) {
  return Event{"message", std::move(text), std::nullopt};
}
Event closed(int code, std::optional<std::string> reason = std::nullopt) {
  return Event{"close", {}, code, std::move(reason)};
}

struct Case {
  std::string group;
  std::string name;
  std::vector<PeerStep> peer;
  std::vector<Event> events;              // after open
  std::vector<std::string> game_sends{};  // sent by the game as soon as it is open
  bool game_disconnects = false;          // the game closes after its sends
  const char* known_fault = nullptr;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.group << ": " << c.name;
}

// `text` as a text frame and continuations of `size` bytes each.
std::vector<PeerStep> fragments(const std::string& text, size_t size, bool chopped = false) {
  std::vector<PeerStep> out;
  for (size_t at = 0; at < text.size(); at += size) {
    Frame f{at == 0 ? op::text : op::cont, text.substr(at, size), at + size >= text.size()};
    out.push_back(chopped ? chop(f) : send(f));
  }
  return out;
}

// The server ends the case with a close of its own and waits for the client's answer.
std::vector<PeerStep> server_closes(uint16_t code = 1000) {
  return {send(close_frame(code)), close_from_client({code}, false)};
}

const std::vector<int> protocol_error = {1002};

std::vector<Case> cases() {
  std::vector<Case> c;
  const std::string g1 = "1 framing", g2 = "2 ping/pong", g3 = "3 reserved bits", g4 = "4 opcodes",
                    g5 = "5 fragmentation", g6 = "6 UTF-8", g7 = "7 closing", g9 = "9 limits";
  const std::vector<Event> fail_1002 = {closed(1002)};

  // 1: texts of each length field size both ways; binary is not for the game.
  for (size_t n : {0, 125, 126, 127, 128, 65535, 65536}) {
    const std::string body = filler(n);
    c.push_back({g1,
                 "server text of " + std::to_string(n) + " bytes",
                 {send(text(body))},
                 {message(body)}});
    c.push_back(
        {g1, "game text of " + std::to_string(n) + " bytes", {text_from_client(body)}, {}, {body}});
  }
  c.push_back({g1, "server text byte by byte", {chop(text(filler(125)))}, {message(filler(125))}});
  c.push_back({g1,
               "three texts in one write",
               {send(text("one")), send(text("two")), send(text("three"))},
               {message("one"), message("two"), message("three")}});
  c.push_back({g1,
               "binary messages give no event",
               {send(binary(all_bytes(125))), send(binary("")), send(text("after"))},
               {message("after")}});
  c.push_back({g1,
               "a masked server frame fails with 1002",
               {send_masked(text("masked")), close_from_client(protocol_error)},
               fail_1002});
  c.push_back({g1,
               "length field longer than needed fails with 1002",
               {send(wide(text("short"), 2)), close_from_client(protocol_error)},
               fail_1002});

  // 2
  c.push_back({g2, "ping without payload", {send(ping()), pong_from_client("")}, {}});
  c.push_back(
      {g2, "ping with 125 bytes", {send(ping(filler(125))), pong_from_client(filler(125))}, {}});
  c.push_back({g2,
               "ping with binary payload",
               {send(ping(all_bytes(125))), pong_from_client(all_bytes(125))},
               {}});
  c.push_back({g2,
               "ping of 126 bytes fails with 1002",
               {send(ping(filler(126))), close_from_client(protocol_error)},
               fail_1002});
  c.push_back({g2, "ping byte by byte", {chop(ping("chopped")), pong_from_client("chopped")}, {}});
  c.push_back({g2,
               "unsolicited pongs are ignored",
               {send(pong()), send(pong("unasked")), send(text("still here"))},
               {message("still here")}});
  c.push_back({g2,
               "unsolicited pong, then ping",
               {send(pong("unasked")), send(ping("asked")), pong_from_client("asked")},
               {}});
  {
    std::vector<PeerStep> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(send(ping("n" + std::to_string(i))));
    for (int i = 0; i < 10; ++i) ten.push_back(pong_from_client("n" + std::to_string(i)));
    c.push_back({g2, "ten pings, ten pongs in order", ten, {}});
  }

  // 3
  for (uint8_t rsv = 1; rsv <= 7; ++rsv)
    c.push_back({g3,
                 "text with reserved bits " + std::to_string(rsv),
                 {send(with_rsv(text("x"), rsv)), close_from_client(protocol_error)},
                 fail_1002});
  c.push_back({g3,
               "text, then text with RSV1, then ping",
               {send(text("first")), send(with_rsv(text("x"), 4)), send(ping("p")),
                close_from_client(protocol_error)},
               {message("first"), closed(1002)}});
  c.push_back({g3,
               "ping with RSV2",
               {send(with_rsv(ping("p"), 2)), close_from_client(protocol_error)},
               fail_1002});
  c.push_back({g3,
               "close with RSV3",
               {send(with_rsv(close_frame(1000), 1)), close_from_client(protocol_error)},
               fail_1002});
  c.push_back({g3,
               "binary with RSV1+3 byte by byte",
               {chop(with_rsv(binary("b"), 5)), close_from_client(protocol_error)},
               fail_1002});

  // 4
  for (uint8_t code : {3, 4, 5, 6, 7, 11, 12, 13, 14, 15})
    c.push_back({g4,
                 "opcode " + std::to_string(code),
                 {send(text("before")), send(opcode(code, "x")), send(ping("p")),
                  close_from_client(protocol_error)},
                 {message("before"), closed(1002)}});

  // 5
  const std::string msg = filler(60);
  c.push_back({g5, "text in two fragments", fragments(msg, 30), {message(msg)}});
  c.push_back({g5, "text in two fragments byte by byte", fragments(msg, 30, true), {message(msg)}});
  c.push_back({g5,
               "text in two fragments with a pause",
               {send(text(msg.substr(0, 30), false)), pause(300), send(cont(msg.substr(30)))},
               {message(msg)}});
  c.push_back({g5,
               "ping between fragments",
               {send(text(msg.substr(0, 30), false)), send(ping("mid")), pong_from_client("mid"),
                send(cont(msg.substr(30)))},
               {message(msg)}});
  c.push_back({g5,
               "ping between fragments byte by byte",
               {chop(text(msg.substr(0, 30), false)), chop(ping("mid")), pong_from_client("mid"),
                chop(cont(msg.substr(30)))},
               {message(msg)}});
  {
    std::vector<PeerStep> five;
    for (int i = 0; i < 5; ++i) {
      five.push_back(send(Frame{i == 0 ? op::text : op::cont, msg.substr(i * 12, 12), i == 4}));
      if (i < 4) five.push_back(send(ping("b" + std::to_string(i))));
    }
    for (int i = 0; i < 4; ++i) five.push_back(pong_from_client("b" + std::to_string(i)));
    c.push_back({g5, "five fragments with pings between", five, {message(msg)}});
  }
  c.push_back(
      {g5,
       "empty fragments around the text",
       {send(text("", false)), send(cont("", false)), send(cont("mid", false)), send(cont(""))},
       {message("mid")}});
  c.push_back({g5, "one fragment per byte", fragments(msg, 1), {message(msg)}});
  c.push_back({g5,
               "fragmented ping fails with 1002",
               {send(ping("a", false)), send(cont("b")), close_from_client(protocol_error)},
               fail_1002});
  c.push_back({g5,
               "fragmented pong fails with 1002",
               {send(pong("a", false)), send(cont("b")), close_from_client(protocol_error)},
               fail_1002});
  c.push_back({g5,
               "continuation with nothing to continue",
               {send(cont("x")), close_from_client(protocol_error)},
               fail_1002});
  c.push_back({g5,
               "non-final continuation with nothing to continue",
               {send(cont("x", false)), send(cont("y")), close_from_client(protocol_error)},
               fail_1002});
  c.push_back({g5,
               "continuation after a whole message",
               {send(text("whole")), send(cont("x")), close_from_client(protocol_error)},
               {message("whole"), closed(1002)}});
  c.push_back({g5,
               "second text frame inside a fragmented message",
               {send(text("a", false)), send(text("b")), close_from_client(protocol_error)},
               fail_1002});
  c.push_back({g5,
               "game text over 4 KiB goes in valid frames",
               {text_from_client(filler(20000))},
               {},
               {filler(20000)}});

  // 6
  for (const Utf8Sample& s : valid_utf8())
    c.push_back({g6, "valid " + std::string(s.name), {send(text(s.bytes))}, {message(s.bytes)}});
  {
    const std::string hebrew = valid_utf8()[0].bytes;
    c.push_back({g6,
                 "valid Hebrew split inside a letter",
                 {send(text(hebrew.substr(0, 1), false)), send(cont(hebrew.substr(1)))},
                 {message(hebrew)}});
    c.push_back(
        {g6, "valid Hebrew, one fragment per byte", fragments(hebrew, 1), {message(hebrew)}});
    c.push_back({g6, "game text in Hebrew", {text_from_client(hebrew)}, {}, {hebrew}});
  }
  for (const Utf8Sample& s : invalid_utf8())
    c.push_back({g6,
                 "invalid " + std::string(s.name) + " fails with 1007",
                 {send(text(s.bytes)), close_from_client({1007})},
                 {closed(1007)}});
  c.push_back({g6,
               "text that ends inside a letter",
               {send(text("ab\xD7")), close_from_client({1007})},
               {closed(1007)}});
  c.push_back({g6,
               "invalid first fragment fails before the rest comes",
               {send(text("ok\xED\xA0\x80", false)), close_from_client({1007})},
               {closed(1007)}});
  c.push_back({g6,
               "invalid start of a long frame fails before its end comes",
               {send(declared(text("\xF4\x90\x80\x80"), 3000)), close_from_client({1007})},
               {closed(1007)}});
  c.push_back({g6,
               "invalid bytes byte by byte",
               {chop(text("a\xC0\xAF")), close_from_client({1007})},
               {closed(1007)}});

  // 7
  c.push_back({g7, "server close 1000", server_closes(1000), {closed(1000)}});
  c.push_back({g7,
               "server close with a reason",
               {send(close_frame(4004, "room gone")), close_from_client({4004}, false)},
               {closed(4004, "room gone")}});
  c.push_back({g7,
               "server close with a reason of 123 bytes",
               {send(close_frame(1000, filler(123))), close_from_client({1000}, false)},
               {closed(1000, filler(123))}});
  c.push_back({g7,
               "server close without a payload",
               {send(close_frame(std::string())), close_from_client({0, 1000}, false)},
               {closed(1005)}});
  c.push_back({g7,
               "close with one byte of payload",
               {send(close_frame(std::string("\x03"))), close_from_client(protocol_error)},
               fail_1002});
  c.push_back({g7,
               "close with a reason of 124 bytes",
               {send(close_frame(1000, filler(124))), close_from_client(protocol_error)},
               fail_1002});
  c.push_back({g7,
               "close with invalid UTF-8 in its reason",
               {send(close_frame(1000, "\xED\xA0\x80")), close_from_client({1002, 1007})},
               {Event{"close", {}, std::nullopt}}});
  c.push_back({g7,
               "text after the server's close is not delivered",
               {send(close_frame(4000)), send(text("late")), close_from_client({4000}, false)},
               {closed(4000)}});
  c.push_back(
      {g7,
       "close in the middle of a fragmented message",
       {send(text("half", false)), send(close_frame(1000)), close_from_client({1000}, false)},
       {closed(1000)}});
  for (int code :
       {1000, 1001, 1002, 1003, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 3000, 3999, 4000, 4999})
    c.push_back(
        {g7, "valid code " + std::to_string(code), server_closes(uint16_t(code)), {closed(code)}});
  for (int code : {0, 999, 1004, 1005, 1006, 1015, 1016, 1100, 2000, 2999})
    c.push_back({g7,
                 "invalid code " + std::to_string(code) + " fails with 1002",
                 {send(close_frame(uint16_t(code))), close_from_client(protocol_error)},
                 fail_1002});
  // Past 4999 the protocol defines nothing: echoing and failing are both sound.
  for (int code : {5000, 65535})
    c.push_back({g7,
                 "undefined code " + std::to_string(code) + " is echoed or refused",
                 {send(close_frame(uint16_t(code))), close_from_client({code, 1002}, false)},
                 {Event{"close"}}});
  c.push_back({g7,
               "the game's disconnect is a masked close 1000, and silent",
               {text_from_client("bye"), close_from_client({1000})},
               {},
               {"bye"},
               true});

  // 9: the client's own bound on a message is 1 MiB.
  c.push_back({g9, "text of 1 MiB", {send(text(filler(1 << 20)))}, {message(filler(1 << 20))}});
  c.push_back({g9,
               "1 MiB in 4 KiB fragments",
               fragments(filler(1 << 20), 4096),
               {message(filler(1 << 20))}});
  c.push_back({g9,
               "a header claiming 1 MiB + 1 fails with 1009 before the payload",
               {send(declared(text(""), (1 << 20) + 1)), close_from_client({1009})},
               {closed(1009)}});
  c.push_back({g9,
               "a header claiming 16 MiB fails with 1009",
               {send(declared(text(""), 16u << 20)), close_from_client({1009})},
               {closed(1009)}});
  {
    std::vector<PeerStep> burst;
    std::vector<Event> events;
    std::vector<std::string> sends;
    for (int i = 0; i < 1000; ++i) {
      burst.push_back(send(text("m" + std::to_string(i))));
      events.push_back(message("m" + std::to_string(i)));
      sends.push_back("g" + std::to_string(i));
    }
    c.push_back({g9, "1000 messages in a burst, in order", burst, events});
    std::vector<PeerStep> read_all;
    for (const std::string& s : sends) read_all.push_back(text_from_client(s));
    c.push_back({g9, "1000 game texts in a burst, in order", read_all, {}, sends});
    std::vector<PeerStep> pings;
    for (int i = 0; i < 100; ++i) pings.push_back(send(ping(filler(125))));
    pings.push_back(pong_from_client(filler(125), 100));
    c.push_back({g9, "100 pings of 125 bytes in a burst", pings, {}});
  }
  return c;
}

// The hand-written server: one connection, the case's steps, every client frame checked.
class PeerThread {
 public:
  explicit PeerThread(const Case& c) : case_(c), thread_([this] { run(); }) {}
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
    if (failure_.empty()) failure_ = why;
  }

  // The client's next frame; every one must be masked, with no reserved bit.
  bool next(Received& r, const char* waiting_for) {
    if (socket_.read_frame(r, 5s) != ReadResult::frame) {
      fail(std::string("no frame from the client while waiting for ") + waiting_for);
      return false;
    }
    if (!r.masked) fail("the client sent an unmasked frame");
    if (r.rsv) fail("the client set a reserved bit");
    keys_.push_back(r.mask_key);
    return true;
  }

  // A whole message, fragments joined; false (and failed) if something else came.
  bool client_text(std::string& out) {
    out.clear();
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
        const int code = r.close_code().value_or(0);
        if (std::find(s.codes.begin(), s.codes.end(), code) == s.codes.end())
          fail("the client closed with " + std::to_string(code));
        if (s.echo)
          socket_.write(
              encode(server(code ? close_frame(uint16_t(code)) : close_frame(std::string())), 0));
        // The server ends the TCP connection once the handshake is done.
        socket_.close();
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
    done_ = true;
  }

  const Case& case_;
  RawListener listener_;
  RawSocket socket_;
  bool closed_ = false;
  std::vector<uint32_t> keys_;
  mutable std::mutex mutex_;
  std::string failure_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The events a game listener would see, "open" first.
struct Recorder {
  std::vector<Event> events;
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
  if (e.kind == "message") s += " (" + std::to_string(e.text.size()) + " bytes)";
  if (e.code) s += " " + std::to_string(*e.code);
  return s;
}

// Empty when the events are the expected ones.
std::string compare(const std::vector<Event>& got, const Case& c) {
  std::vector<Event> want = c.events;
  bool ends_in_close = !want.empty() && want.back().kind == "close";
  if (!ends_in_close && !c.game_disconnects) want.push_back(closed(1000));
  want.insert(want.begin(), Event{"open", {}, {}});
  std::string listing;
  for (const Event& e : got) listing += describe(e) + "; ";
  if (got.size() != want.size())
    return "got " + std::to_string(got.size()) + " events, want " + std::to_string(want.size()) +
           ": " + listing.substr(0, 300);
  for (size_t i = 0; i < want.size(); ++i) {
    const Event &g = got[i], &w = want[i];
    if (g.kind != w.kind || g.text != w.text)
      return "event " + std::to_string(i) + " is " + describe(g);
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
  listener.on_open = [&] {
    recorder.events.push_back({"open", {}, {}});
    for (const std::string& t : c.game_sends) client->send(t);
    if (c.game_disconnects) client->disconnect();
  };
  client->listen(listener);
  client->connect("ws://127.0.0.1/random/dana/48", peer.port());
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
  std::string failure = peer.failure();
  if (failure.empty() && !finished) failure = "the connection did not end within 20 s";
  if (failure.empty()) failure = compare(recorder.events, c);
  tally.add(c.group, failure.empty(), c.known_fault != nullptr);
  if (!failure.empty() && c.known_fault) GTEST_SKIP() << "known fault: " << c.known_fault;
  EXPECT_EQ(failure, "") << c.group << ": " << c.name;
}

std::string test_name(const ::testing::TestParamInfo<Case>& info) {
  return "g" + info.param.group.substr(0, 1) + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Groups, ClientConformance, ::testing::ValuesIn(cases()), test_name);

}  // namespace
}  // namespace chidon::reliability
