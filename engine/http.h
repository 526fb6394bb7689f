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

class Http {
 public:
  explicit Http(Loop& loop);
  ~Http();
  // Starts a GET of `url` ("http://host:port/path"). Returns false when the request can't
  // even be issued (a malformed URL); then the completion is never called.
  bool get(const std::string& url, std::function<void(const HttpResult&)> done,
           const HttpHeaders& headers = {});
  // Requests in flight (for tests that wait for completions).
  int pending() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace engine
