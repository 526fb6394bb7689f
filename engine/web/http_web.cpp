// HTTP GET in the page, through the browser's fetch: the same two outcomes as the desktop client
// ("failed", or "completed with a body" and its headers, whatever the status code).
#include <emscripten.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "engine/http.h"
#include "engine/url.h"
#include "engine/web/page.h"

namespace engine {

namespace {

// clang-format off
// Starts request `id`; its end comes back through chidon_http_done. Redirects are not followed,
// as on the desktop (the answer to a redirect is a body like any other, here an empty one).
EM_JS(void, js_fetch, (int id, const char* url, const char* headers_json, int timeout_ms), {
  var target = UTF8ToString(url);
  var headers = JSON.parse(UTF8ToString(headers_json));
  var abort = new AbortController();
  var timer = setTimeout(function() { abort.abort(); }, timeout_ms);
  var deliver = function(failed, bytes, head) {
    clearTimeout(timer);
    var body = _malloc(bytes.length || 1);
    HEAPU8.set(bytes, body);
    var n = lengthBytesUTF8(head) + 1;
    var h = _malloc(n);
    stringToUTF8(head, h, n);
    _chidon_http_done(id, failed, body, bytes.length, h);
    _free(body);
    _free(h);
  };
  fetch(target, {headers: headers, signal: abort.signal, cache: "no-store", redirect: "manual",
                 credentials: "same-origin"})
    .then(function(response) {
      var head = "";
      response.headers.forEach(function(value, name) { head += name + "\n" + value + "\n"; });
      return response.arrayBuffer().then(function(buffer) {
        deliver(0, new Uint8Array(buffer), head);
      });
    })
    .catch(function() { deliver(1, new Uint8Array(0), ""); });
});
// clang-format on

struct Request {
  std::weak_ptr<int> pending;  // the client's count; gone with the client
  std::function<void(const HttpResult&)> done;
};

std::map<int, Request>& requests() {
  static std::map<int, Request> all;
  return all;
}
int next_id = 0;

}  // namespace

struct Http::Impl {
  std::shared_ptr<int> pending = std::make_shared<int>(0);
  int timeout = Http::timeout_ms;
};

Http::Http(Loop&) : impl_(std::make_shared<Impl>()) {}

// A client that goes first drops its completions: the answers find no owner.
Http::~Http() = default;

bool Http::get(const std::string& url, std::function<void(const HttpResult&)> done,
               const HttpHeaders& headers) {
  if (!parse_url(url)) return false;
  nlohmann::json head = nlohmann::json::object();
  for (const auto& [name, value] : headers) {
    if (!valid_header(name, value)) return false;
    head[name] = value;
  }
  const int id = ++next_id;
  requests()[id] = Request{impl_->pending, std::move(done)};
  ++*impl_->pending;
  js_fetch(id, url.c_str(), head.dump().c_str(), impl_->timeout);
  return true;
}

int Http::pending() const {
  return *impl_->pending;
}

void Http::set_timeout_ms(int ms) {
  impl_->timeout = ms;
}

}  // namespace engine

extern "C" EMSCRIPTEN_KEEPALIVE void chidon_http_done(int id, int failed, const char* body,
                                                      int size, const char* head) {
  auto& all = engine::requests();
  auto it = all.find(id);
  if (it == all.end()) return;
  engine::Request request = std::move(it->second);
  all.erase(it);
  auto pending = request.pending.lock();
  if (!pending) return;
  --*pending;
  if (!request.done) return;
  engine::web::before_event();
  engine::HttpResult result;
  result.failed = failed != 0;
  if (!result.failed) {
    result.body.assign(body, std::size_t(size));
    // Names come lower case from the browser, one "name\nvalue\n" pair each.
    std::string all_head(head);
    std::size_t at = 0;
    while (at < all_head.size()) {
      const auto name_end = all_head.find('\n', at);
      if (name_end == std::string::npos) break;
      const auto value_end = all_head.find('\n', name_end + 1);
      if (value_end == std::string::npos) break;
      result.headers[all_head.substr(at, name_end - at)] =
          all_head.substr(name_end + 1, value_end - name_end - 1);
      at = value_end + 1;
    }
  }
  request.done(result);
}
