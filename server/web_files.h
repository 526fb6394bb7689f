// The browser build of the game, served from a folder read whole into memory at start-up:
// the answer to a GET or HEAD of one of its files, with its type, encoding and cache rule.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace chidon::server {

struct WebAnswer {
  unsigned status = 200;
  std::string_view content_type = "text/plain; charset=utf-8";
  std::shared_ptr<const std::string> body;  // for a HEAD, only its size is sent; empty for 304
  std::string_view content_encoding;        // "br", "gzip" or none
  std::string_view cache_control;
  std::string_view etag;
  bool vary_encoding = false;  // the file has precompressed forms, chosen by Accept-Encoding
};

class WebFiles {
 public:
  // Reads every regular file under `dir`, following only the symbolic links that stay inside
  // it; throws std::runtime_error when `dir` is not a readable folder or a file can't be read.
  explicit WebFiles(const std::filesystem::path& dir);

  // `target` is the request target as it came; the two headers' values may be empty.
  WebAnswer get(std::string_view target, std::string_view accept_encoding,
                std::string_view if_none_match) const;

  size_t file_count() const { return files_.size(); }
  size_t bytes() const { return bytes_; }

 private:
  struct Form {
    std::shared_ptr<const std::string> body;
    std::string etag;  // quoted, as sent
  };
  struct File {
    std::string_view content_type;
    std::string_view cache_control;
    Form plain, br, gzip;  // br and gzip: a null body when there is no such file beside it
  };

  std::unordered_map<std::string, File> files_;  // by decoded path, "/index.html"
  size_t bytes_ = 0;
};

// Whether the request's Accept-Encoding lets `coding` ("br", "gzip") be sent: listed, or
// covered by "*", with a q-value above zero. Case does not matter.
bool accepts_encoding(std::string_view accept_encoding, std::string_view coding);

// Whether If-None-Match names `etag` (or is "*"), weak tags matching as strong ones do.
bool etag_matches(std::string_view if_none_match, std::string_view etag);

// Whether a file's name carries a content hash ("main.3fa9c01b.js", "app-0d4e2f7a9c.wasm"), so
// that a changed file always gets a new name and may be cached for good.
bool name_has_content_hash(std::string_view file_name);

}  // namespace chidon::server
