#pragma once
// The host's port 9090 is one for every checkout on this machine: tests
// that start a scoring server on it take turns under one lock file (the
// command-line tests' scripts take the same one).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vennelcore::scoring::testing {

class PortTurn {
 public:
  PortTurn() {
    const char* tmp = std::getenv("TMPDIR");
    fd_ = ::open((std::string(tmp && *tmp ? tmp : "/tmp") + "/vennel_scoring_port_9090.lock").c_str(),
                 O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~PortTurn() {
    if (fd_ >= 0) ::close(fd_);
  }
  PortTurn(const PortTurn&) = delete;
  PortTurn& operator=(const PortTurn&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace vennelcore::scoring::testing
