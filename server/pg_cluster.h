// A throwaway PostgreSQL cluster on a free loopback port, for the store's tests and the
// benchmarks: initdb into a temp dir, pg_ctl start, and everything removed at the end.
#pragma once

#include <filesystem>
#include <string>

namespace chidon::server {

class PgCluster {
 public:
  // Starts the cluster; on failure url() is empty and why_not() says what is missing.
  PgCluster();
  ~PgCluster();
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  const std::string& url() const { return url_; }
  const std::string& why_not() const { return why_not_; }

  // Drops the accounts store, so that the next case starts from nothing.
  void reset() const;

 private:
  bool run(const std::string& command) const;

  std::filesystem::path bin_;
  std::filesystem::path dir_;
  bool as_root_ = false;
  std::string url_;
  std::string why_not_;
};

}  // namespace chidon::server
