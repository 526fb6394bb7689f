// /proc readings and bounded clients for the fault tests.
#include "tests/reliability/processes.h"

#include <dirent.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <thread>

namespace chidon::reliability {

// Observes the server process through /proc and talks to it over HTTP and WebSocket on loopback. A
// plain request connects, writes and hands its socket to read_answer, while a Player keeps one
// socket, handshakes once and then exchanges frames. The at-once helpers connect everybody on the
// calling thread and hold the worker threads on a latch, so that only the sending races. This
// first function runs the binary with --help on its first call and keeps the resulting list for
// the rest of the process.
std::vector<std::string> without_client_limits() {
  static const std::vector<std::string> options = [] {
    std::vector<std::string> out;
#ifdef CHIDON_SERVER_BIN
    std::string help;
    if (FILE* p = ::popen(CHIDON_SERVER_BIN " --help", "r")) {
      char chunk[4096];
      for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, p)) > 0;) help.append(chunk, n);
      ::pclose(p);
    }
    // An option the help text does not name is left out, so a binary that lacks it is not started
    // with it. If only --messages-per-second is listed, the result is that option followed by "0".
    for (const char* option :
         {"--nickname-checks-per-minute", "--connections-per-address", "--messages-per-second"}) {
      if (help.find(option) != std::string::npos) {
        out.push_back(option);
        out.push_back("0");
      }
    }
#endif
    return out;
  }();
  return options;
}

int server_pid(const test::Server& server) {
  // /proc separates arguments with NUL bytes. The closing NUL keeps port 808 from matching a
  // process started with 8080.
  const std::string wanted =
      std::string("--ws-port") + '\0' + std::to_string(server.ws_port()) + '\0';
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only names made wholly of digits are processes; this also makes the stoi below valid.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may exit between the listing and this open. It then reads as an empty command line
    // and matches nothing.
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(in)), {});
    if (cmdline.find("chidon-server") != std::string::npos &&
        cmdline.find(wanted) != std::string::npos)
      return std::stoi(name);
  }
  return -1;
}

long resident_kib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // From "VmRSS:   1234 kB" the cut leaves "   1234 kB"; stol skips the blanks and stops at the
    // unit, giving 1234.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

