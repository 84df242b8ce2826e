// The user on the far end of a loopback connection, from the kernel's
// socket table: this process's own, or (run as root) another user's.
#include "httpserve/peer_user.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace httpserve {
namespace {

// A listening socket on 127.0.0.1, any free port.
class LoopbackListener {
 public:
  LoopbackListener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    addr_ = a;
  }
  ~LoopbackListener() { ::close(fd_); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int connect() const {
    const int c = ::socket(AF_INET, SOCK_STREAM, 0);
    return ::connect(c, reinterpret_cast<const sockaddr*>(&addr_), sizeof addr_) == 0 ? c : -1;
  }
  int accept() const { return ::accept(fd_, nullptr, nullptr); }

 private:
  int fd_;
  sockaddr_in addr_{};
};

TEST(PeerUser, ALoopbackClientIsItsOwnersAndANonSocketNobodys) {
  const LoopbackListener l;
  const int client = l.connect();
  ASSERT_GE(client, 0);
  const int served = l.accept();
  EXPECT_EQ(peer_user(served), ::geteuid());
  EXPECT_TRUE(peer_is_own_user(served));
  ::close(served);
  ::close(client);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  EXPECT_EQ(peer_user(pipe_fds[0]), std::nullopt);
  EXPECT_FALSE(peer_is_own_user(pipe_fds[0]));
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

TEST(PeerUser, AnotherUsersClientIsTheirs) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can connect as another user";
  const LoopbackListener l;
  constexpr uid_t kNobody = 65534;
  int done[2];
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Connects as the other user and keeps the connection until told.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
    const int c = l.connect();
    char byte = 0;
    (void)::read(done[0], &byte, 1);
    ::_exit(c >= 0 ? 0 : 3);
  }
  const int served = l.accept();
  EXPECT_EQ(peer_user(served), kNobody);
  EXPECT_FALSE(peer_is_own_user(served));
  (void)::write(done[1], "x", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(served);
  ::close(done[0]);
  ::close(done[1]);
}

}  // namespace
}  // namespace httpserve
