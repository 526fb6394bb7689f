// The WebSocket client against scripted loopback peers: which event each way a connection can
// open, run and end gives, and that nothing reaches a listener the game has dropped.
#include "engine/websocket.h"

#include <gtest/gtest.h>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <vector>

#include "tests/engine/loopback.h"

using namespace engine;
using namespace loopback;
namespace beast = boost::beast;
namespace bws = boost::beast::websocket;
namespace bhttp = boost::beast::http;

namespace {

// Drives a WebSocket client against a server coroutine that a test scripts on a loopback peer, and
// compares the events the client delivers with an expected list. A typical test hands the peer its
// script, connects through the fixture, keeps the loop going with wait_until until a condition
// holds, then checks kinds, codes and texts. The shared state is the events vector, which the
// recording callbacks fill in order of delivery. A test that must act from inside an event takes
// the recording listener, replaces one callback and installs it before connecting.
struct Event {
  std::string kind;  // open, message, close, error
  std::string text;
  std::optional<int> code;
};

// A listener that writes every event down.
WebSocket::Listener record(std::vector<Event>& events) {
  WebSocket::Listener l;
  // The callbacks hold the vector by reference, so it has to outlive every delivery. Reason and
  // error texts are dropped; a close without a code stays an empty optional, distinct from code 0.
  l.on_open = [&events] { events.push_back({"open", {}, {}}); };
  l.on_message = [&events](const std::string& t) { events.push_back({"message", t, {}}); };
  l.on_close = [&events](std::optional<int> c, const std::string&) {
    events.push_back({"close", {}, c});
  };
  l.on_error = [&events](int c, const std::string&) { events.push_back({"error", {}, c}); };
  return l;
}

struct WebSocketTest : ::testing::Test {
  // Members are destroyed in reverse order, so the client goes first, before the vector its
  // callbacks write to and before the loop it runs on.
  Loop loop;
  Peer peer{loop.io()};
  std::vector<Event> events;
  // Held by pointer so that a test can destroy the client in the middle of a connection with
  // reset().
  std::unique_ptr<WebSocket> socket = std::make_unique<WebSocket>(loop);

  void SetUp() override { socket->listen(record(events)); }

  void connect(const std::string& path, std::map<std::string, std::string> headers = {}) {
    socket->connect("ws://127.0.0.1" + path, peer.port(), headers);
  }
  bool wait_for_events(std::size_t n) {
    // Waits for at least n events, not exactly n, so tests compare the whole list of kinds
    // afterwards to catch an extra one.
    return wait_until(loop, [&] { return events.size() >= n; });
  }
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.kind);
    return out;
  }
};

using Ws = bws::stream<tcp::socket>;

// Accepts the opening handshake and hands the open stream to `then`.
Peer::Script accept_then(std::function<awaitable<void>(Ws&)> then) {
  return [then](tcp::socket s) -> awaitable<void> {
    Ws ws(std::move(s));
    co_await ws.async_accept(use_awaitable);
    // The stream lives in this coroutine's frame, so the reference stays valid while `then` is
    // awaited. When `then` returns, the stream is destroyed and the TCP connection closes with it;
    // a script that wants the connection kept open has to go on waiting, as drain does.
    co_await then(ws);
  };
}

// Reads until the client goes away; returns the close code it sent, 0 without one.
awaitable<int> drain(Ws& ws) {
  beast::flat_buffer buffer;
  boost::system::error_code ec;
  while (!ec) co_await ws.async_read(buffer, asio::redirect_error(use_awaitable, ec));
  // Any read error ends the loop, but only bws::error::closed means that a close frame arrived and
  // reason() holds its code. A dropped connection gives 0.
  co_return ec == bws::error::closed ? int(ws.reason().code) : 0;
}

}  // namespace

