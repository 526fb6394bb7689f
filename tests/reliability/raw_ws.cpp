// Frame encoding and parsing by the letter of RFC 6455 section 5.2, and blocking socket I/O
// bounded by poll(), so that a peer that stops talking can never hang a test.
#include "tests/reliability/raw_ws.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace chidon::reliability {

namespace {

using Clock = std::chrono::steady_clock;

// Speaks HTTP upgrades and WebSocket frames as raw bytes over loopback TCP, from the client's or
// the server's side. encode() builds frames with whatever header fields the caller asks for,
// consistent or not. On the way in, fill() appends received bytes to one buffer that all the
// readers share, so bytes that arrive behind an HTTP head stay there for the first read_frame().
// The handshake therefore has to be read before any frame. Readers turn their bound into a single
// deadline, and this helper gives what is left of it, never below 0, since poll() takes a negative
// time-out as endless.
int ms_left(Clock::time_point until) {
  const auto left = std::chrono::duration_cast<Ms>(until - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Three bytes become four digits, and missing bytes are padded with '='. The single byte 77 gives
// v = 0x4D0000, digits 19 and 16, and so "TQ==".
std::string base64(const unsigned char* data, size_t n) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = uint32_t(data[i]) << 16;
    if (i + 1 < n) v |= uint32_t(data[i + 1]) << 8;
    if (i + 2 < n) v |= data[i + 2];
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += i + 1 < n ? digits[(v >> 6) & 63] : '=';
    out += i + 2 < n ? digits[v & 63] : '=';
  }
  return out;
}

// Port 0 lets the system choose a free port when the address is bound.
sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

}  // namespace

std::string encode(const Frame& f, uint32_t mask_key) {
  std::string out;
  out += static_cast<char>((f.fin ? 0x80 : 0) | ((f.rsv & 7) << 4) | (f.opcode & 0x0F));
  // `declared` replaces the true size in the header only. The payload is still written whole, so
  // the two may disagree on purpose.
  const uint64_t len = f.declared.value_or(f.payload.size());
  const uint8_t mask_bit = f.masked ? 0x80 : 0;
  int field = f.wide;
  // Without a forced width the shortest form is taken: up to 125 in the second byte itself, up to
  // 65535 in two more bytes, otherwise in eight. A length of 300 is written as 126, 0x01, 0x2C,
  // with the mask bit added to the first of these.
  if (field == 0) field = len < 126 ? 0 : len <= 0xFFFF ? 2 : 8;
  if (field == 0) {
    out += static_cast<char>(mask_bit | len);
  } else {
    out += static_cast<char>(mask_bit | (field == 2 ? 126 : 127));
    for (int i = field - 1; i >= 0; --i) out += static_cast<char>((len >> (8 * i)) & 0xFF);
  }
  if (f.masked) {
    for (int i = 3; i >= 0; --i) out += static_cast<char>((mask_key >> (8 * i)) & 0xFF);
  }
  for (size_t i = 0; i < f.payload.size(); ++i) {
    // The key bytes are used in the order they were written, starting over every four payload
    // bytes: byte 0 takes the top eight bits, byte 5 the second eight.
    const uint8_t k = f.masked ? (mask_key >> (8 * (3 - i % 4))) & 0xFF : 0;
    out += static_cast<char>(static_cast<uint8_t>(f.payload[i]) ^ k);
  }
  return out;
}

// The code goes out high byte first: 4003 is 0x0FA3, so the bytes are 0x0F and 0xA3.
std::string close_payload(uint16_t code, std::string_view reason) {
  std::string p;
  p += static_cast<char>(code >> 8);
  p += static_cast<char>(code & 0xFF);
  p += reason;
  return p;
}

std::optional<uint16_t> Received::close_code() const {
  if (payload.size() < 2) return std::nullopt;
  // char may be signed, so the casts keep a byte such as 0xA3 from extending its sign over the
  // high byte.
  return static_cast<uint16_t>((uint8_t(payload[0]) << 8) | uint8_t(payload[1]));
}

