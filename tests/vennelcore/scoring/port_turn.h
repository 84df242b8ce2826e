#pragma once
// The host's port 9090 is one for every checkout on this machine: tests
// that start a scoring server on it take turns under one lock file (the
// command-line tests' scripts take the same one). A turn begins once the
// port is free: a server the last holder killed can still be answering for a
// moment after its turn ended.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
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
    for (int i = 0; i < 600 && port_answers(); ++i) ::usleep(100000);
  }
  ~PortTurn() {
    if (fd_ >= 0) ::close(fd_);
  }
  PortTurn(const PortTurn&) = delete;
  PortTurn& operator=(const PortTurn&) = delete;

 private:
  static bool port_answers() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(9090);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool answers = ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(s);
    return answers;
  }

  int fd_ = -1;
};

}  // namespace vennelcore::scoring::testing