TEST_F(WebSocketTest, RefusedConnectionIsACloseWithoutACode) {
  // The connection fails at the TCP level, before any handshake, so neither an open event nor a
  // close code can exist.
  socket->connect("ws://127.0.0.1/random/dana/48", refused_port(loop.io()));
  ASSERT_TRUE(wait_for_events(1));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"close"}));
  EXPECT_FALSE(events[0].code.has_value());
}

TEST_F(WebSocketTest, ServersClosingHandshakeIsACloseWithItsCode) {
  std::string path, auth;
  peer.serve([&](tcp::socket s) -> awaitable<void> {
    beast::flat_buffer buffer;
    bhttp::request<bhttp::string_body> req;
    // The script reads the upgrade request itself to see its path and header. Those bytes are then
    // gone from the socket, so async_accept below must be given the parsed request instead of
    // reading one.
    co_await bhttp::async_read(s, buffer, req, use_awaitable);
    path = std::string(req.target());
    auth = std::string(req[bhttp::field::authorization]);
    Ws ws(std::move(s));
    co_await ws.async_accept(req, use_awaitable);
    co_await ws.async_close(bws::close_reason(bws::close_code(4004), "room gone"), use_awaitable);
    co_await drain(ws);
  });
  connect("/room/join/dana/noa7/12", {{"Authorization", "Bearer t0k"}});
  ASSERT_TRUE(wait_for_events(2));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"open", "close"}));
  EXPECT_EQ(events[1].code, 4004);
  EXPECT_EQ(path, "/room/join/dana/noa7/12");
  EXPECT_EQ(auth, "Bearer t0k");

  // Text for a connection that is over goes nowhere; it is not a failed send.
  socket->send("{\"type\":\"game_check\"}");
  // Lets an event caused by that send come out before the count is checked.
  loop.poll_io();
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(WebSocketTest, TheHandshakesAnswerHeadersCanBeReadFromTheOpenEventOn) {
  peer.serve([](tcp::socket s) -> awaitable<void> {
    Ws ws(std::move(s));
    // The decorator edits the handshake response as async_accept builds it, so it has to be set
    // before that call.
    ws.set_option(bws::stream_base::decorator(
        [](bws::response_type& res) { res.set("X-Chidon-Token", "0123abcd"); }));
    co_await ws.async_accept(use_awaitable);
    co_await drain(ws);
  });
  // A start value that differs from an empty header tells "callback never ran" apart from "header
  // not there yet".
  std::string at_open = "unread";
  WebSocket::Listener l = record(events);
  l.on_open = [&] {
    events.push_back({"open", {}, {}});
    // The lower-case name checks two things at once: the headers are already stored when open
    // fires, and the lookup ignores case.
    at_open = socket->response_header("x-chidon-token");
  };
  socket->listen(l);
  EXPECT_EQ(socket->response_header("X-Chidon-Token"), "");
  connect("/random/guest1/48");
  ASSERT_TRUE(wait_for_events(1));
  EXPECT_EQ(at_open, "0123abcd");
  EXPECT_EQ(socket->response_header("X-Chidon-Token"), "0123abcd");
  EXPECT_EQ(socket->response_header("X-Something-Else"), "");
}

TEST_F(WebSocketTest, CloseFrameWithoutAStatusStillCarriesACode) {
  peer.serve(accept_then([](Ws& ws) -> awaitable<void> {
    co_await ws.async_close(bws::close_reason(bws::close_code::none), use_awaitable);
  }));
  connect("/random/dana/48");
  ASSERT_TRUE(wait_for_events(2));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"open", "close"}));
  // 1005 is the reserved value for "no status received" and is never sent in a frame, so the
  // client has to supply it. That keeps this case apart from a lost connection, which has no code
  // at all.
  EXPECT_EQ(events[1].code, 1005);
}

