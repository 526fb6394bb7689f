// The cluster belongs to the postgres user when we run as root, since the server refuses
// to run as root; only fixed paths and numbers ever reach the shell.
#include "server/pg_cluster.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace chidon::server {
namespace fs = std::filesystem;

namespace {

uint16_t free_port() {
  boost::asio::io_context context;
  boost::asio::ip::tcp::acceptor acceptor(context, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

}  // namespace

PgCluster::PgCluster() {
  for (const char* version : {"17", "16", "15", "14", "13"}) {
    const fs::path bin = fs::path("/usr/lib/postgresql") / version / "bin";
    if (fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl")) {
      bin_ = bin;
      break;
    }
  }
  if (bin_.empty()) {
    why_not_ =
        "PostgreSQL server binaries not found under /usr/lib/postgresql/*/bin "
        "(Debian package postgresql)";
    return;
  }
  char pattern[] = "/tmp/chidon-pg-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    why_not_ = "no temp dir for PostgreSQL";
    return;
  }
  dir_ = pattern;
  as_root_ = ::geteuid() == 0;
  if (as_root_ && std::system(("chown postgres: " + dir_.string()).c_str()) != 0) {
    why_not_ = "cannot hand " + dir_.string() + " to the postgres user";
    return;
  }
  const fs::path data = dir_ / "data";
  const std::string port = std::to_string(free_port());
  if (!run("initdb -D " + data.string() + " -A trust -U postgres -E UTF8 --no-sync") ||
      !run("pg_ctl -D " + data.string() + " -l " + (dir_ / "log").string() + " -w -t 60 -o \"-p " +
           port + " -k " + dir_.string() + " -c listen_addresses=127.0.0.1 -c fsync=off\" start")) {
    std::ifstream log(dir_ / "setup.log");
    why_not_ = "could not start PostgreSQL: " +
               std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    return;
  }
  url_ = "postgresql://postgres@127.0.0.1:" + port + "/postgres";
}

PgCluster::~PgCluster() {
  if (!url_.empty()) run("pg_ctl -D " + (dir_ / "data").string() + " -m immediate -w stop");
  std::error_code ignored;
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

void PgCluster::reset() const {
  PGconn* conn = PQconnectdb(url_.c_str());
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  PQclear(PQexec(conn, "DROP TABLE IF EXISTS accounts; DROP SEQUENCE IF EXISTS chidon_reached"));
  PQfinish(conn);
}

bool PgCluster::run(const std::string& command) const {
  const std::string full = (as_root_ ? "runuser -u postgres -- " : "") + (bin_ / command).string() +
                           " >>" + (dir_ / "setup.log").string() + " 2>&1";
  return std::system(full.c_str()) == 0;
}

}  // namespace chidon::server
