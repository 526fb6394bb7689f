// One WebSocket session per player, plain or over TLS: reads run all the time, writes go one at
// a time from a bounded queue into a layer that sends each turn's in one write, and the lobby
// talks to it through posted work, or straight from the connection's own loop.
#include "server/ws_session.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>

#include <nlohmann/json.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "net/protocol/account_paths.h"
#include "net/protocol/match_paths.h"
#include "net/protocol/messages.h"
#include "server/accounts.h"
#include "server/coalescing_stream.h"
#include "server/listener.h"
#include "server/lobby.h"
#include "server/log.h"
#include "server/metrics.h"
#include "server/names.h"
#include "server/session_stream.h"

namespace chidon::server {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

constexpr size_t kHandshakeLimit = 8 * 1024;
constexpr auto kHandshakeTime = std::chrono::seconds(10);

// What the lobby hands a connection: a message, or (with a null text) a close with this code.
struct Out {
  Text text;
  uint16_t code;
};

// A session as the work left for after the lobby's lock sees it, whatever its stream.
class Handoff : public Peer {
 public:
  virtual void deliver(Out out) = 0;
  virtual void post_take_over() = 0;
};

// What the lobby hands this thread's connections while a session of this thread is calling
// into it, done once the call returns: a write started, or a post to another loop made, under
// the lobby's lock would hold every other loop waiting for that lock meanwhile. The lobby has
// fixed the order of everything it sends by then (a connection's list of what is handed over
// is filled under the lock), so doing it a moment later changes no order.
class AfterLobby {
 public:
  struct Item {
    std::shared_ptr<Handoff> session;
    Out out;    // delivered on this thread, or
    bool post;  // the session's take_over posted to its loop
  };

  static AfterLobby& here() {
    thread_local AfterLobby after;
    return after;
  }

  bool inside() const { return depth_ > 0; }
  void add(Item item) { items_.push_back(std::move(item)); }

  // Runs `call` (a call into the lobby) and then what it left for after the lock.
  template <class Call>
  static decltype(auto) around(Call&& call) {
    AfterLobby& after = here();
    struct Scope {
      AfterLobby& after;
      explicit Scope(AfterLobby& a) : after(a) { ++after.depth_; }
      ~Scope() {
        if (--after.depth_ == 0) after.run();
      }
    } scope(after);
    return std::forward<Call>(call)();
  }

 private:
  void run() {
    // Reused from one call to the next; what running an item adds (nothing the lobby sends,
    // as no item calls back into it) would go to the emptied list.
    running_.swap(items_);
    for (Item& item : running_) {
      if (item.post) {
        item.session->post_take_over();
      } else {
        item.session->deliver(std::move(item.out));
      }
    }
    running_.clear();
  }

  int depth_ = 0;
  std::vector<Item> items_;
  std::vector<Item> running_;
};

template <class Stream>
class WsSession : public Handoff, public std::enable_shared_from_this<WsSession<Stream>> {
  using std::enable_shared_from_this<WsSession<Stream>>::shared_from_this;

 public:
  WsSession(Stream stream, std::string remote, Lobby& lobby, AccountService& accounts,
            const MatchLimits& limits, SessionCount& count, ConnectionCount::Admission admission)
      : remote_(std::move(remote)),
        ws_(std::move(stream)),
        lobby_(lobby),
        accounts_(accounts),
        limits_(limits),
        count_(count),
        admission_(std::move(admission)),
        idle_(ws_.get_executor()),
        loop_(loop_of(ws_.get_executor())) {
    ++count_.live;
    metrics().ws_connections.up();
  }

  ~WsSession() override {
    --count_.live;
    metrics().ws_connections.down();
  }

  void start() {
    beast::get_lowest_layer(ws_).expires_after(kHandshakeTime);
    begin_stream(raw(), [self = shared_from_this()](beast::error_code ec) {
      if (ec) return void(fail(ec, "ws " + self->remote_ + " TLS handshake failed"));
      self->read_request();
    });
  }

  void send(Text message) override { hand_over(Out{std::move(message), 0}); }

  void close(uint16_t code) override { hand_over(Out{nullptr, code}); }

 private:
  // The connection under the coalescing layer, for the HTTP of the handshake and its refusal,
  // which go before any WebSocket write and end the connection right after.
  Stream& raw() { return ws_.next_layer().next_layer(); }