TEST_F(WebSocketTest, AnswerThatIsNotAWebSocketHandshakeIsAnError) {
  struct Case {
    const char* name;
    std::string raw;
  };
  for (const Case& c :
       {Case{"bad request", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"},
        Case{"plain page", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi"},
        Case{"not http", "SSH-2.0-OpenSSH_9.2\r\n\r\n"}}) {
    SCOPED_TRACE(c.name);
    Peer one(loop.io());
    one.serve([raw = c.raw](tcp::socket s) -> awaitable<void> {
      beast::flat_buffer buffer;
      bhttp::request<bhttp::string_body> req;
      // The request is read in full first, because closing a socket with unread input can send a
      // reset that discards the answer.
      co_await bhttp::async_read(s, buffer, req, use_awaitable);
      co_await asio::async_write(s, asio::buffer(raw), use_awaitable);
      // Ends the sending side, so a client still waiting for more of the answer sees the end of
      // the stream.
      s.shutdown(tcp::socket::shutdown_send);
    });
    // Each case starts from an empty list, so waiting for one event cannot be satisfied by the
    // previous case.
    events.clear();
    WebSocket client(loop);
    client.listen(record(events));
    client.connect("ws://127.0.0.1/random/dana/48", one.port());
    ASSERT_TRUE(wait_for_events(1));
    EXPECT_EQ(kinds(), (std::vector<std::string>{"error"}));
  }
}

TEST_F(WebSocketTest, BadRequestAnswerCarriesItsStatus) {
  peer.serve([](tcp::socket s) -> awaitable<void> {
    beast::flat_buffer buffer;
    bhttp::request<bhttp::string_body> req;
    co_await bhttp::async_read(s, buffer, req, use_awaitable);
    std::string raw = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
    co_await asio::async_write(s, asio::buffer(raw), use_awaitable);
  });
  connect("/random/dana/48");
  ASSERT_TRUE(wait_for_events(1));
  ASSERT_EQ(kinds(), (std::vector<std::string>{"error"}));
  EXPECT_EQ(events[0].code, 400);
}

TEST_F(WebSocketTest, EachTextMessageIsOneMessageEventAndBinaryIsIgnored) {
  peer.serve(accept_then([](Ws& ws) -> awaitable<void> {
    ws.text(true);
    // asio::buffer only points at the temporary string, which lives until the end of the full
    // expression and so outlasts the awaited write.
    co_await ws.async_write(asio::buffer(std::string(R"({"type":"game_start"})")), use_awaitable);
    ws.binary(true);
    co_await ws.async_write(asio::buffer(std::string("\x01\x02")), use_awaitable);
    ws.text(true);
    // One message in three frames is still one event.
    co_await ws.async_write_some(false, asio::buffer(std::string("{\"type\":")), use_awaitable);
    co_await ws.async_write_some(false, asio::buffer(std::string("\"emoji\",")), use_awaitable);
    co_await ws.async_write_some(true, asio::buffer(std::string("\"msg\":\"cry\"}")),
                                 use_awaitable);
    co_await ws.async_write(asio::buffer(std::string("")), use_awaitable);
    co_await ws.async_write(asio::buffer(std::string("שלום")), use_awaitable);
    co_await ws.async_close(bws::close_code::normal, use_awaitable);
    co_await drain(ws);
  }));
  connect("/random/dana/48");
  // Six events: open, four texts and close. The three frames count once, the empty text counts,
  // and the binary message adds nothing.
  ASSERT_TRUE(wait_for_events(6));
  std::vector<std::string> texts;
  for (const auto& e : events)
    if (e.kind == "message") texts.push_back(e.text);
  EXPECT_EQ(kinds(), (std::vector<std::string>{"open", "message", "message", "message", "message",
                                               "close"}));
  EXPECT_EQ(texts, (std::vector<std::string>{R"({"type":"game_start"})",
                                             R"({"type":"emoji","msg":"cry"})", "", "שלום"}));
  EXPECT_EQ(events.back().code, 1000);
}

TEST_F(WebSocketTest, ConnectionLostWithoutAClosingHandshakeIsACloseWithoutACode) {
  peer.serve(accept_then([](Ws& ws) -> awaitable<void> {
    co_await ws.async_write(asio::buffer(std::string("{}")), use_awaitable);
    // Closes the TCP socket underneath the stream, so no close frame is sent. The message written
    // before it must still be delivered ahead of the close.
    beast::get_lowest_layer(ws).close();
  }));
  connect("/random/dana/48");
  ASSERT_TRUE(wait_for_events(3));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"open", "message", "close"}));
  EXPECT_FALSE(events[2].code.has_value());
}

