// The reader behind read_client_message. A flat object of plain strings and whole numbers, the
// form every game message has, is scanned directly; anything else (escapes, other bytes, nested
// values, other numbers) goes to the JSON library's own parser, fed to a handler that keeps only
// the top-level members the lobby reads. Both give what a parsed document would hold.
#include "server/client_message.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "net/protocol/messages.h"

namespace chidon::server {
namespace {

using json = nlohmann::json;
using Kind = ClientMessage::Kind;
namespace type = protocol::type;

constexpr int64_t kMostPoints = 1'000'000;

Kind kind_of(std::string_view name) {
  if (name == type::game_check) return Kind::game_check;
  if (name == type::game_update) return Kind::game_update;
  if (name == type::emoji) return Kind::emoji;
  if (name == type::game_creator_game_start) return Kind::game_creator_game_start;
  return Kind::none;
}

enum class Member { other, type, score, msg };

Member member_of(std::string_view key) {
  if (key == "type") return Member::type;
  if (key == "score") return Member::score;
  if (key == "msg") return Member::msg;
  return Member::other;
}

// The members read so far. Each value of a member first clears it, then sets it if it is of
// the member's form, so that the last value given counts.
class Fields {
 public:
  void clear(Member m) {
    switch (m) {
      case Member::type:
        typed_ = false;
        kind_ = Kind::none;
        break;
      case Member::score:
        points_.reset();
        break;
      case Member::msg:
        emoji_.reset();
        break;
      case Member::other:
        break;
    }
  }
  void text(Member m, std::string_view v) {
    clear(m);
    if (m == Member::type) {
      kind_ = kind_of(v);
      typed_ = true;
    } else if (m == Member::msg) {
      emoji_ = std::string(v);
    }
  }
  void whole(Member m, uint64_t v) {
    clear(m);
    if (m == Member::score) points_ = static_cast<int64_t>(std::min<uint64_t>(v, kMostPoints));
  }
  void negative(Member m) { clear(m); }
  void fraction(Member m, double v) {
    clear(m);
    if (m == Member::score && v >= 0 && v <= static_cast<double>(kMostPoints) &&
        v == static_cast<double>(static_cast<int64_t>(v)))
      points_ = static_cast<int64_t>(v);
  }

  ClientMessage result() const {
    if (!typed_) return {};
    return ClientMessage{kind_, points_, emoji_};
  }

 private:
  bool typed_ = false;
  Kind kind_ = Kind::none;
  std::optional<int64_t> points_;
  std::optional<std::string> emoji_;
};

// The events of one parse by the JSON library; only values directly inside the outermost
// object are looked at.
class Reader {
 public:
  bool null() { return other_value(); }
  bool boolean(bool) { return other_value(); }
  bool number_integer(json::number_integer_t v) {
    if (depth_ == 1) {
      if (v >= 0) {
        fields_.whole(member_, static_cast<uint64_t>(v));
      } else {
        fields_.negative(member_);
      }
    }
    return true;
  }
  bool number_unsigned(json::number_unsigned_t v) {
    if (depth_ == 1) fields_.whole(member_, v);
    return true;
  }
  bool number_float(json::number_float_t v, const json::string_t&) {
    if (depth_ == 1) fields_.fraction(member_, v);
    return true;
  }
  bool string(json::string_t& v) {
    if (depth_ == 1) fields_.text(member_, v);
    return true;
  }
  bool binary(json::binary_t&) { return other_value(); }
  bool start_object(std::size_t) {
    if (depth_ == 0) object_ = true;
    other_value();
    ++depth_;
    return true;
  }
  bool start_array(std::size_t) {
    other_value();
    ++depth_;
    return true;
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }
  bool key(json::string_t& k) {
    if (depth_ == 1) member_ = member_of(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  ClientMessage result() const { return object_ ? fields_.result() : ClientMessage{}; }

 private:
  bool other_value() {
    if (depth_ == 1) fields_.clear(member_);
    return true;
  }

  int depth_ = 0;
  bool object_ = false;
  Member member_ = Member::other;
  Fields fields_;
};

// The flat form, scanned by hand: nullopt as soon as the text leaves it, to be parsed whole.
class FlatScan {
 public:
  explicit FlatScan(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  std::optional<ClientMessage> run() {
    skip_space();
    if (!take('{')) return std::nullopt;
    skip_space();
    if (take('}')) return finish();
    for (;;) {
      std::string_view key;
      if (!plain_string(key)) return std::nullopt;
      skip_space();
      if (!take(':')) return std::nullopt;
      skip_space();
      const Member member = member_of(key);
      if (p_ != end_ && *p_ == '"') {
        std::string_view value;
        if (!plain_string(value)) return std::nullopt;
        fields_.text(member, value);
      } else {
        uint64_t value = 0;
        if (!small_whole(value)) return std::nullopt;
        fields_.whole(member, value);
      }
      skip_space();
      if (take('}')) return finish();
      if (!take(',')) return std::nullopt;
      skip_space();
    }
  }

 private:
  std::optional<ClientMessage> finish() {
    skip_space();
    if (p_ != end_) return std::nullopt;
    return fields_.result();
  }

  bool take(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }

  // A string of printable ASCII without escapes.
  bool plain_string(std::string_view& out) {
    if (!take('"')) return false;
    const char* const begin = p_;
    while (p_ != end_ && *p_ != '"') {
      const auto c = static_cast<unsigned char>(*p_);
      if (c < 0x20 || c >= 0x7f || c == '\\') return false;
      ++p_;
    }
    if (p_ == end_) return false;
    out = std::string_view(begin, static_cast<size_t>(p_ - begin));
    ++p_;
    return true;
  }

  // 0, or up to 15 digits without a leading zero, and no fraction or exponent after them.
  bool small_whole(uint64_t& out) {
    const char* const begin = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9' && p_ - begin <= 15) {
      out = out * 10 + static_cast<uint64_t>(*p_ - '0');
      ++p_;
    }
    const auto digits = p_ - begin;
    if (digits == 0 || digits > 15 || (digits > 1 && *begin == '0')) return false;
    return p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E');
  }

  const char* p_;
  const char* const end_;
  Fields fields_;
};

}  // namespace

ClientMessage read_client_message(std::string_view text) {
  if (std::optional<ClientMessage> flat = FlatScan(text).run()) return *std::move(flat);
  Reader reader;
  if (!json::sax_parse(text, &reader)) return {};
  return reader.result();
}

}  // namespace chidon::server