  void read_request() {
    parser_.emplace();
    parser_->header_limit(kHandshakeLimit);
    parser_->body_limit(0);
    http::async_read(
        raw(), buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->on_request(ec); });
  }

  void on_request(beast::error_code ec) {
    if (is_expected_close(ec)) return;
    if (ec) return refuse(http::status::bad_request, "malformed request", Refusal::malformed);
    const auto& req = parser_->get();
    path_ = std::string(req.target().substr(0, 120));
    if (admission_.verdict != ConnectionCount::Verdict::ok) {
      metrics().limit_hit(LimitHit::connections);
      return refuse(http::status::too_many_requests, "too many connections", Refusal::too_many);
    }
    if (!websocket::is_upgrade(req))
      return refuse(http::status::bad_request, "not a WebSocket handshake", Refusal::not_websocket);
    const std::optional<protocol::MatchTarget> target = protocol::parse_match_path(req.target());
    if (!target) return refuse(http::status::bad_request, "no such path", Refusal::no_such_path);
    const std::optional<int> pic = parse_avatar(target->avatar);
    if (!is_player_name(target->nickname) || !pic) {
      return refuse(http::status::bad_request, "bad nickname or avatar", Refusal::bad_player);
    }
    // An answer without the upgrade is what makes the game try its next server at once; a
    // close with a code would hold it here until its next 40-second mark.
    if (lobby_.draining())
      return refuse(http::status::service_unavailable, "draining", Refusal::draining);
    // The game brings its token in Authorization; a page, which cannot set headers here, as
    // a subprotocol.
    subprotocol_ =
        std::string(protocol::bearer_subprotocol_of(req[http::field::sec_websocket_protocol]));
    std::string_view token = protocol::bearer_token(req[http::field::authorization]);
    if (token.empty() && !subprotocol_.empty())
      token = std::string_view(subprotocol_).substr(protocol::kBearerSubprotocolPrefix.size());
    target_ = *target;
    player_ = Player{target->nickname, *pic};
    // The store answers on this loop later; the handshake's time limit still runs meanwhile.
    accounts_.may_play(target->nickname, token, admission_.key.empty() ? nullptr : &admission_.key,
                       ws_.get_executor(), [self = shared_from_this()](PlayAdmission admission) {
                         self->on_admission(std::move(admission));
                       });
  }

