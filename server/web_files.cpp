// The folder is a build output that does not change while the server runs, so it is read once:
// no file is opened on an event loop, and a request can only ever name what was read, which
// keeps every path outside the folder out of reach by construction as well as by the checks.
#include "server/web_files.h"

#include <array>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "net/protocol/account_paths.h"
#include "net/protocol/match_paths.h"
#include "server/log.h"
#include "server/tokens.h"

namespace chidon::server {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoCache = "no-cache";
constexpr std::string_view kForever = "public, max-age=31536000, immutable";

std::string_view content_type_of(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript"},
      {".wasm", "application/wasm"},
      {".data", "application/octet-stream"},
      {".png", "image/png"},
      {".mp3", "audio/mpeg"},
      {".ttf", "font/ttf"},
      {".json", "application/json"},
      {".css", "text/css"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && name.find('/', dot) == std::string_view::npos) {
    std::string extension(name.substr(dot));
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [ext, type] : kTypes) {
      if (extension == ext) return type;
    }
  }
  return "application/octet-stream";
}

// An ETag: the first ten bytes of the content's SHA-256.
std::string quoted_digest(const std::string& bytes) {
  return "\"" + sha256_hex(bytes).substr(0, 20) + "\"";
}

std::shared_ptr<const std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad()) throw std::runtime_error("cannot read " + path.string());
  return std::make_shared<const std::string>(std::move(bytes));
}

bool inside(const fs::path& path, const fs::path& root) {
  const fs::path relative = path.lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

std::string_view trim(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Calls `each` with every element of a comma-separated header value, trimmed.
template <class Each>
void for_each_element(std::string_view list, Each each) {
  while (!list.empty()) {
    const size_t comma = list.find(',');
    const std::string_view element = trim(list.substr(0, comma));
    if (!element.empty()) each(element);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
}

WebAnswer refusal(unsigned status, const char* text) {
  WebAnswer a;
  a.status = status;
  a.body = std::make_shared<const std::string>(text);
  return a;
}

}  // namespace

bool accepts_encoding(std::string_view accept_encoding, std::string_view coding) {
  // The q-value of `coding` itself wins over that of "*", whichever comes first.
  std::optional<bool> named, any;
  for_each_element(accept_encoding, [&](std::string_view element) {
    const size_t semicolon = element.find(';');
    const std::string_view name = trim(element.substr(0, semicolon));
    bool wanted = true;
    if (semicolon != std::string_view::npos) {
      std::string_view params = element.substr(semicolon + 1);
      for (;;) {
        const size_t next = params.find(';');
        const std::string_view param = trim(params.substr(0, next));
        if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
          const std::string_view value = trim(param.substr(2));
          double q = 0;
          const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), q);
          wanted = ec == std::errc() && q > 0;
        }
        if (next == std::string_view::npos) break;
        params.remove_prefix(next + 1);
      }
    }
    if (protocol::same_header_name(name, coding) ||
        (coding == "gzip" && protocol::same_header_name(name, "x-gzip"))) {
      named = wanted;
    } else if (name == "*") {
      any = wanted;
    }
  });
  return named.value_or(any.value_or(false));
}

bool etag_matches(std::string_view if_none_match, std::string_view etag) {
  bool found = false;
  for_each_element(if_none_match, [&](std::string_view tag) {
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (tag == "*" || tag == etag) found = true;
  });
  return found;
}

bool name_has_content_hash(std::string_view file_name) {
  bool first = true;
  while (!file_name.empty()) {
    const size_t cut = file_name.find_first_of(".-_");
    const std::string_view part = file_name.substr(0, cut);
    // Eight hex digits at least, with a letter and a digit among them, so that a date or a
    // plain word is not taken for a hash: a miss only costs a revalidation.
    if (!first && part.size() >= 8 &&
        part.find_first_not_of("0123456789abcdef") == std::string_view::npos &&
        part.find_first_of("0123456789") != std::string_view::npos &&
        part.find_first_of("abcdef") != std::string_view::npos)
      return true;
    first = false;
    if (cut == std::string_view::npos) break;
    file_name.remove_prefix(cut + 1);
  }
  return false;
}

