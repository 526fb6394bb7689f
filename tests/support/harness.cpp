// Test support implementation: temp folders, free ports, the server child process and the
// headless game with its start-up.
#include "tests/support/harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "core/startup.h"
#include "game/register.h"
#include "screens/register.h"

namespace chidon::test {

int free_port() {
  // Free on every address: tests listen on 127.0.0.2 and beyond as well as on 127.0.0.1.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "chidon-test-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

static bool port_open(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

pid_t spawn_tied(std::vector<std::string> args, const std::string& log, bool stdout_too) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A test that crashes must not leave its children behind, holding ctest's output pipe or
  // playing on: they die with the process that started them.
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot start " + args[0]);
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      if (stdout_too) ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

Server::Server(std::vector<std::string> extra_args) {
#ifdef CHIDON_SERVER_BIN
  const std::string log = dir_.path() + "/server.log";
  // A port found free can be taken by a parallel test before the server binds it; the server
  // then exits at once, and trying again with other ports is all it takes.
  for (int attempt = 1;; ++attempt) {
    http_port_ = free_port();
    ws_port_ = free_port();
    std::vector<std::string> args = {CHIDON_SERVER_BIN,
                                     "--bind",
                                     "127.0.0.1",
                                     "--http-port",
                                     std::to_string(http_port_),
                                     "--ws-port",
                                     std::to_string(ws_port_),
                                     "--db",
                                     dir_.path() + "/accounts.db",
                                     "--questions",
                                     std::string(CHIDON_SOURCE_ASSETS) + "/sqlite.db",
                                     "--servers",
                                     "127.0.0.1"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    pid_ = spawn_tied(args, log, false);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool exited = false;
    while (!(port_open(http_port_) && port_open(ws_port_))) {
      int status = 0;
      exited = ::waitpid(pid_, &status, WNOHANG) == pid_;
      if (exited || std::chrono::steady_clock::now() > until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!exited && port_open(http_port_) && port_open(ws_port_)) return;
    if (!exited) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    if (!exited || attempt == 3) {
      std::ifstream in(log);
      const std::string said((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      throw std::runtime_error("chidon-server did not start: " + said);
    }
  }
#else
  throw std::runtime_error("built without chidon-server");
#endif
}

Server::~Server() {
  if (pid_ > 0) {
    ::kill(pid_, SIGINT);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

bool Server::running() const {
  return pid_ > 0 && ::kill(pid_, 0) == 0;
}

Game::Game(GameOptions o) {
  for (auto& [k, v] : o.profile) {
    std::ofstream(dir_.path() + "/" + k) << v;
  }
  engine::Options eo;
  eo.program = program();
  eo.headless = true;
  eo.profile_dir = dir_.path();
  eo.width = o.width, eo.height = o.height;
  Overrides servers;
  servers.account_url = o.account_url;
  servers.match_hosts = o.match_hosts;
  servers.private_host = o.private_host;
  servers.match_port = o.match_port;
  app_ = std::make_unique<engine::App>(eo);
  register_screens(app_->scenes);
  register_game(app_->scenes);
  if (!start_up(*app_, servers)) throw std::runtime_error("start-up failed");
  app_->loop.advance(0);
}

Game::~Game() {
  app_.reset();
}

bool Game::wait_until(const std::function<bool()>& done, int real_ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(real_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    app_->loop.io().run_for(std::chrono::milliseconds(2));
    app_->loop.advance(0);
  }
  return true;
}

engine::NodePtr Game::find(const std::string& resource) const {
  return engine::find_by_resource(app_->scenes.root(), resource);
}

engine::NodePtr Game::find_text(const std::string& text) const {
  return engine::find_by_text(app_->scenes.root(), text);
}

engine::NodePtr Game::named(const std::string& name) const {
  auto found = all([&](const engine::Node& n) { return n.name == name; });
  return found.empty() ? nullptr : found.front();
}

std::vector<engine::NodePtr> Game::all(const std::function<bool(const engine::Node&)>& pred) const {
  return engine::find_all(app_->scenes.root(), pred);
}

void Game::press(const engine::NodePtr& n) {
  auto b = n->bounds();
  app_->input.press(b.x + b.w / 2, b.y + b.h / 2);
}

void Game::release(const engine::NodePtr& n) {
  auto b = n->bounds();
  app_->input.release(b.x + b.w / 2, b.y + b.h / 2);
}

void Game::tap(const engine::NodePtr& n) {
  auto b = n->bounds();
  app_->input.tap(b.x + b.w / 2, b.y + b.h / 2);
}

bool Game::tap(const std::string& resource) {
  auto n = find(resource);
  if (!n) return false;
  tap(n);
  return true;
}

std::vector<std::string> Game::sounds_played() const {
  std::vector<std::string> out;
  for (auto& e : app_->audio->log())
    if (e.kind == engine::AudioEvent::Play) out.push_back(e.resource);
  return out;
}

}  // namespace chidon::test
