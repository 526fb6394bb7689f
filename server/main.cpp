// chidon-server: the Account service and the Match server of Chidon in one process.
#include <sys/resource.h>

#include <iostream>

#include "core/bank/question_bank.h"
#include "server/options.h"
#include "server/server.h"
#include "server/store.h"

namespace {

// Every player holds a descriptor: the soft limit's usual 1024 would cap a host at a
// few hundred matches.
void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const chidon::server::CommandLine line = chidon::server::parse_command_line(argc, argv);
  if (!line.options) {
    (line.exit_code == 0 ? std::cout : std::cerr) << line.message;
    return line.exit_code;
  }
  raise_descriptor_limit();
  try {
    chidon::server::Server server(*line.options);
    server.start();
    server.run_until_signal();
  } catch (const std::exception& e) {
    std::cerr << "chidon-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