WebFiles::WebFiles(const fs::path& dir) {
  std::error_code ec;
  const fs::path root = fs::canonical(dir, ec);
  if (ec || !fs::is_directory(root))
    throw std::runtime_error("--web " + dir.string() + " is not a folder");

  std::unordered_map<std::string, std::shared_ptr<const std::string>> found;
  fs::recursive_directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    // A link is followed only when what it ends at is inside the folder; links to folders are
    // never descended into, so that no loop of links can make the walk endless.
    std::error_code link_ec;
    if (entry.is_symlink(link_ec)) {
      const fs::path target = fs::canonical(entry.path(), link_ec);
      if (link_ec || !inside(target, root)) {
        log_line("web: skipped " + entry.path().string() +
                 ": a link out of the folder or to nothing");
        continue;
      }
    }
    if (!entry.is_regular_file(link_ec)) continue;
    std::string key = "/" + entry.path().lexically_relative(root).generic_string();
    found.emplace(std::move(key), read_whole(entry.path()));
  }
  if (ec) throw std::runtime_error("cannot read --web " + dir.string() + ": " + ec.message());

  // Each file hashed once, though a compressed copy is also a form of the file it copies.
  std::map<std::string, Form> forms;
  for (const auto& [key, bytes] : found) forms.emplace(key, Form{bytes, quoted_digest(*bytes)});
  auto form_of = [&forms](const std::string& key) {
    const auto at = forms.find(key);
    return at == forms.end() ? Form{} : at->second;
  };
  for (const auto& [key, bytes] : found) {
    File file;
    file.content_type = content_type_of(key);
    const std::string_view name = std::string_view(key).substr(key.rfind('/') + 1);
    file.cache_control = name != "index.html" && name_has_content_hash(name) ? kForever : kNoCache;
    file.plain = form_of(key);
    file.br = form_of(key + ".br");
    file.gzip = form_of(key + ".gz");
    bytes_ += bytes->size();
    files_.emplace(key, std::move(file));
  }
}

WebAnswer WebFiles::get(std::string_view target, std::string_view accept_encoding,
                        std::string_view if_none_match) const {
  // A query is the page's own business (cache busting and the like); the file is the same.
  std::string_view path = target.substr(0, target.find_first_of("?#"));
  if (path == "/") path = "/index.html";
  const auto segments = protocol::split_path(path);
  if (!segments) return refusal(400, "Bad Request");
  std::string key;
  for (const std::string& s : *segments) {
    // What would step out of the folder, encoded or not, is refused before any lookup.
    if (s == "." || s == ".." || s.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
      return refusal(400, "Bad Request");
    if (s.empty()) return refusal(404, "Not Found");  // a folder, or "//"
    key += '/';
    key += s;
  }
  const auto at = files_.find(key);
  if (at == files_.end()) return refusal(404, "Not Found");
  const File& file = at->second;

  const Form* form = &file.plain;
  std::string_view encoding;
  if (file.br.body && accepts_encoding(accept_encoding, "br")) {
    form = &file.br;
    encoding = "br";
  } else if (file.gzip.body && accepts_encoding(accept_encoding, "gzip")) {
    form = &file.gzip;
    encoding = "gzip";
  }
  WebAnswer a;
  a.content_type = file.content_type;
  a.content_encoding = encoding;
  a.cache_control = file.cache_control;
  a.etag = form->etag;
  a.vary_encoding = file.br.body || file.gzip.body;
  if (!if_none_match.empty() && etag_matches(if_none_match, form->etag)) {
    a.status = 304;
    return a;
  }
  a.body = form->body;
  return a;
}

}  // namespace chidon::server
