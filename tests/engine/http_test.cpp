// HTTP GET against scripted loopback peers: a completed request carries its body and headers
// whatever the status, and every way of not getting an answer is "failed".
#include "engine/http.h"

#include <gtest/gtest.h>

#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <optional>

#include "tests/engine/loopback.h"

using namespace engine;
using namespace loopback;
namespace bhttp = boost::beast::http;

namespace {

// Each test scripts a peer on the same loop as the client, issues a request and then polls until
// the completion has stored its outcome in `result`. Client and peer share one thread and move
// only while the test polls, so the order of events is fixed by the test. `loop` is declared first
// because the client and the peer are built from it, and it is destroyed after both. `result` is
// not cleared by a new request, so a test that sends several must reset it in between.
struct HttpTest : ::testing::Test {
  Loop loop;
  Http http{loop};
  Peer peer{loop.io()};
  std::optional<HttpResult> result;

  std::string url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(peer.port()) + path;
  }
  // The return value says only whether the request was accepted; its outcome arrives later through
  // the callback, so tests assert on this first and on `answered()` next.
  bool get(const std::string& u, const HttpHeaders& headers = {}) {
    return http.get(
        u, [this](const HttpResult& r) { result = r; }, headers);
  }
  bool answered() {
    return wait_until(loop, [&] { return result.has_value(); });
  }
};

// Reads one request, keeps it, and writes `raw` back as the whole answer.
Peer::Script answer_with(std::string raw, bhttp::request<bhttp::string_body>* seen) {
  // `raw` is captured by value because the buffer written below only points at it; the closure,
  // kept by the peer while the script runs, is what holds the text. `seen` must outlive the
  // polling.
  return [raw, seen](tcp::socket s) -> awaitable<void> {
    boost::beast::flat_buffer buffer;
    bhttp::request<bhttp::string_body> req;
    co_await bhttp::async_read(s, buffer, req, use_awaitable);
    if (seen) *seen = req;
    co_await asio::async_write(s, asio::buffer(raw), use_awaitable);
    // Ends the outgoing stream, which is what marks the end of a body sent without a
    // Content-Length and what cuts short one that promised more.
    s.shutdown(tcp::socket::shutdown_send);
  };
}

}  // namespace

TEST_F(HttpTest, CompletedRequestCarriesBodyAndLowerCaseHeaders) {
  bhttp::request<bhttp::string_body> seen;
  peer.serve(
      answer_with("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Chidon-Test: yes\r\n"
                  "Content-Length: 14\r\n\r\n{\"servers\":[]}",
                  &seen));
  ASSERT_TRUE(get(url("/nickname/dana7"), {{"X-Trace", "t1"}}));
  // Nothing has polled since the request was issued, so it cannot have completed yet; the count
  // falls to 0 once the callback has run.
  EXPECT_EQ(http.pending(), 1);
  ASSERT_TRUE(answered());
  EXPECT_FALSE(result->failed);
  EXPECT_EQ(result->body, "{\"servers\":[]}");
  EXPECT_EQ(result->headers["content-type"], "application/json");
  EXPECT_EQ(result->headers["x-chidon-test"], "yes");
  EXPECT_EQ(http.pending(), 0);

  // The peer stores the request before it writes its answer, so `seen` is complete by the time the
  // client has been answered.
  EXPECT_EQ(seen.method(), bhttp::verb::get);
  EXPECT_EQ(seen.target(), "/nickname/dana7");
  EXPECT_EQ(seen[bhttp::field::host], "127.0.0.1:" + std::to_string(peer.port()));
  EXPECT_EQ(seen["X-Trace"], "t1");
  EXPECT_TRUE(seen.body().empty());
}

TEST_F(HttpTest, ErrorStatusStillCompletesWithItsBody) {
  peer.serve(
      answer_with("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\nTrue", nullptr));
  ASSERT_TRUE(get(url("/nickname/x")));
  ASSERT_TRUE(answered());
  EXPECT_FALSE(result->failed);
  EXPECT_EQ(result->body, "True");
}

// With no Content-Length the end of the stream is the only sign that the body is whole, so here a
// close means success, unlike a close that comes before a declared length is reached.
TEST_F(HttpTest, BodyEndingAtConnectionCloseCompletes) {
  peer.serve(answer_with("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"users\":[]}", nullptr));
  ASSERT_TRUE(get(url("/gettop")));
  ASSERT_TRUE(answered());
  EXPECT_FALSE(result->failed);
  EXPECT_EQ(result->body, "{\"users\":[]}");
}

TEST_F(HttpTest, NoUsableAnswerFails) {
  struct Case {
    const char* name;
    const char* raw;
  };
  for (const Case& c :
       {Case{"garbage", "this is not http\r\n\r\n"}, Case{"closed before answering", ""},
        Case{"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nTr"}}) {
    SCOPED_TRACE(c.name);
    // A peer serves a single connection, so each case needs its own, and the address is put
    // together here because `url()` names the fixture's peer.
    Peer one(loop.io());
    one.serve(answer_with(c.raw, nullptr));
    // Without this the previous case's result would satisfy `answered()` at once.
    result.reset();
    ASSERT_TRUE(get("http://127.0.0.1:" + std::to_string(one.port()) + "/gettop"));
    ASSERT_TRUE(answered());
    EXPECT_TRUE(result->failed);
    // In the last case 2 of the 50 promised bytes arrive, and that fragment is not handed on as a
    // body.
    EXPECT_TRUE(result->body.empty());
  }
}

