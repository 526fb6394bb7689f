// WebSocket frames written and read by hand over plain POSIX sockets, for conformance cases
// that need frames no library would send: reserved bits, bad opcodes, broken UTF-8, lies.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace chidon::reliability {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

namespace op {
inline constexpr uint8_t cont = 0x0, text = 0x1, binary = 0x2, close = 0x8, ping = 0x9, pong = 0xA;
}

// One frame as it goes on the wire. `declared` makes the header claim a length other than
// the payload's; `wide` forces a longer length field than the payload needs.
struct Frame {
  Frame(uint8_t code = op::text, std::string bytes = {}, bool final_frame = true)
      : opcode(code), payload(std::move(bytes)), fin(final_frame) {}
  uint8_t opcode = op::text;
  std::string payload;
  bool fin = true;
  uint8_t rsv = 0;  // the three reserved bits, RSV1 = 4, RSV2 = 2, RSV3 = 1
  bool masked = true;
  std::optional<uint64_t> declared;
  int wide = 0;  // 0: shortest; 2: 16-bit field; 8: 64-bit field
};

std::string encode(const Frame& frame, uint32_t mask_key);

// A close frame's payload: the code in network order, then the reason.
std::string close_payload(uint16_t code, std::string_view reason = {});

struct Received {
  uint8_t opcode = 0;
  bool fin = false;
  uint8_t rsv = 0;
  bool masked = false;
  uint32_t mask_key = 0;
  std::string payload;  // unmasked
  // For close frames: the code, if the payload carries one.
  std::optional<uint16_t> close_code() const;
};

enum class ReadResult { frame, eof, timeout };

// A connected TCP socket with a read buffer; every wait has a bound.
class RawSocket {
 public:
  RawSocket() = default;
  explicit RawSocket(int fd);
  ~RawSocket();
  RawSocket(RawSocket&& other) noexcept;
  RawSocket& operator=(RawSocket&& other) noexcept;
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  // 127.0.0.1:port, from `source` (another loopback address spreads thousands of short
  // connections over more local ports); invalid (fd() < 0) when refused.
  static RawSocket connect(int port, const char* source = nullptr);
  // Closing sends a reset instead of a FIN: a client that vanished.
  void reset_on_close();
  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Write errors are ignored: a peer that has failed the connection may be gone already.
  void write(std::string_view bytes);
  // One byte per write, each its own TCP segment as far as the kernel allows.
  void write_chopped(std::string_view bytes);

  // Up to the blank line that ends an HTTP head (which stays in the buffer for no one).
  std::optional<std::string> read_head(Ms bound = 5s);
  ReadResult read_frame(Received& out, Ms bound = 5s);
  // Up to `n` bytes (fewer when the peer ends the connection or `bound` passes).
  std::string read_bytes(size_t n, Ms bound = 5s);
  // Waits for the peer to end the TCP connection (EOF or reset), discarding what comes.
  bool wait_eof(Ms bound = 5s);
  void close();

 private:
  bool fill(Ms bound);  // reads what is there (waiting up to `bound`); false on EOF/time-out
  int fd_ = -1;
  std::string buffer_;
  bool eof_ = false;
};

// Sec-WebSocket-Accept for a key: base64(SHA-1(key + the protocol's GUID)).
std::string accept_key(std::string_view key);

// A client's opening handshake on `socket`; the HTTP status of the answer, 0 without one.
int client_handshake(RawSocket& socket, const std::string& path,
                     const std::map<std::string, std::string>& extra = {});

// The server side: reads the request, answers 101. The request head, or nullopt.
std::optional<std::string> server_handshake(RawSocket& socket, Ms bound = 5s);

// A listening socket on 127.0.0.1 with an ephemeral port.
class RawListener {
 public:
  RawListener();
  ~RawListener();
  int port() const { return port_; }
  RawSocket accept(Ms bound = 5s);

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace chidon::reliability
