// The web folder over real loopback HTTP: types, precompressed forms, revalidation, every way of
// reaching outside the folder, and the Account service answering its own paths beside it.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <fstream>

#include "server/server.h"
#include "support.h"

namespace chidon::server::testing {
namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Sends `request` (a request line and headers, without the blank line) and parses the answer;
// status 0 when there was none.
HttpReply exchange(uint16_t port, const std::string& request, const std::string& from = "",
                   bool head = false) {
  const std::string raw = raw_exchange(port, request + "\r\nConnection: close\r\n\r\n", from);
  HttpReply reply;
  http::response_parser<http::string_body> parser;
  parser.skip(head);
  boost::beast::error_code ec;
  parser.eager(true);
  parser.put(boost::asio::buffer(raw), ec);
  if (!parser.is_header_done()) return reply;
  if (!head && !parser.is_done()) parser.put_eof(ec);
  const auto& res = parser.get();
  reply.status = res.result_int();
  reply.body = res.body();
  for (const auto& f : res) {
    std::string name(f.name_string());
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    reply.headers[name] = std::string(f.value());
  }
  return reply;
}

std::string header(const HttpReply& r, const std::string& name) {
  return r.headers.contains(name) ? r.headers.at(name) : "";
}

class WebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site_ = dir_.path() / "site";
    write_file(dir_.path() / "secret.txt", kSecret);
    write_file(site_ / "index.html", "<!doctype html><title>chidon</title>");
    write_file(site_ / "chidon.js", "plain js");
    write_file(site_ / "chidon.js.gz", "gzip js");
    write_file(site_ / "chidon.js.br", "brotli js");
    write_file(site_ / "chidon.wasm", std::string("\0asm\1\0\0\0", 8));
    write_file(site_ / "chidon.data", "data");
    write_file(site_ / "chidon.data.gz", "gzip data");
    write_file(site_ / "main.3fa9c01b.js", "hashed");
    write_file(site_ / "ui" / "bg.png", "png");
    for (const char* name :
         {"a.mp3", "a.ttf", "a.json", "a.css", "a.svg", "favicon.ico", "a.txt", "a.bin", "README"})
      write_file(site_ / "misc" / name, name);
    fs::create_symlink(dir_.path() / "secret.txt", site_ / "leak.txt");
    fs::create_symlink(dir_.path(), site_ / "up");
    fs::create_symlink(site_ / "index.html", site_ / "home.html");
    write_file(site_ / "gettop", "a file that the top list hides");
    Options o = test_options(dir_.path());
    o.web_dir = site_.string();
    server_ = std::make_unique<Server>(o);
    server_->start();
  }

  HttpReply get(const std::string& target, const std::string& headers = "") {
    return exchange(server_->http_port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1" +
                                              (headers.empty() ? "" : "\r\n" + headers));
  }

  static constexpr const char* kSecret = "the secret beside the folder";
  TempDir dir_;
  fs::path site_;
  std::unique_ptr<Server> server_;
};

TEST_F(WebTest, EachFileGoesOutWithTheTypeOfItsExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/", "text/html; charset=utf-8"},
      {"/index.html", "text/html; charset=utf-8"},
      {"/chidon.js", "text/javascript"},
      {"/chidon.wasm", "application/wasm"},
      {"/chidon.data", "application/octet-stream"},
      {"/ui/bg.png", "image/png"},
      {"/misc/a.mp3", "audio/mpeg"},
      {"/misc/a.ttf", "font/ttf"},
      {"/misc/a.json", "application/json"},
      {"/misc/a.css", "text/css"},
      {"/misc/a.svg", "image/svg+xml"},
      {"/misc/favicon.ico", "image/x-icon"},
      {"/misc/a.txt", "text/plain; charset=utf-8"},
      {"/misc/a.bin", "application/octet-stream"},
      {"/misc/README", "application/octet-stream"},
  };
  for (const auto& [target, type] : cases) {
    const HttpReply r = get(target);
    EXPECT_EQ(r.status, 200u) << target;
    EXPECT_EQ(header(r, "content-type"), type) << target;
    EXPECT_EQ(header(r, "x-content-type-options"), "nosniff") << target;
  }
  EXPECT_EQ(get("/").body, "<!doctype html><title>chidon</title>");
  EXPECT_EQ(get("/chidon.wasm").body, std::string("\0asm\1\0\0\0", 8));
  EXPECT_EQ(get("/misc/a.json").body, "a.json");
  EXPECT_EQ(get("/index.html?v=2").status, 200u);
}