TEST_F(WebSocketTest, TextSentGoesOutInOrderAndDisconnectClosesWith1000Silently) {
  std::vector<std::string> received;
  int close_code = -1;
  peer.serve(accept_then([&](Ws& ws) -> awaitable<void> {
    beast::flat_buffer buffer;
    for (int i = 0; i < 3; ++i) {
      co_await ws.async_read(buffer, use_awaitable);
      received.push_back(beast::buffers_to_string(buffer.data()));
      // async_read appends to the buffer; without this the second entry would hold the first two
      // texts joined.
      buffer.consume(buffer.size());
    }
    // The client disconnects on this message, so the disconnect cannot overtake the three texts
    // already read here.
    co_await ws.async_write(asio::buffer(std::string("ack")), use_awaitable);
    close_code = co_await drain(ws);
  }));
  auto listener = record(events);
  listener.on_open = [&] {
    events.push_back({"open", {}, {}});
    for (auto t : {"{\"type\":\"game_update\",\"score\":917}", "{\"type\":\"game_check\"}",
                   "{\"type\":\"game_check\"}"})
      socket->send(t);
  };
  listener.on_message = [&](const std::string& t) {
    events.push_back({"message", t, {}});
    socket->disconnect();
  };
  socket->listen(listener);
  connect("/random/dana/48");
  // A disconnect gives the listener no event to wait for, so the end of the peer's script is the
  // signal. The poll after it lets a stray close event show itself.
  ASSERT_TRUE(wait_until(loop, [&] { return peer.done(); }));
  loop.poll_io();
  EXPECT_EQ(received,
            (std::vector<std::string>{"{\"type\":\"game_update\",\"score\":917}",
                                      "{\"type\":\"game_check\"}", "{\"type\":\"game_check\"}"}));
  EXPECT_EQ(close_code, 1000);
  EXPECT_EQ(kinds(), (std::vector<std::string>{"open", "message"}));
  EXPECT_TRUE(peer.failure().empty()) << peer.failure();
}

TEST_F(WebSocketTest, DisconnectWithTextStillQueuedClosesCleanly) {
  int close_code = -1;
  peer.serve(accept_then([&](Ws& ws) -> awaitable<void> { close_code = co_await drain(ws); }));
  auto listener = record(events);
  listener.on_open = [&] {
    events.push_back({"open", {}, {}});
    // Queues 500,000 bytes in five texts, 'a' to 'e', and disconnects within the same callback.
    // The peer checks only the close code, not how much of the text arrived.
    for (int i = 0; i < 5; ++i) socket->send(std::string(100'000, 'a' + i));
    socket->disconnect();
  };
  socket->listen(listener);
  connect("/random/dana/48");
  ASSERT_TRUE(wait_until(loop, [&] { return peer.done(); }));
  loop.poll_io();
  EXPECT_EQ(close_code, 1000);
  EXPECT_EQ(kinds(), (std::vector<std::string>{"open"}));
}

TEST_F(WebSocketTest, StopListeningDropsEveryLaterEvent) {
  bool client_answered_close = false;
  peer.serve(accept_then([&](Ws& ws) -> awaitable<void> {
    co_await ws.async_write(asio::buffer(std::string("first")), use_awaitable);
    co_await ws.async_write(asio::buffer(std::string("second")), use_awaitable);
    co_await ws.async_close(bws::close_reason(bws::close_code(4000)), use_awaitable);
    co_await drain(ws);
    // The client's close frame came back: it has read everything sent before it.
    client_answered_close = true;
  }));
  auto listener = record(events);
  listener.on_message = [&](const std::string& t) {
    events.push_back({"message", t, {}});
    // Called from inside the first message's event. The client must still read "second" and answer
    // the close frame, but report neither.
    socket->stop_listening();
  };
  socket->listen(listener);
  connect("/random/dana/48");
  ASSERT_TRUE(wait_until(loop, [&] { return client_answered_close; }));
  loop.poll_io();
  ASSERT_EQ(kinds(), (std::vector<std::string>{"open", "message"}));
  EXPECT_EQ(events[1].text, "first");
}

TEST_F(WebSocketTest, PeerThatNeverAnswersTheHandshakeTimesOutAsACloseWithoutACode) {
  peer.serve([](tcp::socket s) -> awaitable<void> {
    char byte;
    boost::system::error_code ec;
    // Swallows the request without answering; only a read error, such as the client closing the
    // connection, ends the script.
    while (!ec)
      co_await s.async_read_some(asio::buffer(&byte, 1), asio::redirect_error(use_awaitable, ec));
  });
  socket->set_connect_timeout_ms(100);
  connect("/random/dana/48");
  ASSERT_TRUE(wait_for_events(1));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"close"}));
  EXPECT_FALSE(events[0].code.has_value());
  // The script ends only when its read fails, so this shows that the timeout also closes the
  // connection and does not merely report it.
  EXPECT_TRUE(wait_until(loop, [&] { return peer.done(); }));
}