  void on_admission(PlayAdmission admission) {
    switch (admission.verdict) {
      case PlayVerdict::allowed:
        break;
      case PlayVerdict::forbidden:
        return refuse(http::status::forbidden, "not this name's token", Refusal::forbidden);
      case PlayVerdict::banned:
        return refuse(http::status::forbidden, "banned name", Refusal::banned);
      case PlayVerdict::too_many:
        metrics().limit_hit(LimitHit::nickname_checks);
        return refuse(http::status::too_many_requests, "too many names claimed", Refusal::too_many);
      case PlayVerdict::unavailable:
        return refuse(http::status::service_unavailable, "account store unavailable",
                      Refusal::store);
    }
    claimed_token_ = std::move(admission.claimed_token);
    const auto& req = parser_->get();

    beast::get_lowest_layer(ws_).expires_never();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ignored);
    // Beast's own idle timeout would re-arm a timer for every message read; the session keeps
    // its own watch instead (watch_idle), which wakes once per quiet period.
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = kHandshakeTime;
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.control_callback([this](websocket::frame_type, beast::string_view) { on_control(); });
    ws_.read_message_max(limits_.max_message);
    ws_.auto_fragment(false);
    ws_.set_option(websocket::stream_base::decorator([this](websocket::response_type& res) {
      res.set(http::field::server, "chidon-server");
      if (!subprotocol_.empty()) res.set(http::field::sec_websocket_protocol, subprotocol_);
      if (!claimed_token_.empty()) {
        res.set(kTokenHeader, claimed_token_);
        res.set(http::field::cache_control, "no-store");
      }
    }));
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code accept_ec) {
      self->on_accept(accept_ec);
    });
  }

  void refuse(http::status status, const char* why, Refusal reason) {
    metrics().refused(reason);
    log_ws("refused", static_cast<unsigned>(status), -1, why);
    auto res = std::make_shared<http::response<http::string_body>>(status, 11);
    res->set(http::field::server, "chidon-server");
    res->set(http::field::content_type, "text/plain; charset=utf-8");
    res->body() = why;
    res->keep_alive(false);
    res->prepare_payload();
    http::async_write(raw(), *res, [self = shared_from_this(), res](beast::error_code, size_t) {
      end_stream(self->raw(), kHandshakeTime, self);
    });
  }

  void on_accept(beast::error_code ec) {
    if (ec) {
      fail(ec, "ws " + remote_ + " handshake failed");
      // Beast has answered the request it refused (a 400, or a 426 naming the version it
      // speaks); the session lives on until that answer is out.
      ws_.next_layer().after_flush([self = shared_from_this()] {});
      return;
    }
    if (logging()) log_ws("open");
    parser_.reset();
    const Clock::time_point now = Clock::now();
    auto self = shared_from_this();
    lobby_id_ = AfterLobby::around([&] {
      switch (target_.kind) {
        case protocol::MatchTarget::Kind::random:
          return lobby_.enter_random(self, player_, now);
        case protocol::MatchTarget::Kind::room_create:
          return lobby_.create_room(self, player_, now);
        case protocol::MatchTarget::Kind::room_join:
          break;
      }
      return lobby_.join_room(target_.room, self, player_, now);
    });
    enter(State::open);
    // Ahead of anything the lobby has handed over (taken only once this handler returns), so
    // that a page, which cannot read the answer's headers, learns its token first.
    if (!claimed_token_.empty()) {
      queue(std::make_shared<const std::string>(
          nlohmann::json{{"type", protocol::type::token}, {"token", claimed_token_}}.dump()));
      claimed_token_.clear();
    }
    subprotocol_.clear();
    heard_ = now;
    watch_idle(heard_ + limits_.idle_ping);
    read();
  }

  // The connection's life. A state is changed only by enter(), and only to one that may follow
  // it there; an event that comes too late for the state (the lobby's close after a drop, a
  // message after the close) finds the state moved on and comes to nothing.
  enum class State {
    handshake,   // the upgrade request is read, checked and accepted
    open,        // a player of the lobby: messages go both ways
    closing,     // a close code is chosen: what is queued goes out first, then the close
    close_sent,  // the closing handshake is under way; what comes in is dropped
    too_slow,    // cut off for falling too far behind: nothing more is written
    silent,      // cut off for saying nothing for too long
    finished,    // the read has ended and the lobby is left: only last handlers are to come
  };

  static bool may_follow(State from, State to) {
    switch (to) {
      case State::handshake:
        return false;
      case State::open:
        return from == State::handshake;
      case State::closing:
      case State::too_slow:
        return from == State::open;
      case State::close_sent:
        return from == State::closing;
      case State::silent:
        return from == State::open || from == State::closing || from == State::close_sent;
      case State::finished:
        return from != State::finished;
    }
    return false;
  }

  void enter(State next) {
    if (!may_follow(state_, next)) return;
    state_ = next;
    switch (next) {
      case State::handshake:
      case State::open:
        break;
      case State::closing:
        close_when_drained();
        break;
      case State::close_sent:
        ws_.async_close(websocket::close_reason(close_code_),
                        [self = shared_from_this()](beast::error_code) {});
        break;
      case State::too_slow:
        log_ws("dropped", 0, -1, "too slow to read");
        queue_.clear();
        beast::get_lowest_layer(ws_).close();
        break;
      case State::silent:
        beast::get_lowest_layer(ws_).close();
        break;
      case State::finished:
        idle_.cancel();
        leave_lobby();
        queue_.clear();
        break;
    }
  }

  bool watched() const {
    return state_ == State::open || state_ == State::closing || state_ == State::close_sent;
  }

  // A ping after `idle_ping` without traffic from the client, and the connection closed when
  // nothing has come for twice that.
  void watch_idle(Clock::time_point at) {
    idle_.expires_at(at);
    idle_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->on_idle();
    });
  }

  void on_idle() {
    if (!watched()) return;
    const Clock::time_point now = Clock::now();
    if (now - heard_ < limits_.idle_ping) return watch_idle(heard_ + limits_.idle_ping);
    if (pinged_at_ < heard_) {
      pinged_at_ = now;
      ping();
    } else if (now - heard_ >= limits_.idle_ping * 2) {
      return enter(State::silent);
    }
    watch_idle(heard_ + limits_.idle_ping * 2);
  }

  void ping() {
    // One ping, pong or close of ours at a time; a close waits for the ping to go.
    if (state_ != State::open || pinging_) return;
    pinging_ = true;
    ws_.async_ping({}, [self = shared_from_this()](beast::error_code) {
      self->pinging_ = false;
      self->close_when_drained();
    });
  }

  // Reads a message in parts (a frame, or what one read of the socket gives) so that each part
  // counts as traffic for the idle watch, as a slow sender's message is coming in all the while.
  void read() {
    ws_.async_read_some(buffer_, 0, [self = shared_from_this()](beast::error_code ec, size_t) {
      self->on_read(ec);
    });
  }

  // A ping or pong counts as a message: Beast answers a ping inside the read, which a flood of
  // them would otherwise keep going without end.
  void on_control() {
    const Clock::time_point now = Clock::now();
    heard_ = now;
    if (limits_.messages.unlimited() || limits_.messages.admit(messages_due_, now)) return;
    // After our close only its answer is awaited, which the close's own time limit bounds.
    if (state_ != State::open || flood_posted_) return;
    flood_posted_ = true;
    // Not from inside the read that runs this callback.
    boost::asio::post(ws_.get_executor(), [self = shared_from_this()] { self->flooded(); });
  }

  void flooded() {
    if (state_ != State::open) return;
    metrics().limit_hit(LimitHit::messages);
    log_ws("dropped", 0, -1, "too many messages");
    begin_close(close_code::policy_violation);
    leave_lobby();
  }

  void on_read(beast::error_code ec) {
    if (ec) return finish(ec);
    const Clock::time_point now = Clock::now();
    heard_ = now;
    if (!ws_.is_message_done()) return read();
    metrics().messages_in.add();
    if (state_ == State::open && !limits_.messages.unlimited() &&
        !limits_.messages.admit(messages_due_, now)) {
      // The flood stops here: the match goes on without this player at once, not after its
      // closing handshake.
      buffer_.consume(buffer_.size());
      flooded();
    } else if (!ws_.got_text()) {
      buffer_.consume(buffer_.size());
      begin_close(close_code::unsupported_data);
    } else if (state_ == State::open) {
      const auto data = buffer_.cdata();
      AfterLobby::around([&] {
        lobby_.message(*lobby_id_,
                       std::string_view(static_cast<const char*>(data.data()), data.size()), now);
      });
      buffer_.consume(buffer_.size());
    } else {
      buffer_.consume(buffer_.size());
    }
    read();
  }

  void finish(beast::error_code ec) {
    if (state_ == State::finished) return;
    if (state_ == State::silent) ec = beast::error::timeout;
    if (logging()) {
      if (ec == websocket::error::closed) {
        log_ws("closed", 0, ws_.reason().code);
      } else {
        log_ws("lost", 0, -1, ec.message());
      }
    }
    enter(State::finished);
  }

  void log_ws(std::string_view event, unsigned status = 0, int close_code = -1,
              std::string_view detail = {}) {
    log_event({.kind = "ws",
               .address = remote_,
               .event = event,
               .path = path_,
               .status = status,
               .close_code = close_code,
               .detail = detail});
  }

  void leave_lobby() {
    if (!lobby_id_) return;
    const Lobby::SessionId id = *lobby_id_;
    lobby_id_.reset();
    AfterLobby::around([&] { lobby_.leave(id, Clock::now()); });
  }

  // The lobby's sends and closes, kept in the order it makes them (always under its lock) until
  // this connection's loop takes them, all at once. Handing each over by a post of its own
  // would not keep that order: the loop runs what its own thread posts after the handler that
  // posted it, behind anything other loops post meanwhile.
  void hand_over(Out out) {
    AfterLobby& after = AfterLobby::here();
    // From the connection's own loop (its partner's message, the lobby's timer there) it goes
    // straight to the queue when nothing handed over before it is still waiting: a post and a
    // wake-up saved per message, and it joins the same write as what is queued beside it. Not
    // before the connection is open: on_accept still has its own first message to queue.
    if (on_own_loop() && state_ == State::open) {
      std::unique_lock lock(out_mutex_);
      if (out_.empty() && !out_posted_) {
        lock.unlock();
        if (after.inside()) return after.add({shared_from_this(), std::move(out), false});
        return deliver(std::move(out));
      }
    }
    {
      std::lock_guard lock(out_mutex_);
      out_.push_back(std::move(out));
      if (out_posted_) return;
      out_posted_ = true;
    }
    if (after.inside()) return after.add({shared_from_this(), {}, true});
    post_take_over();
  }

  void post_take_over() override {
    boost::asio::post(ws_.get_executor(), [self = shared_from_this()] { self->take_over(); });
  }

  void take_over() {
    {
      std::lock_guard lock(out_mutex_);
      taken_.swap(out_);
      out_posted_ = false;
    }
    for (Out& out : taken_) deliver(std::move(out));
    taken_.clear();
  }

  void deliver(Out out) override {
    if (out.text) {
      queue(std::move(out.text));
    } else {
      begin_close(out.code);
    }
  }

  bool on_own_loop() const { return loop_ && loop_->running_in_this_thread(); }

  // The loop the connection runs on, asked once: a copy of the type-erased executor per
  // message costs more than the question itself.
  static std::optional<boost::asio::io_context::executor_type> loop_of(
      const typename Stream::executor_type& executor) {
    // target() points into the executor it is asked of, so that one must outlive the question.
    const auto* loop = executor.template target<boost::asio::io_context::executor_type>();
    if (!loop) return std::nullopt;
    return *loop;
  }

  void queue(Text message) {
    if (state_ != State::open) return;
    if (queue_.size() >= limits_.max_queued_messages ||
        queued_bytes_ + message->size() > limits_.max_queued_bytes) {
      return enter(State::too_slow);
    }
    queued_bytes_ += message->size();
    queue_.push_back(std::move(message));
    if (!writing_) write_next();
  }

  void write_next() {
    writing_ = true;
    ws_.text(true);
    ws_.async_write(
        boost::asio::buffer(*queue_.front()),
        [self = shared_from_this()](beast::error_code ec, size_t) { self->on_write(ec); });
  }

  void on_write(beast::error_code ec) {
    writing_ = false;
    if (ec || state_ == State::too_slow || state_ == State::finished) {
      queue_.clear();
      return;
    }
    metrics().messages_out.add();
    queued_bytes_ -= queue_.front()->size();
    queue_.pop_front();
    if (!queue_.empty()) return write_next();
    close_when_drained();
  }

  void begin_close(uint16_t code) {
    if (state_ != State::open) return;
    close_code_ = code;
    enter(State::closing);
  }

  // The close goes out after the last queued message, and after a ping on its way.
  void close_when_drained() {
    if (state_ == State::closing && !writing_ && !pinging_ && queue_.empty())
      enter(State::close_sent);
  }

  std::string remote_;
  std::string path_;
  // Secrets of the handshake, kept only until it is answered; never logged.
  std::string subprotocol_;    // the bearer subprotocol offered, selected in the answer
  std::string claimed_token_;  // the token of a guest name this handshake claimed
  websocket::stream<CoalescingStream<Stream>> ws_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  Lobby& lobby_;
  AccountService& accounts_;
  const MatchLimits& limits_;
  SessionCount& count_;
  ConnectionCount::Admission admission_;
  Clock::time_point messages_due_{};
  boost::asio::steady_timer idle_;
  const std::optional<boost::asio::io_context::executor_type> loop_;
  Clock::time_point heard_{};  // the last traffic from the client: a read or a control frame
  Clock::time_point pinged_at_{};
  protocol::MatchTarget target_;
  Player player_;
  State state_ = State::handshake;
  std::optional<Lobby::SessionId> lobby_id_;  // while the player is in the lobby
  uint16_t close_code_ = 0;                   // from closing on
  // The operations in flight, which Beast allows one of each at a time.
  bool writing_ = false;
  bool pinging_ = false;
  bool flood_posted_ = false;
  std::deque<Text> queue_;
  size_t queued_bytes_ = 0;
  std::mutex out_mutex_;
  std::vector<Out> out_;     // guarded by out_mutex_
  bool out_posted_ = false;  // guarded by out_mutex_; a take_over is on its way
  std::vector<Out> taken_;   // this loop's, reused from one take_over to the next
};

}  // namespace

void serve_ws(tcp::socket socket, Lobby& lobby, AccountService& accounts, const MatchLimits& limits,
              SessionCount& count, ssl::context* tls, ConnectionCount::Admission admission) {
  std::string remote = remote_name(socket);
  if (tls) {
    std::make_shared<WsSession<TlsStream>>(TlsStream(std::move(socket), *tls), std::move(remote),
                                           lobby, accounts, limits, count, std::move(admission))
        ->start();
  } else {
    std::make_shared<WsSession<PlainStream>>(PlainStream(std::move(socket)), std::move(remote),
                                             lobby, accounts, limits, count, std::move(admission))
        ->start();
  }
}

}  // namespace chidon::server