TEST_F(HttpTest, RefusedConnectionFails) {
  // The request is well formed, so it is accepted; the refusal is found only on connecting and is
  // reported through the callback.
  ASSERT_TRUE(get("http://127.0.0.1:" + std::to_string(refused_port(loop.io())) + "/getservers"));
  ASSERT_TRUE(answered());
  EXPECT_TRUE(result->failed);
}

TEST_F(HttpTest, SilentServerIsGivenUpAfterTheTimeOut) {
  peer.serve([this](tcp::socket s) -> awaitable<void> {
    // Holds the connection open without a word until the client goes away.
    char byte;
    // Redirecting the error into `ec` makes the client's disconnect end the loop normally instead
    // of throwing out of the script.
    boost::system::error_code ec;
    while (!ec)
      co_await s.async_read_some(asio::buffer(&byte, 1), asio::redirect_error(use_awaitable, ec));
  });
  // 100 ms is far below the 10 seconds `answered()` waits, so the client's own limit is what ends
  // the request.
  http.set_timeout_ms(100);
  ASSERT_TRUE(get(url("/getservers")));
  ASSERT_TRUE(answered());
  EXPECT_TRUE(result->failed);
  // The script finishes only when its read fails, so this shows that giving up also closes the
  // connection.
  EXPECT_TRUE(wait_until(loop, [&] { return peer.done(); }));
}

TEST_F(HttpTest, DestroyedClientDropsItsCompletion) {
  bool asked = false, called = false;
  peer.serve([&](tcp::socket s) -> awaitable<void> {
    boost::beast::flat_buffer buffer;
    bhttp::request<bhttp::string_body> req;
    co_await bhttp::async_read(s, buffer, req, use_awaitable);
    asked = true;
    // Answers only once the client has gone, then waits for the connection to drop.
    boost::system::error_code ec;
    // The pause suspends the script just after `asked` is set, giving the test its turn to destroy
    // the client before the answer is written.
    asio::steady_timer pause(s.get_executor(), std::chrono::milliseconds(50));
    co_await pause.async_wait(use_awaitable);
    std::string raw = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    // The client may already have closed the connection, so a failed write is an expected end here
    // and not an exception.
    co_await asio::async_write(s, asio::buffer(raw), asio::redirect_error(use_awaitable, ec));
    char byte;
    while (!ec)
      co_await s.async_read_some(asio::buffer(&byte, 1), asio::redirect_error(use_awaitable, ec));
  });
  auto gone = std::make_unique<Http>(loop);
  ASSERT_TRUE(gone->get(url("/gettop"), [&](const HttpResult&) { called = true; }));
  ASSERT_TRUE(wait_until(loop, [&] { return asked; }));
  gone.reset();
  ASSERT_TRUE(wait_until(loop, [&] { return peer.done(); }));
  // One more poll runs handlers that are still queued, so a late completion would show up before
  // the check.
  loop.poll_io();
  EXPECT_FALSE(called);
}

// A refusal is the return value alone: the callback is not run, then or later, and nothing stays
// pending. Ports 0 and 65536 lie just outside the valid range of 1 to 65535.
TEST(HttpUrl, RequestsThatCannotBeIssuedAreRefusedAtOnce) {
  Loop loop;
  Http http(loop);
  bool called = false;
  for (const char* bad : {"", "127.0.0.1/gettop", "ftp://127.0.0.1/x", "http://", "http:///path",
                          "http://127.0.0.1:0/", "http://127.0.0.1:65536/", "http://127.0.0.1:8x/",
                          "http://a b/", "http://host/pa th", "http://host/\r\nX: y",
                          "http://user@host/", "http://[::1/", "https://", "wss://example.com/"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(http.get(bad, [&](const HttpResult&) { called = true; }));
  }
  // The URL is acceptable in this call and the next, so the header alone causes the refusal: a
  // line break in a value would start another header line, and a name cannot contain a space.
  EXPECT_FALSE(http.get("http://127.0.0.1/", [&](const HttpResult&) { called = true; },
                        {{"X-Bad", "a\r\nInjected: 1"}}));
  EXPECT_FALSE(http.get("http://127.0.0.1/", [&](const HttpResult&) { called = true; },
                        {{"Bad Name", "v"}}));
  loop.poll_io();
  EXPECT_FALSE(called);
  EXPECT_EQ(http.pending(), 0);
}

TEST_F(HttpTest, HostNameIsResolvedAndAUrlWithoutPathAsksForTheRoot) {
  bhttp::request<bhttp::string_body> seen;
  // A 204 answer has no body by definition, so it completes without a Content-Length.
  peer.serve(answer_with("HTTP/1.1 204 No Content\r\n\r\n", &seen));
  // The peer listens on IPv4 only, so where the name also resolves to an IPv6 address the client
  // still has to reach the IPv4 one.
  ASSERT_TRUE(get("HTTP://localhost:" + std::to_string(peer.port())));
  ASSERT_TRUE(answered());
  EXPECT_FALSE(result->failed);
  EXPECT_EQ(result->body, "");
  EXPECT_EQ(seen.target(), "/");
}
