#pragma once
// A scoring server started for a test run: a shell command line in a
// session (and process group) of its own, standard input from /dev/null, its
// output appended to a log file. The whole group gets SIGKILL when the
// object is stopped or destroyed, on every way out of the run.
//
//   ServerGroup server({"/bin/sh", "-c", "cd -- \"$1\" && exec ./serve", "sh", dir}, dir / "server.log");
//   ...
//   server.stop();
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vennelcore::scoring {

class ServerGroup {
 public:
  // `argv[0]` must be absolute; OSError when the program cannot be started.
  ServerGroup(const std::vector<std::string>& argv, const std::filesystem::path& log_file);
  ~ServerGroup();
  ServerGroup(const ServerGroup&) = delete;
  ServerGroup& operator=(const ServerGroup&) = delete;

  // Whether the group's leader has ended (it is reaped then).
  bool leader_ended();
  // SIGKILL to the group, then reaps the leader; idempotent.
  void stop();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Whether something accepts TCP connections on ip:port right now.
bool port_in_use(const std::string& ip, int port);

}  // namespace vennelcore::scoring
