// Child processes by posix_spawn with pipes on standard input and output; their CPU time from the
// 14th and 15th fields of /proc/<pid>/stat, counted after the parenthesised command name.
#include "bench/online/children.h"

#include "bench/proc_stat.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace chidon::bench {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::string& log) {
  int in[2], out[2];
  // Close-on-exec leaves the child only the copies that dup2 puts on 0 and 1, and keeps later
  // children from inheriting these ends and holding the pipes open.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, log.empty() ? "/dev/null" : log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // argv points into these strings, so `all` must not change until the spawn returns.
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int failed = posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(in[0]);
  ::close(out[1]);
  // With the child's ends closed here, its exit shows as the end of output on from_child_.
  to_child_ = in[1], from_child_ = out[0];
  output_ = e2e::LineReader(from_child_);
  if (failed) throw std::runtime_error("cannot start " + program);
}

ChildProcess::~ChildProcess() {
  ::close(to_child_);
  ::close(from_child_);
  // kill reads 0 or a negative pid as a group or every process, so only a real child's pid passes.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

// A running total: play_round subtracts two readings.
double ChildProcess::cpu_seconds() const {
  return bench::process_cpu_seconds(pid_);
}

void ChildProcess::write_line(const std::string& line) {
  const std::string data = line + "\n";
  // A short write counts as failure too. A child that is gone gives -1 here only because main
  // ignores SIGPIPE.
  if (::write(to_child_, data.data(), data.size()) != ssize_t(data.size()))
    throw std::runtime_error("the child took no input");
}

// The link names the running binary whatever argv[0] or the working directory is.
std::string self_path() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

}  // namespace chidon::bench
