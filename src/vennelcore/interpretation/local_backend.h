#pragma once
// The stand-in backend as a child process: `interp-backend` from the
// directory of the running program, listening on 127.0.0.1 on a free port,
// confined to `root`. The destructor stops it (SIGTERM, then SIGKILL after a
// grace period) and reaps it, so no backend outlives its owner.
//
// Each backend gets a token of its own, handed over in a file only the
// owner can read (the backend removes it once read) and never written to a
// command line or a log; while the backend runs, every `QiroClient` of its
// address sends it (another process of the user gives it in
// $VENNEL_QIRO_TOKEN).

#include <string>
#include <vector>
#include <sys/types.h>

namespace vennelcore::interpretation {

class LocalBackend {
 public:
  // Starts the program and waits (up to `start_timeout_s`) for its port.
  // Throws QiroClientException when it cannot be started or does not listen.
  // Its log, and its output, go to `log_name` in `root`; `extra_args` go
  // to its command line (its limits).
  LocalBackend(const std::string& root, double start_timeout_s = 30.0, int threads = 2,
               const std::string& log_name = "qiro.log", const std::vector<std::string>& extra_args = {});
  ~LocalBackend();
  LocalBackend(const LocalBackend&) = delete;
  LocalBackend& operator=(const LocalBackend&) = delete;

  const std::string& address() const { return address_; }
  pid_t pid() const { return pid_; }
  // Stops the program now (the destructor then does nothing).
  void stop();

 private:
  pid_t pid_ = -1;
  std::string address_;
  std::string port_file_;
  std::string token_file_;
};

// The token of the running stand-in at `address`, or "" (another backend).
std::string local_backend_token(const std::string& address);

// The stand-in program's path: beside the running program.
std::string local_backend_program();

}  // namespace vennelcore::interpretation
