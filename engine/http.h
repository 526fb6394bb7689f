// HTTP GET on the loop thread: the completion says only "failed" or "completed with a body"
// (plus the response headers); the status code is not looked at.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/loop.h"

namespace engine {

struct HttpResult {
  bool failed = true;
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
};

using HttpHeaders = std::map<std::string, std::string>;

// Whether a header can go out as given: a token for a name and a value without line breaks, so
// that nothing a caller passes can add headers of its own or split the request.
bool valid_header(const std::string& name, const std::string& value);

class Http {
 public:
  explicit Http(Loop& loop);
  ~Http();
  // Starts a GET of `url` ("http://host:port/path", or "https://..." over TLS with the server's
  // certificate and name checked). Returns false when the request can't even be issued (a
  // malformed URL); then the completion is never called.
  bool get(const std::string& url, std::function<void(const HttpResult&)> done,
           const HttpHeaders& headers = {});
  // Requests in flight (for tests that wait for completions).
  int pending() const;

  // A request still unanswered after this long (real time: the network's clock, not the loop's)
  // is given up as failed, so a dead server can't hold it for ever. Tests shorten it.
  static constexpr int timeout_ms = 30000;
  void set_timeout_ms(int ms);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace engine
