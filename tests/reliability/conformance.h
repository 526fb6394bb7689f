// Shared pieces of the two WebSocket conformance suites: frame shorthands, the byte sequences
// of the UTF-8 cases, and the per-group tally printed at the end of a run.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/reliability/raw_ws.h"

namespace chidon::reliability {

inline Frame text(std::string p, bool fin = true) {
  return Frame{op::text, std::move(p), fin};
}
inline Frame cont(std::string p, bool fin = true) {
  return Frame{op::cont, std::move(p), fin};
}
inline Frame binary(std::string p, bool fin = true) {
  return Frame{op::binary, std::move(p), fin};
}
inline Frame ping(std::string p = {}, bool fin = true) {
  return Frame{op::ping, std::move(p), fin};
}
inline Frame pong(std::string p = {}, bool fin = true) {
  return Frame{op::pong, std::move(p), fin};
}
inline Frame close_frame(std::string payload) {
  return Frame{op::close, std::move(payload)};
}
inline Frame close_frame(uint16_t code, std::string_view reason = {}) {
  return close_frame(close_payload(code, reason));
}
inline Frame opcode(uint8_t code, std::string p = {}) {
  return Frame{code, std::move(p)};
}
inline Frame with_rsv(Frame f, uint8_t rsv) {
  f.rsv = rsv;
  return f;
}
inline Frame declared(Frame f, uint64_t length) {
  f.declared = length;
  return f;
}
inline Frame wide(Frame f, int field) {
  f.wide = field;
  return f;
}

// Every byte value once, the payload of a "binary" ping.
std::string all_bytes(size_t n);
// `n` copies of a short printable pattern.
std::string filler(size_t n);

// UTF-8 that any reader must accept, and sequences it must refuse (overlong forms,
// surrogates, code points past U+10FFFF, stray and missing continuation bytes).
struct Utf8Sample {
  const char* name;
  std::string bytes;
};
const std::vector<Utf8Sample>& valid_utf8();
const std::vector<Utf8Sample>& invalid_utf8();

// Cases run and passed per group, printed as a table when the program ends.
class Tally {
 public:
  explicit Tally(std::string side) : side_(std::move(side)) {}
  ~Tally();
  // `dropped`: passed, with an answer the server was allowed to drop at a close left out.
  void add(const std::string& group, bool passed, bool known_fault, bool dropped = false);

 private:
  struct Count {
    int run = 0, passed = 0, known = 0, dropped = 0;
  };
  std::string side_;
  std::map<std::string, Count> groups_;
};

}  // namespace chidon::reliability