TEST_F(WebSocketTest, AddressThatCannotBeUsedIsACloseWithoutACode) {
  // In turn: an empty address, a scheme other than ws, a missing host, and a host with a space in
  // it.
  for (const char* bad : {"", "http://127.0.0.1/random/a/1", "ws:///random/a/1", "ws://a b/x"}) {
    SCOPED_TRACE(bad);
    events.clear();
    WebSocket client(loop);
    client.listen(record(events));
    client.connect(bad, 80);
    EXPECT_TRUE(events.empty()) << "events come from the loop, never from inside connect()";
    ASSERT_TRUE(wait_for_events(1));
    EXPECT_EQ(kinds(), (std::vector<std::string>{"close"}));
    EXPECT_FALSE(events[0].code.has_value());
  }
}

TEST_F(WebSocketTest, DestroyingTheClientMidwayIsSilentAndClosesPolitely) {
  int close_code = -1;
  peer.serve(accept_then([&](Ws& ws) -> awaitable<void> {
    co_await ws.async_write(asio::buffer(std::string("hello")), use_awaitable);
    close_code = co_await drain(ws);
  }));
  auto listener = record(events);
  listener.on_message = [&](const std::string& t) {
    events.push_back({"message", t, {}});
    socket.reset();  // from inside its own event
  };
  socket->listen(listener);
  connect("/random/dana/48");
  ASSERT_TRUE(wait_until(loop, [&] { return peer.done(); }));
  loop.poll_io();
  EXPECT_EQ(kinds(), (std::vector<std::string>{"open", "message"}));
  // The closing handshake has to finish after the client object is gone, so whatever carries it
  // out must not depend on that object.
  EXPECT_EQ(close_code, 1000);
}

TEST_F(WebSocketTest, DestroyingTheClientWhileConnectingDeliversNothing) {
  bool accepted = false;
  peer.serve([&](tcp::socket s) -> awaitable<void> {
    accepted = true;
    char byte;
    boost::system::error_code ec;
    while (!ec)
      co_await s.async_read_some(asio::buffer(&byte, 1), asio::redirect_error(use_awaitable, ec));
  });
  connect("/random/dana/48");
  // At this point TCP is connected but the handshake is unanswered, so the reset below falls
  // between connect and open.
  ASSERT_TRUE(wait_until(loop, [&] { return accepted; }));
  socket.reset();
  ASSERT_TRUE(wait_until(loop, [&] { return peer.done(); }));
  loop.poll_io();
  EXPECT_TRUE(events.empty());
}