// TCP_NODELAY sends small writes at once instead of gathering them, which write_chopped() relies
// on.
RawSocket::RawSocket(int fd) : fd_(fd) {
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

RawSocket::~RawSocket() {
  close();
}

RawSocket::RawSocket(RawSocket&& o) noexcept
    : fd_(o.fd_), buffer_(std::move(o.buffer_)), eof_(o.eof_) {
  // The descriptor has one owner; without this the moved-from object would close it in its
  // destructor.
  o.fd_ = -1;
}

RawSocket& RawSocket::operator=(RawSocket&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    buffer_ = std::move(o.buffer_);
    eof_ = o.eof_;
    o.fd_ = -1;
  }
  return *this;
}

RawSocket RawSocket::connect(int port, const char* source) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (source) {
    sockaddr_in from = loopback(0);
    ::inet_pton(AF_INET, source, &from.sin_addr);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from);
  }
  const sockaddr_in a = loopback(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return RawSocket();
  }
  return RawSocket(fd);
}

void RawSocket::write(std::string_view bytes) {
  while (!bytes.empty() && fd_ >= 0) {
    // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed peer into an error instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // Failure is not reported; the caller notices it when the answer does not come.
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// One byte per send with a pause between them makes it likely that the receiver meets a frame or
// head split at every point. A thousand bytes take at least 200 ms.
void RawSocket::write_chopped(std::string_view bytes) {
  for (char c : bytes) {
    write(std::string_view(&c, 1));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// Waits once and receives once. False can mean a time-out or the end of the connection; `eof_`
// tells them apart, and a receive error such as a reset counts as the end.
bool RawSocket::fill(Ms bound) {
  if (fd_ < 0 || eof_) return false;
  pollfd p{fd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, static_cast<int>(bound.count()));
  if (ready <= 0) return false;
  char chunk[65536];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

std::optional<std::string> RawSocket::read_head(Ms bound) {
  const auto until = Clock::now() + bound;
  for (;;) {
    if (const size_t end = buffer_.find("\r\n\r\n"); end != std::string::npos) {
      std::string head = buffer_.substr(0, end + 4);
      // Only the head is removed. On a time-out an incomplete head stays buffered for a later
      // call.
      buffer_.erase(0, end + 4);
      return head;
    }
    if (!fill(Ms(ms_left(until)))) return std::nullopt;
  }
}

ReadResult RawSocket::read_frame(Received& out, Ms bound) {
  const auto until = Clock::now() + bound;
  for (;;) {
    // Parse what is buffered; ask for more only when a whole frame is not there yet.
    size_t need = 2;
    if (buffer_.size() >= 2) {
      const auto b0 = uint8_t(buffer_[0]), b1 = uint8_t(buffer_[1]);
      const bool masked = b1 & 0x80;
      uint64_t len = b1 & 0x7F;
      size_t at = 2;
      if (len == 126) at += 2;
      if (len == 127) at += 8;
      // `need` grows as the header reveals more. For a masked frame of 300 bytes it is 2 at first,
      // then 4 + 4 = 8 once the length form is known, then 308.
      need = at + (masked ? 4 : 0);
      if (buffer_.size() >= need) {
        if (len >= 126) {
          len = 0;
          // The extended length is sent most significant byte first.
          for (size_t i = 2; i < at; ++i) len = (len << 8) | uint8_t(buffer_[i]);
        }
        need += len;
        if (buffer_.size() >= need) {
          // `out` is written only once the whole frame is here, so a time-out leaves both it and
          // the buffered part untouched.
          out = Received{};
          out.fin = b0 & 0x80;
          out.rsv = (b0 >> 4) & 7;
          out.opcode = b0 & 0x0F;
          out.masked = masked;
          if (masked) {
            for (size_t i = at; i < at + 4; ++i)
              out.mask_key = (out.mask_key << 8) | uint8_t(buffer_[i]);
            at += 4;
          }
          out.payload = buffer_.substr(at, len);
          // XOR with the same key bytes undoes the masking, in the same order as in encode().
          if (masked) {
            for (size_t i = 0; i < out.payload.size(); ++i)
              out.payload[i] = static_cast<char>(uint8_t(out.payload[i]) ^
                                                 ((out.mask_key >> (8 * (3 - i % 4))) & 0xFF));
          }
          // Frames that came in the same receive stay in the buffer for the next calls.
          buffer_.erase(0, need);
          return ReadResult::frame;
        }
      }
    }
    // Checked after parsing, so whole frames received before the close are still delivered. A
    // frame cut off by the close is reported as eof.
    if (eof_) return ReadResult::eof;
    if (!fill(Ms(ms_left(until)))) return eof_ ? ReadResult::eof : ReadResult::timeout;
  }
}

// May return fewer than `n` bytes, when time runs out or the peer closes. Bytes beyond `n` stay
// buffered.
std::string RawSocket::read_bytes(size_t n, Ms bound) {
  const auto until = Clock::now() + bound;
  while (buffer_.size() < n && fill(Ms(ms_left(until)))) {
  }
  std::string out = buffer_.substr(0, n);
  buffer_.erase(0, out.size());
  return out;
}

bool RawSocket::wait_eof(Ms bound) {
  const auto until = Clock::now() + bound;
  while (!eof_) {
    // Whatever the peer still sends is thrown away, so no frame can be read after this call.
    buffer_.clear();
    if (!fill(Ms(ms_left(until))) && !eof_) return false;
  }
  return true;
}

// Lingering for zero seconds makes the later close send a reset and drop unsent data instead of
// ending the connection in order. It has to be set while the socket is still open.
void RawSocket::reset_on_close() {
  linger l{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

void RawSocket::close() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second close, or the destructor after an explicit one, do nothing.
  fd_ = -1;
}

std::string accept_key(std::string_view key) {
  // The key is used as the text it arrived as, not decoded first. The 20 raw bytes of the SHA-1
  // digest then become 28 base64 characters.
  const std::string text = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha1(), nullptr);
  return base64(digest, n);
}

// Returns the HTTP status, 0 when no usable head came, or -1 when a 101 lacks the accept value
// that belongs to the key. A refusal is returned as it is, without that check.
int client_handshake(RawSocket& socket, const std::string& path,
                     const std::map<std::string, std::string>& extra) {
  // The key of the RFC's own example, whose answer is known.
  std::string request = "GET " + path +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                        "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                        "Sec-WebSocket-Version: 13\r\n";
  for (const auto& [name, value] : extra) request += name + ": " + value + "\r\n";
  request += "\r\n";
  socket.write(request);
  const std::optional<std::string> head = socket.read_head();
  if (!head || head->size() < 12) return 0;
  const int status = std::atoi(head->c_str() + 9);
  if (status == 101 && head->find("s3pPLMBiTxaQ9kYGzzhZRbK+xOo=") == std::string::npos) return -1;
  return status;
}

std::optional<std::string> server_handshake(RawSocket& socket, Ms bound) {
  std::optional<std::string> head = socket.read_head(bound);
  if (!head) return std::nullopt;
  // The name is sought in a lowered copy because its case may vary. Lowering keeps every position,
  // so the key is cut from the original, where its case matters.
  std::string lower = *head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t at = lower.find("sec-websocket-key:");
  if (at == std::string::npos) return std::nullopt;
  // 18 is the length of "sec-websocket-key:".
  size_t begin = at + 18;
  while (begin < head->size() && (*head)[begin] == ' ') ++begin;
  const std::string key = head->substr(begin, head->find("\r\n", begin) - begin);
  socket.write(
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      accept_key(key) + "\r\n\r\n");
  return head;
}

RawListener::RawListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The system picks a free port at bind, and getsockname() then tells which. Since the socket
  // already listens, clients can connect before accept() is called.
  const sockaddr_in a = loopback(0);
  ::bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  ::listen(fd_, 16);
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &len);
  port_ = ntohs(bound.sin_port);
}

RawListener::~RawListener() {
  if (fd_ >= 0) ::close(fd_);
}

RawSocket RawListener::accept(Ms bound) {
  pollfd p{fd_, POLLIN, 0};
  // Waiting in poll() first bounds the accept. Time-out and failure both give a default RawSocket.
  if (::poll(&p, 1, static_cast<int>(bound.count())) <= 0) return RawSocket();
  const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? RawSocket() : RawSocket(fd);
}

}  // namespace chidon::reliability