int open_descriptors(int pid) {
  std::error_code ec;
  int n = 0;
  // The error_code forms end the count instead of throwing when the process goes away. A directory
  // that cannot be opened counts as 0.
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

// The answer on `s`, read until its length (or until the server closes when none is given).
HttpAnswer read_answer(RawSocket& s) {
  HttpAnswer a;
  const std::optional<std::string> head = s.read_head();
  // The three status digits stand after the nine characters of "HTTP/1.1 ", so a head shorter than
  // 12 cannot hold them and the answer keeps status 0.
  if (!head || head->size() < 12) return a;
  a.status = std::atoi(head->c_str() + 9);
  size_t at = head->find("\r\n") + 2;
  // The blank line that ends the head yields an empty `line` without a colon, which is skipped and
  // brings `at` to the end.
  while (at < head->size()) {
    const size_t end = head->find("\r\n", at);
    const std::string line = head->substr(at, end - at);
    at = end + 2;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    // Header names compare without regard to case, so they are stored lowered for the lookups here
    // and in register_name.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    a.headers[name] = value;
  }
  const auto length = a.headers.find("content-length");
  // Without a length, up to 1 MiB is asked for, and the read ends when the server closes or the
  // time runs out. A body cut short is returned as far as it came.
  a.body = s.read_bytes(length != a.headers.end() ? std::stoul(length->second) : size_t(1) << 20);
  return a;
}

HttpAnswer http_raw(int port, const std::string& request) {
  RawSocket s = RawSocket::connect(port);
  if (!s.valid()) return {};
  s.write(request);
  return read_answer(s);
}

std::vector<HttpAnswer> http_at_once(int port, const std::vector<std::string>& requests) {
  std::vector<RawSocket> sockets;
  // The vector is complete before any thread starts, so no later growth can move a socket that a
  // thread is using.
  for (size_t i = 0; i < requests.size(); ++i) sockets.push_back(RawSocket::connect(port));
  std::vector<HttpAnswer> answers(requests.size());
  std::latch go(1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < requests.size(); ++i) {
    // `i` is captured by value because the loop goes on changing it. Each thread touches only its
    // own index, so sockets and answers need no lock.
    threads.emplace_back([&, i] {
      go.wait();
      sockets[i].write(requests[i]);
      answers[i] = read_answer(sockets[i]);
    });
  }
  go.count_down();
  for (std::thread& t : threads) t.join();
  return answers;
}

std::string get_request(const std::string& target, const std::string& token) {
  // Asking the server to close lets read_answer finish promptly even when the answer carries no
  // length.
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (!token.empty()) request += "Authorization: Bearer " + token + "\r\n";
  return request + "\r\n";
}

HttpAnswer http_get(int port, const std::string& target, const std::string& token) {
  return http_raw(port, get_request(target, token));
}

std::string register_name(int port, const std::string& name) {
  const HttpAnswer a = http_get(port, "/nickname/" + name);
  if (a.body != "True" || !a.headers.contains("x-chidon-token")) return {};
  return a.headers.at("x-chidon-token");
}

std::map<std::string, std::string> Names::headers(const std::string& nickname) {
  // The lock is held across the HTTP request, so two threads asking for the same nickname cannot
  // both register it. Registrations of different names wait for each other too.
  std::lock_guard lock(mutex_);
  std::string& token = tokens_[nickname];
  // A refused registration leaves the token empty, so the next call for that nickname tries again.
  if (token.empty()) token = register_name(http_port_, nickname);
  return {{"Authorization", "Bearer " + token}};
}

Player::Player(int port, const std::string& path, const std::map<std::string, std::string>& headers)
    : socket_(RawSocket::connect(port)) {
  handshake(path, headers);
}

void Player::handshake(const std::string& path, const std::map<std::string, std::string>& headers) {
  // With no connection the status stays 0 and open() is false.
  if (socket_.valid()) status_ = client_handshake(socket_, path, headers);
}

std::vector<Player> players_at_once(
    int port, const std::vector<std::string>& paths,
    const std::vector<std::map<std::string, std::string>>& headers) {
  std::vector<Player> players;
  for (size_t i = 0; i < paths.size(); ++i) players.emplace_back(RawSocket::connect(port));
  std::latch go(1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < paths.size(); ++i) {
    threads.emplace_back([&, i] {
      go.wait();
      static const std::map<std::string, std::string> none;
      // `headers` may be shorter than `paths`; the players beyond its end send no extra headers.
      players[i].handshake(paths[i], i < headers.size() ? headers[i] : none);
    });
  }
  go.count_down();
  for (std::thread& t : threads) t.join();
  return players;
}

void Player::send_frame(const Frame& frame) {
  // Each frame gets a new masking key, computed modulo 2^32. From the initial 7 the first is 7 *
  // 1664525 + 1013904223 = 1025555898, and each Player goes through the same sequence, so runs
  // repeat exactly.
  key_ = key_ * 1664525u + 1013904223u;
  socket_.write(encode(frame, key_));
}

void Player::send(const nlohmann::json& message) {
  send_frame(Frame{op::text, message.dump()});
}

std::optional<nlohmann::json> Player::next(Ms bound) {
  // The deadline is fixed once, so a server that keeps sending pings cannot stretch the wait
  // beyond `bound`.
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!ended_) {
    const auto left = std::chrono::duration_cast<Ms>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    Received r;
    const ReadResult got = socket_.read_frame(r, left);
    if (got == ReadResult::timeout) return std::nullopt;
    if (got == ReadResult::eof) {
      ended_ = true;
      break;
    }
    if (r.opcode == op::ping) {
      send_frame(Frame{op::pong, r.payload});
    } else if (r.opcode == op::close) {
      close_code_ = r.close_code().value_or(0);
      // Only the two code bytes are echoed, without the reason. An empty payload gives an empty
      // close.
      send_frame(Frame{op::close, r.payload.substr(0, 2)});
      ended_ = true;
    } else if (r.opcode == op::text) {
      // Text that is not JSON comes back as a discarded value, neither thrown nor reported as
      // nullopt.
      return nlohmann::json::parse(r.payload, nullptr, false);
    }
  }
  return std::nullopt;
}

// Messages of other types met on the way are consumed and lost to later calls. Each call of next()
// gets only the time that remains, so the whole search stays within `bound`.
std::optional<nlohmann::json> Player::until(const std::string& type, Ms bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const auto left = std::chrono::duration_cast<Ms>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    std::optional<nlohmann::json> m = next(left);
    if (!m) return std::nullopt;
    // value() throws on anything but an object, so the type check has to come first.
    if (m->is_object() && m->value("type", "") == type) return m;
  }
}

}  // namespace chidon::reliability