TEST_F(WebTest, APrecompressedFormGoesOutWhenTheRequestAcceptsIt) {
  struct Case {
    const char* target;
    const char* accept;  // null: no Accept-Encoding at all
    const char* body;
    const char* encoding;
  };
  const Case cases[] = {
      {"/chidon.js", nullptr, "plain js", ""},
      {"/chidon.js", "identity", "plain js", ""},
      {"/chidon.js", "gzip", "gzip js", "gzip"},
      {"/chidon.js", "GZip", "gzip js", "gzip"},
      {"/chidon.js", "x-gzip", "gzip js", "gzip"},
      {"/chidon.js", "br", "brotli js", "br"},
      {"/chidon.js", "gzip, deflate, br", "brotli js", "br"},
      {"/chidon.js", "br;q=0, gzip", "gzip js", "gzip"},
      {"/chidon.js", "br; q=0.000, gzip;q=0.5", "gzip js", "gzip"},
      {"/chidon.js", "gzip;q=0, br;q=0", "plain js", ""},
      {"/chidon.js", "*", "brotli js", "br"},
      {"/chidon.js", "*;q=0", "plain js", ""},
      {"/chidon.js", "br;q=0, *", "gzip js", "gzip"},
      {"/chidon.js", "deflate", "plain js", ""},
      {"/chidon.data", "br, gzip", "gzip data", "gzip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + (c.accept ? c.accept : "(none)"));
    const HttpReply r = get(c.target, c.accept ? std::string("Accept-Encoding: ") + c.accept : "");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(header(r, "content-encoding"), c.encoding);
    // The type is the file's, whichever form goes out.
    EXPECT_EQ(header(r, "content-type"), std::string(c.target) == "/chidon.js"
                                             ? "text/javascript"
                                             : "application/octet-stream");
    EXPECT_EQ(header(r, "vary"), "Accept-Encoding");
  }
  // A file with no compressed form beside it goes out as it is, and says nothing of encodings.
  const HttpReply wasm = get("/chidon.wasm", "Accept-Encoding: br, gzip");
  EXPECT_EQ(wasm.body, std::string("\0asm\1\0\0\0", 8));
  EXPECT_EQ(header(wasm, "content-encoding"), "");
  EXPECT_EQ(header(wasm, "vary"), "");
  // Each form has a tag of its own, since a cache must not answer one with the other.
  const std::string plain = header(get("/chidon.js"), "etag");
  const std::string gz = header(get("/chidon.js", "Accept-Encoding: gzip"), "etag");
  const std::string br = header(get("/chidon.js", "Accept-Encoding: br"), "etag");
  EXPECT_NE(plain, gz);
  EXPECT_NE(plain, br);
  EXPECT_NE(gz, br);
}

TEST_F(WebTest, OnlyAHashedNameIsCachedForGood) {
  EXPECT_EQ(header(get("/"), "cache-control"), "no-cache");
  EXPECT_EQ(header(get("/index.html"), "cache-control"), "no-cache");
  EXPECT_EQ(header(get("/chidon.wasm"), "cache-control"), "no-cache");
  EXPECT_EQ(header(get("/main.3fa9c01b.js"), "cache-control"),
            "public, max-age=31536000, immutable");
  for (const char* target : {"/", "/chidon.wasm", "/main.3fa9c01b.js"}) {
    const std::string etag = header(get(target), "etag");
    EXPECT_EQ(etag.size(), 22u) << target;
    EXPECT_EQ(etag.front(), '"') << target;
  }
}

TEST_F(WebTest, ARevalidationWithTheTagIsAnsweredNotModified) {
  const HttpReply first = get("/");
  const std::string etag = header(first, "etag");
  ASSERT_FALSE(etag.empty());
  const std::pair<std::string, unsigned> cases[] = {
      {etag, 304},
      {"W/" + etag, 304},
      {"\"other\", " + etag, 304},
      {"*", 304},
      {"\"other\"", 200},
      {etag.substr(1, etag.size() - 2), 200},  // the tag without its quotes is another one
  };
  for (const auto& [if_none_match, status] : cases) {
    const HttpReply r = get("/", "If-None-Match: " + if_none_match);
    EXPECT_EQ(r.status, status) << if_none_match;
    if (status == 304) {
      EXPECT_EQ(r.body, "") << if_none_match;
      EXPECT_EQ(header(r, "etag"), etag);
      EXPECT_EQ(header(r, "cache-control"), "no-cache");
    }
  }
  // The plain form's tag does not stand for the compressed one.
  const std::string js = header(get("/chidon.js"), "etag");
  EXPECT_EQ(get("/chidon.js", "If-None-Match: " + js).status, 304u);
  const HttpReply gz = get("/chidon.js", "If-None-Match: " + js + "\r\nAccept-Encoding: gzip");
  EXPECT_EQ(gz.status, 200u);
  EXPECT_EQ(gz.body, "gzip js");
}

TEST_F(WebTest, NothingOutsideTheFolderIsReached) {
  const std::pair<const char*, unsigned> cases[] = {
      {"/../secret.txt", 400},
      {"/ui/../../secret.txt", 400},
      {"/ui/../index.html", 400},
      {"/./index.html", 400},
      {"/%2e%2e/secret.txt", 400},
      {"/%2E%2E%2Fsecret.txt", 400},
      {"/..%2fsecret.txt", 400},
      {"/ui%2f..%2f..%2fsecret.txt", 400},
      {"/%2e%2e%5csecret.txt", 400},
      {"/index.html%00", 400},
      {"/index.html%00.png", 400},
      {"/%zz", 400},
      {"/%", 400},
      {"../secret.txt", 400},
      {"http://127.0.0.1/../secret.txt", 400},
      {"//etc/passwd", 404},
      {"/etc/passwd", 404},
      {"/secret.txt", 404},
      {"/leak.txt", 404},       // a link to the file beside the folder
      {"/up/secret.txt", 404},  // a link to the folder above
      {"/ui", 404},
      {"/ui/", 404},
      {"/misc//a.txt", 404},
  };
  for (const auto& [target, status] : cases) {
    const HttpReply r = get(target);
    EXPECT_EQ(r.status, status) << target;
    EXPECT_EQ(r.body.find("secret beside"), std::string::npos) << target;
  }
  // A link that stays inside the folder is an ordinary file.
  EXPECT_EQ(get("/home.html").body, "<!doctype html><title>chidon</title>");
  EXPECT_EQ(get("/ui/bg.png").status, 200u);
}

TEST_F(WebTest, HeadSendsTheHeadersOfTheGetAlone) {
  const uint16_t port = server_->http_port();
  const HttpReply head =
      exchange(port, "HEAD /chidon.wasm HTTP/1.1\r\nHost: 127.0.0.1", "", /*head=*/true);
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(header(head, "content-length"), "8");
  EXPECT_EQ(header(head, "content-type"), "application/wasm");
  EXPECT_FALSE(header(head, "etag").empty());
  // Nothing follows the headers: what came back ends with them.
  const std::string raw = raw_exchange(
      port, "HEAD /chidon.wasm HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(raw.ends_with("\r\n\r\n")) << raw;

  EXPECT_EQ(exchange(port, "HEAD /missing.js HTTP/1.1\r\nHost: x", "", true).status, 404u);
  const HttpReply post = exchange(port, "POST /index.html HTTP/1.1\r\nHost: x");
  EXPECT_EQ(post.status, 405u);
  EXPECT_EQ(header(post, "allow"), "GET, HEAD");
}

TEST_F(WebTest, AMissingFileIsNotFound) {
  for (const char* target : {"/missing.js", "/chidon.js.zst", "/ui/none.png", "/index.htm"}) {
    const HttpReply r = get(target);
    EXPECT_EQ(r.status, 404u) << target;
    EXPECT_EQ(r.body, "Not Found") << target;
  }
}

TEST_F(WebTest, TheAccountServiceStillAnswersItsOwnPaths) {
  const uint16_t port = server_->http_port();
  EXPECT_EQ(nlohmann::json::parse(http_get(port, "/getservers").body),
            (nlohmann::json{{"servers", {"127.0.0.1"}}}));
  const HttpReply registered = http_get(port, "/nickname/webby");
  EXPECT_EQ(registered.body, "True");
  EXPECT_EQ(registered.headers.at("x-chidon-token").size(), 32u);
  EXPECT_EQ(http_get(port, "/gettop").body, R"({"users":[]})");
  EXPECT_EQ(http_get(port, "/%67ettop").body, R"({"users":[]})");
  EXPECT_EQ(http_get(port, "/update/webby/1").status, 403u);
  EXPECT_EQ(http_get(port, "/nickname").status, 404u);
  EXPECT_EQ(http_get(port, "/gettop?x").status, 404u);
  EXPECT_EQ(http_get(port, "/gettop", "", "HEAD").status, 405u);
  EXPECT_EQ(http_get(port, "/gettop", "", "POST").headers.at("allow"), "GET");
}

TEST_F(WebTest, TheConnectionLimitCountsTheWebFilesToo) {
  server_.reset();
  Options o = test_options(dir_.path());
  o.web_dir = site_.string();
  o.limits.connections_per_address = 1;
  server_ = std::make_unique<Server>(o);
  server_->start();
  // A connection that says nothing holds the one place; the next one is over the limit.
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket silent(io);
  silent.connect({boost::asio::ip::make_address("127.0.0.1"), server_->http_port()});
  EXPECT_EQ(get("/").status, 429u);
  EXPECT_EQ(exchange(server_->http_port(), "GET / HTTP/1.1\r\nHost: x", "127.0.0.2").status, 200u);
}

TEST(WebFolder, AServerWithoutItsFolderDoesNotStart) {
  TempDir dir;
  Options o = test_options(dir.path());
  o.web_dir = (dir.path() / "missing").string();
  EXPECT_THROW(Server{o}, std::runtime_error);
  write_file(dir.path() / "file", "x");
  o.web_dir = (dir.path() / "file").string();
  EXPECT_THROW(Server{o}, std::runtime_error);
}

}  // namespace
}  // namespace chidon::server::testing
