// Loopback sockets with deadlines: non-blocking connects retried while the peer starts, poll()
// for every read and write, and a one-shot HTTP/1.1 GET that reads to the close.
#include "tests/e2e/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <thread>
#include <utility>

namespace chidon::e2e {

namespace {

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : int(left.count());
}

// One connection attempt; -1 when the port does not take it before `deadline`.
int try_connect(int port, Clock::time_point deadline) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int err = 0;
    socklen_t len = sizeof err;
    if (::poll(&p, 1, remaining_ms(deadline)) == 1 &&
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
      return fd;
  }
  ::close(fd);
  return -1;
}

}  // namespace

LoopbackSocket::LoopbackSocket(int port, Clock::time_point deadline) {
  while ((fd_ = try_connect(port, deadline)) < 0) {
    if (Clock::now() >= deadline)
      throw std::runtime_error("nothing took a connection on 127.0.0.1:" + std::to_string(port));
    // The peer is still starting: its listener is not up yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  reader_ = LineReader(fd_);
}

LoopbackSocket::~LoopbackSocket() {
  if (fd_ >= 0) ::close(fd_);
}

void LoopbackSocket::write_all(const std::string& data, Clock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += std::size_t(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, remaining_ms(deadline)) == 1) continue;
      throw std::runtime_error("the peer took no data before the deadline");
    }
    throw std::runtime_error("the connection was lost while writing");
  }
}

bool LineReader::fill(Clock::time_point deadline) {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, remaining_ms(deadline)) != 1)
    throw std::runtime_error("nothing came before the deadline");
  char chunk[65536];
  const ssize_t n = ::read(fd_, chunk, sizeof chunk);
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
    throw std::runtime_error("the connection was lost while reading");
  if (n > 0) buffered_.append(chunk, std::size_t(n));
  return n != 0;
}

std::string LineReader::next(Clock::time_point deadline) {
  for (;;) {
    if (auto end = buffered_.find('\n'); end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    if (!fill(deadline)) throw std::runtime_error("the stream ended before a whole line");
  }
}

std::string LineReader::rest(Clock::time_point deadline) {
  while (fill(deadline)) {
  }
  return std::exchange(buffered_, {});
}

namespace {

// The whole reply to GET `path`: its head up to the blank line, then its body.
std::pair<std::string, std::string> get_reply(int port, const std::string& path, int real_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(real_ms);
  LoopbackSocket s(port, deadline);
  s.write_all("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
              deadline);
  const std::string reply = s.read_to_end(deadline);
  const auto head_end = reply.find("\r\n\r\n");
  if (reply.rfind("HTTP/1.1 200", 0) != 0 || head_end == std::string::npos)
    throw std::runtime_error("GET " + path + ": " + reply.substr(0, reply.find('\r')));
  return {reply.substr(0, head_end + 2), reply.substr(head_end + 4)};
}

}  // namespace

std::string http_get(int port, const std::string& path, int real_ms) {
  return get_reply(port, path, real_ms).second;
}

std::string register_nickname(int port, const std::string& nickname) {
  const auto [head, body] = get_reply(port, "/nickname/" + nickname, 10000);
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  constexpr std::string_view field = "\r\nx-chidon-token:";
  const auto at = lower.find(field);
  if (body != "True" || at == std::string::npos)
    throw std::runtime_error("the nickname " + nickname + " was not registered: " + body);
  const auto from = head.find_first_not_of(' ', at + field.size());
  return head.substr(from, head.find('\r', from) - from);
}

}  // namespace chidon::e2e
