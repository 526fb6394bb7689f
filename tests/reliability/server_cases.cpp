// The server-side cases: lengths at every length-field boundary and at the server's 4 KiB limit,
// pings, reserved bits and opcodes, fragments, UTF-8 boundaries, close codes and bursts.
#include "tests/reliability/server_cases.h"

#include "tests/reliability/conformance.h"

namespace chidon::reliability::server_side {

namespace {

// Sends the frame as a whole. Codes stay empty and `count` keeps its default of 1, since only
// `frame` matters here.
Step send(Frame f) {
  return Step{Step::Kind::send, std::move(f)};
}
Step chop(Frame f) {
  return Step{Step::Kind::chop, std::move(f)};
}
// `Step` is an aggregate filled by position (kind, frame, payload, codes, count), so the empty
// braces only step over unused members. `count` carries the milliseconds here; reordering the
// members of `Step` would break these helpers.
Step pause(int ms) {
  return Step{Step::Kind::pause, {}, {}, {}, ms};
}
// `n` is the number of game_updates to wait for, so several checks can be sent first and their
// answers counted in one step.
Step update(int n = 1) {
  return Step{Step::Kind::update, {}, {}, {}, n};
}
// The answer to a text that came just before something that ends the connection: RFC 6455
// (5.5.1) lets the server close at once and drop what it had not sent yet.
Step reply_may_be_lost() {
  // In the cases below it stands directly before the `closes` step it softens.
  return Step{Step::Kind::reply_may_be_lost};
}
Step probe() {
  return Step{Step::Kind::probe};
}
Step pong_of(std::string payload, int n = 1) {
  return Step{Step::Kind::pong, {}, std::move(payload), {}, n};
}
// Any one of `codes` is an acceptable outcome. More than one is listed where the protocol leaves
// the choice open or a frame breaks two rules at once.
Step closes(std::vector<int> codes) {
  return Step{Step::Kind::close, {}, {}, std::move(codes)};
}

}  // namespace

// The game's check, padded to exactly `n` bytes with JSON whitespace (n >= 21).
std::string check(size_t n) {
  std::string s = R"({"type":"game_check"})";
  // The bare check is 21 bytes, so check(300) gains 279 trailing spaces and is still valid JSON. A
  // smaller `n` returns the 21 bytes unpadded and never cuts the text.
  if (n > s.size()) s += std::string(n - s.size(), ' ');
  return s;
}

namespace {

// A check that carries `pad` inside a JSON string, so the server parses every byte of it.
std::string check_with(const std::string& pad) {
  // `pad` goes in unescaped, so a quote, backslash or control character in it would break the
  // JSON. The text around it takes 30 bytes: 28 before the pad and 2 after.
  return R"({"type":"game_check","pad":")" + pad + "\"}";
}

// `text` cut into pieces of `size` bytes: a text frame, then continuations.
std::vector<Step> fragments(const std::string& text, size_t size, bool chopped = false) {
  // `size` must be above zero, or `at` would never advance through a non-empty text.
  std::vector<Step> out;
  // `at == 0` lets an empty text in once, so it yields a single final empty text frame instead of
  // no frame at all.
  for (size_t at = 0; at < text.size() || at == 0; at += size) {
    // Only the first piece carries the text opcode, and only the last has FIN. 60 bytes cut by 30
    // give text 0-29 without FIN, then a continuation 30-59 with it, because 30 + 30 >= 60; an
    // exact multiple adds no empty frame at the end.
    Frame f{at == 0 ? op::text : op::cont, text.substr(at, size), at + size >= text.size()};
    out.push_back(chopped ? chop(f) : send(f));
    if (text.empty()) break;
  }
  return out;
}

// Lets a case append its expected answers to generated frames, as in `fragments(...) +
// std::vector{update()}`. `a` is taken by value, so the caller's list is untouched.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

// Builds the whole list anew on each call, in group order. Every case ends with something to wait
// for: an update, a probe, a pong or a close. `known_fault` is left null throughout.
std::vector<Case> cases() {
  std::vector<Case> c;
  const std::string g1 = "1 framing", g2 = "2 ping/pong", g3 = "3 reserved bits", g4 = "4 opcodes",
                    g5 = "5 fragmentation", g6 = "6 UTF-8", g7 = "7 closing", g9 = "9 limits";

  // 1: lengths on each side of every length-field boundary, and the server's own limits.
  c.push_back({g1, "empty text is read and ignored", {send(text("")), probe()}});
  // 125 is the longest length the 7-bit field holds and 126 the first that needs the 16-bit one;
  // 4096 is the largest message the server accepts.
  for (size_t n : {21, 125, 126, 127, 128, 1000, 4096})
    c.push_back({g1, "text of " + std::to_string(n) + " bytes", {send(text(check(n))), update()}});
  // On the wire this is 131 bytes: 2 of header, 4 of mask key and 125 of payload. The server has
  // to resume in the middle of each of these parts.
  c.push_back({g1, "text of 125 bytes sent byte by byte", {chop(text(check(125))), update()}});
  c.push_back({g1,
               "three texts in one write",
               {send(text(check())), send(text(check(300))), send(text(check(200))), update(3)}});
  c.push_back(
      {g1, "text of 4097 bytes closes with 1009", {send(text(check(4097))), closes({1009})}});
  // The header claims 65535 bytes, the most a 16-bit field can hold, but no payload follows. The
  // server must therefore decide from the header alone.
  c.push_back({g1,
               "text of 65535 bytes closes with 1009",
               {send(declared(text(""), 65535)), closes({1009})}});
  c.push_back({g1,
               "text of 65536 bytes (64-bit length) closes with 1009",
               {send(declared(text(""), 65536)), closes({1009})}});
  // The protocol requires the top bit of a 64-bit length to be 0. Treating it as a malformed
  // header (1002) or as a message too big (1009) are both accepted.
  c.push_back({g1,
               "length with the top bit set is refused",
               {send(declared(text(""), 0x8000000000000000ull)), closes({1002, 1009})}});
  c.push_back({g1,
               "16-bit length field for 100 bytes (not minimal) closes with 1002",
               {send(wide(text(check(100)), 2)), closes({1002})}});
  // 1000 bytes is below the message limit, so the needlessly long field is the only thing wrong
  // and 1009 would be the wrong answer.
  c.push_back({g1,
               "64-bit length field for 1000 bytes (not minimal) closes with 1002",
               {send(wide(text(check(1000)), 8)), closes({1002})}});
  // The sizes stay within the 4096 limit, so the refusal can only be about the type of the
  // message.
  for (size_t n : {0, 125, 126, 4096})
    c.push_back({g1,
                 "binary of " + std::to_string(n) + " bytes closes with 1003",
                 {send(binary(all_bytes(n))), closes({1003})}});
  // Both rules are broken here, size and type, and the code depends on which one the server checks
  // first.
  c.push_back({g1,
               "binary of 65536 bytes closes with 1009 or 1003",
               {send(declared(binary(""), 65536)), closes({1009, 1003})}});
  {
    // A frame that is valid apart from its missing mask. Clients must mask every frame they send,
    // and the ping below shows that control frames are no exception.
    Frame t = text(check());
    t.masked = false;
    c.push_back({g1, "unmasked text closes with 1002", {send(t), closes({1002})}});
    Frame p = ping("x");
    p.masked = false;
    c.push_back({g1, "unmasked ping closes with 1002", {send(p), closes({1002})}});
  }

  // 2: every ping is answered with its own payload; pongs nobody asked for are ignored.
  c.push_back({g2, "ping without payload", {send(ping()), pong_of(""), probe()}});
  // 125 bytes is the most a control frame may carry; the 126-byte ping below would need an
  // extended length field, which control frames may not use.
  c.push_back({g2, "ping with 125 bytes of text", {send(ping(filler(125))), pong_of(filler(125))}});
  c.push_back(
      {g2, "ping with binary payload", {send(ping(all_bytes(125))), pong_of(all_bytes(125))}});
  c.push_back(
      {g2, "ping of 126 bytes closes with 1002", {send(ping(filler(126))), closes({1002})}});
  c.push_back({g2, "ping sent byte by byte", {chop(ping(filler(125))), pong_of(filler(125))}});
  // Ignoring a pong leaves nothing to observe, so the probe shows that the connection still works
  // afterwards.
  c.push_back({g2, "unsolicited empty pong is ignored", {send(pong()), probe()}});
  c.push_back({g2, "unsolicited pong with payload is ignored", {send(pong("unasked")), probe()}});
  c.push_back({g2,
               "unsolicited pong, then ping",
               {send(pong("unasked")), send(ping("asked")), pong_of("asked"), probe()}});
  {
    // All ten pings go out before the first pong is awaited. The protocol would let a server
    // answer only the latest of several pending pings; these cases ask for all ten, in order.
    std::vector<Step> ten, ten_chopped;
    for (int i = 0; i < 10; ++i) {
      ten.push_back(send(ping("payload-" + std::to_string(i))));
      ten_chopped.push_back(chop(ping("payload-" + std::to_string(i))));
    }
    for (int i = 0; i < 10; ++i) {
      ten.push_back(pong_of("payload-" + std::to_string(i)));
      ten_chopped.push_back(pong_of("payload-" + std::to_string(i)));
    }
    c.push_back({g2, "ten pings, ten pongs in order", ten});
    c.push_back({g2, "ten pings byte by byte", ten_chopped});
  }

  // 3: no extension is negotiated, so any reserved bit fails the connection.
  c.push_back({g3, "text with RSV3", {send(with_rsv(text(check()), 1)), closes({1002})}});
  c.push_back({g3,
               "text, then text with RSV2",
               {send(text(check())), send(with_rsv(text(check()), 2)), reply_may_be_lost(),
                closes({1002})}});
  // The value 3 is RSV2 (2) plus RSV3 (1). No pong is listed for the ping, because the connection
  // has already failed when it arrives.
  c.push_back({g3,
               "text, text with RSV2+3, ping",
               {send(text(check())), send(with_rsv(text(check()), 3)), send(ping("p")),
                reply_may_be_lost(), closes({1002})}});
  c.push_back({g3,
               "text, text with RSV1 byte by byte, ping",
               {send(text(check())), chop(with_rsv(text(check()), 4)), send(ping("p")),
                reply_may_be_lost(), closes({1002})}});
  c.push_back({g3, "binary with RSV1+3", {send(with_rsv(binary("\x01\x02"), 5)), closes({1002})}});
  c.push_back({g3, "ping with RSV1+2", {send(with_rsv(ping("p"), 6)), closes({1002})}});
  // The code 1000 would normally be echoed, so getting 1002 shows that the reserved bits are
  // checked before the close is acted on.
  c.push_back({g3, "close with all three", {send(with_rsv(close_frame(1000), 7)), closes({1002})}});

  // 4: reserved opcodes, data and control alike.
  for (uint8_t code : {3, 4, 5, 6, 7, 11, 12, 13, 14, 15}) {
    const std::string n = std::to_string(code);
    c.push_back({g4, "opcode " + n, {send(opcode(code)), closes({1002})}});
    c.push_back({g4,
                 "text, opcode " + n + " with payload, ping",
                 {send(text(check())), send(opcode(code, "payload")), send(ping("p")),
                  reply_may_be_lost(), closes({1002})}});
  }
  c.push_back({g4, "opcode 5 byte by byte", {chop(opcode(5, "x")), closes({1002})}});

  // 5: fragments are one message; control frames may come between them but not in pieces.
  const std::string msg = check(60);
  // The first frame already breaks the rule, as a control frame without FIN. The continuation
  // after it does not make it valid.
  c.push_back(
      {g5, "ping in two fragments", {send(ping("a", false)), send(cont("b")), closes({1002})}});
  c.push_back(
      {g5, "pong in two fragments", {send(pong("a", false)), send(cont("b")), closes({1002})}});
  c.push_back({g5, "text in two fragments", fragments(msg, 30) + std::vector{update()}});
  c.push_back(
      {g5, "text in two fragments byte by byte", fragments(msg, 30, true) + std::vector{update()}});
  c.push_back(
      {g5,
       "text in two fragments with a pause",
       {send(text(msg.substr(0, 30), false)), pause(300), send(cont(msg.substr(30))), update()}});
  // The ping is complete before the message is, so its pong is expected first and the update only
  // after the final fragment.
  c.push_back({g5,
               "ping between two fragments",
               {send(text(msg.substr(0, 30), false)), send(ping("mid")), send(cont(msg.substr(30))),
                pong_of("mid"), update()}});
  c.push_back({g5,
               "ping between two fragments, byte by byte",
               {chop(text(msg.substr(0, 30), false)), chop(ping("mid")), chop(cont(msg.substr(30))),
                pong_of("mid"), update()}});
  c.push_back({g5,
               "ping between two fragments, with pauses",
               {send(text(msg.substr(0, 30), false)), pause(200), send(ping("mid")), pause(200),
                send(cont(msg.substr(30))), pong_of("mid"), update()}});
  c.push_back(
      {g5, "final continuation with nothing to continue", {send(cont(check())), closes({1002})}});
  c.push_back({g5,
               "final continuation with nothing to continue, byte by byte",
               {chop(cont(check())), closes({1002})}});
  c.push_back({g5,
               "non-final continuation with nothing to continue",
               {send(cont(check(), false)), send(cont("")), closes({1002})}});
  // The first text has FIN and ends its message, so the continuation has nothing open to join.
  c.push_back({g5,
               "continuation after a whole message",
               {send(text(check())), send(cont("x")), reply_may_be_lost(), closes({1002})}});
  // While a message is open, the next data frame must be a continuation; a new text opcode is a
  // protocol error even though the bytes would fit together.
  c.push_back({g5,
               "second text frame inside a fragmented message",
               {send(text(msg.substr(0, 30), false)), send(text(msg.substr(30))), closes({1002})}});
  {
    std::vector<Step> five;
    for (int i = 0; i < 5; ++i) {
      // Five pieces of 12 bytes cover exactly the 60 bytes of `msg`, with FIN on the fifth. A
      // change to the length of `msg` must change these numbers too.
      five.push_back(send(Frame{i == 0 ? op::text : op::cont, msg.substr(i * 12, 12), i == 4}));
      if (i < 4) five.push_back(send(ping("between-" + std::to_string(i))));
    }
    for (int i = 0; i < 4; ++i) five.push_back(pong_of("between-" + std::to_string(i)));
    five.push_back(update());
    c.push_back({g5, "five fragments with pings between", five});
  }
  // Empty fragments add no bytes but still count as frames: the message is complete only with the
  // last one, which carries nothing but FIN.
  c.push_back({g5,
               "empty fragments around the text",
               {send(text("", false)), send(cont("", false)), send(cont(check(), false)),
                send(cont("")), update()}});
  c.push_back({g5, "one fragment per byte", fragments(check(), 1) + std::vector{update()}});
  // The first frame sets the type of the whole message; the continuation has none of its own.
  c.push_back({g5,
               "fragmented binary closes with 1003",
               {send(binary("ab", false)), send(cont("cd")), closes({1003})}});

  // 6: text must be valid UTF-8 as a whole, fragment boundaries anywhere; a reader fails as
  // soon as the bytes so far cannot begin valid text.
  c.push_back({g6, "empty text frame", {send(text("")), probe()}});
  // Together the three frames form one empty message, ignored just like a single empty text frame.
  c.push_back({g6,
               "empty fragments only",
               {send(text("", false)), send(cont("", false)), send(cont("")), probe()}});
  for (const Utf8Sample& s : valid_utf8())
    c.push_back({g6, "valid " + std::string(s.name), {send(text(check_with(s.bytes))), update()}});
  {
    // Relies on the first valid sample being the Hebrew one, since the split below looks for the
    // byte 0xD7 that leads its letters.
    const std::string hebrew = check_with(valid_utf8()[0].bytes);
    // One past the lead byte, so the first fragment ends with 0xD7 and the second begins with the
    // rest of that letter.
    const size_t mid = hebrew.find('\xD7') + 1;  // inside the first letter
    c.push_back(
        {g6,
         "valid Hebrew split inside a letter",
         {send(text(hebrew.substr(0, mid), false)), send(cont(hebrew.substr(mid))), update()}});
    c.push_back(
        {g6, "valid Hebrew, one fragment per byte", fragments(hebrew, 1) + std::vector{update()}});
    c.push_back({g6, "valid Hebrew byte by byte in one frame", {chop(text(hebrew)), update()}});
  }
  for (const Utf8Sample& s : invalid_utf8())
    c.push_back({g6,
                 "invalid " + std::string(s.name) + " closes with 1007",
                 {send(text(check_with(s.bytes))), closes({1007})}});
  // 0xD7 alone is a legal beginning of a letter, so this can be judged invalid only when FIN shows
  // that no more bytes will come.
  c.push_back({g6,
               "text that ends inside a letter closes with 1007",
               {send(text(std::string(R"({"type":"game_check"})") + "\xD7")), closes({1007})}});
  c.push_back({g6,
               "fragmented text whose last fragment ends inside a letter",
               {send(text(check(), false)), send(cont("\xCE")), closes({1007})}});
  // ED A0 80 would encode the surrogate U+D800, which UTF-8 forbids. FIN is off and no
  // continuation is ever sent, so a server that waits for the whole message before checking would
  // never close.
  c.push_back({g6,
               "invalid first fragment fails before the rest comes",
               {send(text(check_with("\xED\xA0\x80"), false)), closes({1007})}});
  // F4 90 80 80 would be U+110000, past the last code point U+10FFFF. The header claims 3000
  // bytes, under the size limit, while only 34 are sent; the text must be checked as it arrives.
  c.push_back({g6,
               "invalid start of a long frame fails before its end comes",
               {send(declared(text(check_with("\xF4\x90\x80\x80")), 3000)), closes({1007})}});
  // C0 AF is an overlong form of the slash, a character that has to be encoded in one byte.
  c.push_back(
      {g6, "invalid bytes byte by byte", {chop(text(check_with("\xC0\xAF"))), closes({1007})}});

  // 7: the closing handshake, and what comes after a close.
  c.push_back({g7, "close 1000 is echoed", {send(close_frame(1000)), closes({1000})}});
  // The echo must carry the first code, 1000, and not the 1001 that follows it.
  c.push_back({g7,
               "a second close is ignored",
               {send(close_frame(1000)), send(close_frame(1001)), closes({1000})}});
  c.push_back({g7,
               "ping after close gets no pong",
               {send(close_frame(1000)), send(ping("late")), closes({1000})}});
  c.push_back({g7,
               "text after close is not read",
               {send(close_frame(1000)), send(text(check())), closes({1000})}});
  // A close is a control frame and may come between fragments; the unfinished message does not
  // turn it into an error.
  c.push_back({g7,
               "close in the middle of a fragmented message",
               {send(text(check(), false)), send(close_frame(1000)), closes({1000})}});
  c.push_back(
      {g7,
       "text, then close",
       {send(text(check())), send(close_frame(1000)), reply_may_be_lost(), closes({1000})}});
  // Without a code to echo, the server may answer with an empty close frame (0 here) or with 1000.
  c.push_back(
      {g7, "close without a payload", {send(close_frame(std::string())), closes({0, 1000})}});
  // A close payload is either empty or starts with a two-byte code, so a single byte is malformed.
  c.push_back({g7,
               "close with one byte of payload",
               {send(close_frame(std::string("\x03"))), closes({1002})}});
  c.push_back({g7, "close with a reason", {send(close_frame(1000, "bye")), closes({1000})}});
  // 2 bytes of code and 123 of reason make 125, the limit for a control frame; one more byte of
  // reason, in the next case, makes 126.
  c.push_back({g7,
               "close with a reason of 123 bytes",
               {send(close_frame(1000, filler(123))), closes({1000})}});
  c.push_back({g7,
               "close with a reason of 124 bytes (control frame too long)",
               {send(close_frame(1000, filler(124))), closes({1002})}});
  // The reason begins with valid Greek letters and ends in an encoded surrogate. It may be
  // reported as a protocol error or as bad text.
  c.push_back(
      {g7,
       "close with invalid UTF-8 in its reason",
       {send(close_frame(1000, "\xCE\xBA\xE1\xBD\xB9\xED\xA0\x80")), closes({1002, 1007})}});
  for (int code :
       {1000, 1001, 1002, 1003, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 3000, 3999, 4000, 4999})
    c.push_back({g7,
                 "valid code " + std::to_string(code) + " is echoed",
                 {send(close_frame(uint16_t(code))), closes({code})}});
  // 1005, 1006 and 1015 are meant for local reporting and must not appear in a close frame. The
  // others lie below 1000 or are codes the protocol keeps reserved.
  for (int code : {0, 999, 1004, 1005, 1006, 1015, 1016, 1100, 2000, 2999})
    c.push_back({g7,
                 "invalid code " + std::to_string(code) + " closes with 1002",
                 {send(close_frame(uint16_t(code))), closes({1002})}});
  // Past 4999 the protocol defines nothing: echoing and failing are both sound.
  for (int code : {5000, 65535})
    c.push_back({g7,
                 "undefined code " + std::to_string(code) + " is echoed or refused",
                 {send(close_frame(uint16_t(code))), closes({code, 1002})}});

  // 9: the 4 KiB message limit holds however the message is cut, and a burst is all read.
  c.push_back(
      {g9, "4096 bytes in 64-byte fragments", fragments(check(4096), 64) + std::vector{update()}});
  // The limit counts payload, not wire bytes: each one-byte fragment takes 7 bytes with header and
  // mask, 28672 in all, and the message must still be accepted.
  c.push_back(
      {g9, "4096 bytes in 1-byte fragments", fragments(check(4096), 1) + std::vector{update()}});
  {
    // No frame is too long by itself. The 65th carries the single byte that takes the total from
    // 4096 to 4097, so the server has to add up the fragments.
    std::vector<Step> over;
    const std::string big = check(4097);
    for (size_t at = 0; at < big.size(); at += 64)
      over.push_back(
          send(Frame{at == 0 ? op::text : op::cont, big.substr(at, 64), at + 64 >= big.size()}));
    over.push_back(closes({1009}));
    c.push_back({g9, "4097 bytes in 64-byte fragments closes with 1009", over});
  }
  c.push_back({g9,
               "a header claiming 4097 bytes fails before the payload",
               {send(declared(text(""), 4097)), closes({1009})}});
  c.push_back({g9,
               "a header claiming 16 MiB fails at once",
               {send(declared(text(""), 16u << 20)), closes({1009})}});
  c.push_back({g9,
               "binary claiming 16 MiB",
               {send(declared(binary(""), 16u << 20)), closes({1009, 1003})}});
  {
    std::vector<Step> burst;
    // Lengths run from 21 to 70 bytes, so frame boundaries keep shifting within whatever the
    // server reads at once. No answer is awaited until all 1000 are sent.
    for (int i = 0; i < 1000; ++i) burst.push_back(send(text(check(21 + i % 50))));
    burst.push_back(update(1000));
    c.push_back({g9, "1000 checks in a burst get 1000 answers", burst});
    std::vector<Step> pings;
    for (int i = 0; i < 100; ++i) pings.push_back(send(ping(filler(125))));
    // The payloads are identical, so a single step can count all 100 pongs.
    pings.push_back(pong_of(filler(125), 100));
    c.push_back({g9, "100 pings of 125 bytes in a burst", pings});
  }
  return c;
}

}  // namespace chidon::reliability::server_side
