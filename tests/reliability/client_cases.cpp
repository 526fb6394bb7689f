// The client-side cases: texts at every length-field boundary and up to the client's 1 MiB
// bound, pings, reserved bits and opcodes, fragments, UTF-8 boundaries, close codes and bursts.
#include "tests/reliability/client_cases.h"

#include "tests/reliability/conformance.h"

namespace chidon::reliability::client_side {

namespace {

// Builds the scripted exchanges that test the game's WebSocket client. A Case pairs the peer's
// steps, in the order they are taken, with the events the game must be given and, in some cases,
// the texts the game sends itself. The small helpers each make one PeerStep, and cases() strings
// them together, so a step that waits for an answer stands after the frames that provoke it.
// Nothing runs here: the result is plain data. A protocol failure is written twice, as the close
// code the client must send and as the closed event the game must see.
PeerStep send(Frame f) {
  return PeerStep{PeerStep::Kind::send, server(std::move(f))};
}
// Leaves out server(), which would clear `masked`, so the frame keeps the value it was built with.
PeerStep send_masked(Frame f) {
  return PeerStep{PeerStep::Kind::send, std::move(f)};
}
// The same unmasked frame as in send(); only the kind differs, and the cases that use it are the
// ones named "byte by byte".
PeerStep chop(Frame f) {
  return PeerStep{PeerStep::Kind::chop, server(std::move(f))};
}
// The milliseconds travel in `count`, the fifth member of PeerStep, so for this kind the number is
// a time and not a repeat count.
PeerStep pause(int ms) {
  return PeerStep{PeerStep::Kind::pause, {}, {}, {}, ms};
}
// A text message from the client (its fragments put together).
PeerStep text_from_client(std::string payload, int n = 1) {
  return PeerStep{PeerStep::Kind::text, {}, std::move(payload), {}, n};
}
// `n` lets one step stand for a run of equal pongs, as in the burst of 100 pings at the end.
PeerStep pong_from_client(std::string payload, int n = 1) {
  return PeerStep{PeerStep::Kind::pong, {}, std::move(payload), {}, n};
}
// The client's close frame: `echo` when the client began the handshake, so the server
// answers; without it the frame is the client's answer to the server's own close.
PeerStep close_from_client(std::vector<int> codes, bool echo = true) {
  // `codes` is a list of alternatives: the client needs to send one of them, and 0 stands for a
  // close frame without a code.
  return PeerStep{PeerStep::Kind::close, {}, {}, std::move(codes), 1, echo};
}

// `text` as a text frame and continuations of `size` bytes each.
std::vector<PeerStep> fragments(const std::string& text, size_t size, bool chopped = false) {
  std::vector<PeerStep> out;
  // Empty text gives no steps at all, and `size` must be above zero or `at` would never advance.
  for (size_t at = 0; at < text.size(); at += size) {
    // Only the first piece carries the text opcode and only the last one has the final bit. With
    // 60 bytes cut at 30, the piece at 0 is text and not final (30 < 60), and the piece at 30 is a
    // continuation and final (60 >= 60).
    Frame f{at == 0 ? op::text : op::cont, text.substr(at, size), at + size >= text.size()};
    out.push_back(chopped ? chop(f) : send(f));
  }
  return out;
}

// Used as the allowed codes of a close step; fail_1002 in cases() is the matching event on the
// game's side.
const std::vector<int> protocol_error = {1002};

}  // namespace

// The client must answer with the same code, and `echo` is false because its frame already
// completes the handshake.
std::vector<PeerStep> server_closes(uint16_t code) {
  return {send(close_frame(code)), close_from_client({code}, false)};
}

std::vector<Case> cases() {
  std::vector<Case> c;
  // Tally keeps its groups in a std::map keyed by name, so the leading digit also decides the
  // order of the printed rows.
  const std::string g1 = "1 framing", g2 = "2 ping/pong", g3 = "3 reserved bits", g4 = "4 opcodes",
                    g5 = "5 fragmentation", g6 = "6 UTF-8", g7 = "7 closing", g9 = "9 limits";
  const std::vector<Event> fail_1002 = {closed(1002)};

  // 1: texts of each length field size both ways; binary is not for the game.
  for (size_t n : {0, 125, 126, 127, 128, 65535, 65536}) {
    // The sizes sit on both sides of each change of length field: up to 125 fits the 7-bit field,
    // 126 to 65535 takes 16 bits, and 65536 is the first to need 64 bits.
    const std::string body = filler(n);
    c.push_back({g1,
                 "server text of " + std::to_string(n) + " bytes",
                 {send(text(body))},
                 {message(body)}});
    // The opposite direction: the body stands in `game_sends`, the peer waits for it, and the game
    // is due no event.
    c.push_back(
        {g1, "game text of " + std::to_string(n) + " bytes", {text_from_client(body)}, {}, {body}});
  }
  c.push_back({g1, "server text byte by byte", {chop(text(filler(125)))}, {message(filler(125))}});
  c.push_back({g1,
               "three texts in one write",
               {send(text("one")), send(text("two")), send(text("three"))},
               {message("one"), message("two"), message("three")}});
  // The closing text shows that the client is still reading; without it, a client that had stalled
  // on the binary frames would look the same as one that skipped them.
  c.push_back({g1,
               "binary messages give no event",
               {send(binary(all_bytes(125))), send(binary("")), send(text("after"))},
               {message("after")}});
  c.push_back({g1,
               "a masked server frame fails with 1002",
               {send_masked(text("masked")), close_from_client(protocol_error)},
               fail_1002});
  // Five bytes fit the 7-bit length, and the protocol demands the shortest form, so the wider
  // field is an error although the length itself is right.
  c.push_back({g1,
               "length field longer than needed fails with 1002",
               {send(wide(text("short"), 2)), close_from_client(protocol_error)},
               fail_1002});

  // 2
  c.push_back({g2, "ping without payload", {send(ping()), pong_from_client("")}, {}});
  c.push_back(
      {g2, "ping with 125 bytes", {send(ping(filler(125))), pong_from_client(filler(125))}, {}});
  c.push_back({g2,
               "ping with binary payload",
               {send(ping(all_bytes(125))), pong_from_client(all_bytes(125))},
               {}});
  // Control frames may carry at most 125 bytes, so this is the first size past the limit that the
  // case of 125 bytes just meets.
  c.push_back({g2,
               "ping of 126 bytes fails with 1002",
               {send(ping(filler(126))), close_from_client(protocol_error)},
               fail_1002});
  c.push_back({g2, "ping byte by byte", {chop(ping("chopped")), pong_from_client("chopped")}, {}});
  c.push_back({g2,
               "unsolicited pongs are ignored",
               {send(pong()), send(pong("unasked")), send(text("still here"))},
               {message("still here")}});
  c.push_back({g2,
               "unsolicited pong, then ping",
               {send(pong("unasked")), send(ping("asked")), pong_from_client("asked")},
               {}});
  {
    std::vector<PeerStep> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(send(ping("n" + std::to_string(i))));
    // The pongs are awaited only after all ten pings have gone out, and the payloads n0 to n9
    // differ so that a swapped or missing answer shows.
    for (int i = 0; i < 10; ++i) ten.push_back(pong_from_client("n" + std::to_string(i)));
    c.push_back({g2, "ten pings, ten pongs in order", ten, {}});
  }

  // 3
  for (uint8_t rsv = 1; rsv <= 7; ++rsv)
    c.push_back({g3,
                 "text with reserved bits " + std::to_string(rsv),
                 {send(with_rsv(text("x"), rsv)), close_from_client(protocol_error)},
                 fail_1002});
  // The bits are given as one number, with RSV1 as 4, RSV2 as 2 and RSV3 as 1, so RSV1+3 is 5. The
  // first text must still be delivered, while the ping behind the bad frame has no pong step, as
  // the connection has failed by then.
  c.push_back({g3,
               "text, then text with RSV1, then ping",
               {send(text("first")), send(with_rsv(text("x"), 4)), send(ping("p")),
                close_from_client(protocol_error)},
               {message("first"), closed(1002)}});
  c.push_back({g3,
               "ping with RSV2",
               {send(with_rsv(ping("p"), 2)), close_from_client(protocol_error)},
               fail_1002});
  c.push_back({g3,
               "close with RSV3",
               {send(with_rsv(close_frame(1000), 1)), close_from_client(protocol_error)},
               fail_1002});
  c.push_back({g3,
               "binary with RSV1+3 byte by byte",
               {chop(with_rsv(binary("b"), 5)), close_from_client(protocol_error)},
               fail_1002});

  // 4
  for (uint8_t code : {3, 4, 5, 6, 7, 11, 12, 13, 14, 15})
    c.push_back({g4,
                 "opcode " + std::to_string(code),
                 {send(text("before")), send(opcode(code, "x")), send(ping("p")),
                  close_from_client(protocol_error)},
                 {message("before"), closed(1002)}});

  // 5
  const std::string msg = filler(60);
  c.push_back({g5, "text in two fragments", fragments(msg, 30), {message(msg)}});
  c.push_back({g5, "text in two fragments byte by byte", fragments(msg, 30, true), {message(msg)}});
  c.push_back({g5,
               "text in two fragments with a pause",
               {send(text(msg.substr(0, 30), false)), pause(300), send(cont(msg.substr(30)))},
               {message(msg)}});
  // The pong is awaited before the last fragment is sent, so a client that put off its answer
  // until the message was complete would never get the rest.
  c.push_back({g5,
               "ping between fragments",
               {send(text(msg.substr(0, 30), false)), send(ping("mid")), pong_from_client("mid"),
                send(cont(msg.substr(30)))},
               {message(msg)}});
  c.push_back({g5,
               "ping between fragments byte by byte",
               {chop(text(msg.substr(0, 30), false)), chop(ping("mid")), pong_from_client("mid"),
                chop(cont(msg.substr(30)))},
               {message(msg)}});
  {
    std::vector<PeerStep> five;
    for (int i = 0; i < 5; ++i) {
      // Five pieces of 12 bytes cover the 60 of `msg` exactly, the last taking bytes 48 to 59; a
      // change to the length of `msg` needs new numbers here.
      five.push_back(send(Frame{i == 0 ? op::text : op::cont, msg.substr(i * 12, 12), i == 4}));
      if (i < 4) five.push_back(send(ping("b" + std::to_string(i))));
    }
    // Pings follow only the first four fragments, hence b0 to b3, and their pongs are read after
    // the whole message has been sent.
    for (int i = 0; i < 4; ++i) five.push_back(pong_from_client("b" + std::to_string(i)));
    c.push_back({g5, "five fragments with pings between", five, {message(msg)}});
  }
  // The empty first frame still sets the message type and the empty last one still ends it, so
  // exactly one event is due, with just the middle bytes.
  c.push_back(
      {g5,
       "empty fragments around the text",
       {send(text("", false)), send(cont("", false)), send(cont("mid", false)), send(cont(""))},
       {message("mid")}});
  c.push_back({g5, "one fragment per byte", fragments(msg, 1), {message(msg)}});
  // A control frame may not be split, so the ping alone is already the error.
  c.push_back({g5,
               "fragmented ping fails with 1002",
               {send(ping("a", false)), send(cont("b")), close_from_client(protocol_error)},
               fail_1002});
  c.push_back({g5,
               "fragmented pong fails with 1002",
               {send(pong("a", false)), send(cont("b")), close_from_client(protocol_error)},
               fail_1002});
  c.push_back({g5,
               "continuation with nothing to continue",
               {send(cont("x")), close_from_client(protocol_error)},
               fail_1002});
  c.push_back({g5,
               "non-final continuation with nothing to continue",
               {send(cont("x", false)), send(cont("y")), close_from_client(protocol_error)},
               fail_1002});
  // The first text must be delivered and must leave no message open, otherwise the continuation
  // would wrongly find something to extend.
  c.push_back({g5,
               "continuation after a whole message",
               {send(text("whole")), send(cont("x")), close_from_client(protocol_error)},
               {message("whole"), closed(1002)}});
  c.push_back({g5,
               "second text frame inside a fragmented message",
               {send(text("a", false)), send(text("b")), close_from_client(protocol_error)},
               fail_1002});
  // The step compares the message put together from its fragments, so the client is free to choose
  // where it splits the 20000 bytes.
  c.push_back({g5,
               "game text over 4 KiB goes in valid frames",
               {text_from_client(filler(20000))},
               {},
               {filler(20000)}});

  // 6
  for (const Utf8Sample& s : valid_utf8())
    c.push_back({g6, "valid " + std::string(s.name), {send(text(s.bytes))}, {message(s.bytes)}});
  {
    // Taken by position, so the Hebrew sample has to stay first in valid_utf8(). Its first letter
    // is the bytes D7 A9, and the cut after one byte leaves a fragment that is not valid UTF-8 by
    // itself, though the message is.
    const std::string hebrew = valid_utf8()[0].bytes;
    c.push_back({g6,
                 "valid Hebrew split inside a letter",
                 {send(text(hebrew.substr(0, 1), false)), send(cont(hebrew.substr(1)))},
                 {message(hebrew)}});
    c.push_back(
        {g6, "valid Hebrew, one fragment per byte", fragments(hebrew, 1), {message(hebrew)}});
    c.push_back({g6, "game text in Hebrew", {text_from_client(hebrew)}, {}, {hebrew}});
  }
  for (const Utf8Sample& s : invalid_utf8())
    c.push_back({g6,
                 "invalid " + std::string(s.name) + " fails with 1007",
                 {send(text(s.bytes)), close_from_client({1007})},
                 {closed(1007)}});
  // D7 opens a two-byte letter, so the text is only incomplete until the final bit shows that no
  // second byte will follow.
  c.push_back({g6,
               "text that ends inside a letter",
               {send(text("ab\xD7")), close_from_client({1007})},
               {closed(1007)}});
  // The frame is not final and nothing follows it, so the client has to check each fragment as it
  // comes; ED A0 80 encodes a surrogate, which no later byte could repair.
  c.push_back({g6,
               "invalid first fragment fails before the rest comes",
               {send(text("ok\xED\xA0\x80", false)), close_from_client({1007})},
               {closed(1007)}});
  // The header announces 3000 bytes but only four are sent. F4 90 already lies past U+10FFFF, so a
  // client that waited for the full frame before checking would wait without end.
  c.push_back({g6,
               "invalid start of a long frame fails before its end comes",
               {send(declared(text("\xF4\x90\x80\x80"), 3000)), close_from_client({1007})},
               {closed(1007)}});
  c.push_back({g6,
               "invalid bytes byte by byte",
               {chop(text("a\xC0\xAF")), close_from_client({1007})},
               {closed(1007)}});

  // 7
  c.push_back({g7, "server close 1000", server_closes(1000), {closed(1000)}});
  c.push_back({g7,
               "server close with a reason",
               {send(close_frame(4004, "room gone")), close_from_client({4004}, false)},
               {closed(4004, "room gone")}});
  // With the two bytes of the code, 123 bytes of reason make 125, the most a control frame can
  // hold; the case with 124 makes 126 and must fail.
  c.push_back({g7,
               "server close with a reason of 123 bytes",
               {send(close_frame(1000, filler(123))), close_from_client({1000}, false)},
               {closed(1000, filler(123))}});
  // The client may answer with an empty close (0) or with 1000. The game sees 1005, the code
  // reserved for a close that carried none, which is never sent in a frame.
  c.push_back({g7,
               "server close without a payload",
               {send(close_frame(std::string())), close_from_client({0, 1000}, false)},
               {closed(1005)}});
  // A close payload is either empty or starts with a two-byte code, so a single byte is malformed.
  c.push_back({g7,
               "close with one byte of payload",
               {send(close_frame(std::string("\x03"))), close_from_client(protocol_error)},
               fail_1002});
  c.push_back({g7,
               "close with a reason of 124 bytes",
               {send(close_frame(1000, filler(124))), close_from_client(protocol_error)},
               fail_1002});
  // Both codes are sound here, as a bad close frame or as bad UTF-8, so the expected event names
  // no code.
  c.push_back({g7,
               "close with invalid UTF-8 in its reason",
               {send(close_frame(1000, "\xED\xA0\x80")), close_from_client({1002, 1007})},
               {Event{"close", {}, std::nullopt}}});
  c.push_back({g7,
               "text after the server's close is not delivered",
               {send(close_frame(4000)), send(text("late")), close_from_client({4000}, false)},
               {closed(4000)}});
  // A control frame may stand between fragments; the unfinished text is given up without a message
  // event.
  c.push_back(
      {g7,
       "close in the middle of a fragmented message",
       {send(text("half", false)), send(close_frame(1000)), close_from_client({1000}, false)},
       {closed(1000)}});
  for (int code :
       {1000, 1001, 1002, 1003, 1007, 1008, 1009, 1010, 1011, 1012, 1013, 3000, 3999, 4000, 4999})
    c.push_back(
        {g7, "valid code " + std::to_string(code), server_closes(uint16_t(code)), {closed(code)}});
  // 1005, 1006 and 1015 are reserved for local reports and may not travel in a frame; the others
  // are unassigned or lie outside the ranges open to applications.
  for (int code : {0, 999, 1004, 1005, 1006, 1015, 1016, 1100, 2000, 2999})
    c.push_back({g7,
                 "invalid code " + std::to_string(code) + " fails with 1002",
                 {send(close_frame(uint16_t(code))), close_from_client(protocol_error)},
                 fail_1002});
  // Past 4999 the protocol defines nothing: echoing and failing are both sound.
  for (int code : {5000, 65535})
    c.push_back({g7,
                 "undefined code " + std::to_string(code) + " is echoed or refused",
                 {send(close_frame(uint16_t(code))), close_from_client({code, 1002}, false)},
                 {Event{"close"}}});
  // The last `true` makes the game disconnect after its "bye". `echo` keeps its default because
  // the client begins this handshake, and the empty event list says the game hears nothing of a
  // close it asked for.
  c.push_back({g7,
               "the game's disconnect is a masked close 1000, and silent",
               {text_from_client("bye"), close_from_client({1000})},
               {},
               {"bye"},
               true});

  // 9: the client's own bound on a message is 1 MiB.
  c.push_back({g9, "text of 1 MiB", {send(text(filler(1 << 20)))}, {message(filler(1 << 20))}});
  // 1048576 / 4096 gives 256 fragments whose sum is exactly the bound, so it must still pass.
  c.push_back({g9,
               "1 MiB in 4 KiB fragments",
               fragments(filler(1 << 20), 4096),
               {message(filler(1 << 20))}});
  // No payload follows the header, so the client must refuse on the announced 1048577 bytes alone,
  // before reading or waiting for them.
  c.push_back({g9,
               "a header claiming 1 MiB + 1 fails with 1009 before the payload",
               {send(declared(text(""), (1 << 20) + 1)), close_from_client({1009})},
               {closed(1009)}});
  c.push_back({g9,
               "a header claiming 16 MiB fails with 1009",
               {send(declared(text(""), 16u << 20)), close_from_client({1009})},
               {closed(1009)}});
  {
    std::vector<PeerStep> burst;
    std::vector<Event> events;
    std::vector<std::string> sends;
    for (int i = 0; i < 1000; ++i) {
      // The three lists grow in step, and the number in each text makes a lost or reordered
      // message visible.
      burst.push_back(send(text("m" + std::to_string(i))));
      events.push_back(message("m" + std::to_string(i)));
      sends.push_back("g" + std::to_string(i));
    }
    c.push_back({g9, "1000 messages in a burst, in order", burst, events});
    std::vector<PeerStep> read_all;
    for (const std::string& s : sends) read_all.push_back(text_from_client(s));
    c.push_back({g9, "1000 game texts in a burst, in order", read_all, {}, sends});
    std::vector<PeerStep> pings;
    for (int i = 0; i < 100; ++i) pings.push_back(send(ping(filler(125))));
    // One step asks for all 100 pongs. The protocol would let a client answer only the latest
    // ping, but this case wants one for each.
    pings.push_back(pong_from_client(filler(125), 100));
    c.push_back({g9, "100 pings of 125 bytes in a burst", pings, {}});
  }
  return c;
}

}  // namespace chidon::reliability::client_side
