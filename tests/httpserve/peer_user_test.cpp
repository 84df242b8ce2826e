// The user on the far end of a loopback connection, from the kernel's
// socket table: this process's own, or (run as root) another user's.
#include "httpserve/peer_user.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace httpserve {
namespace {

// A listening socket on loopback, any free port: on 127.0.0.1, or on the
// IPv6 address given (:: takes IPv4 clients too, as mapped addresses).
class LoopbackListener {
 public:
  explicit LoopbackListener(const char* v6 = nullptr) : fd_(::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0)) {
    if (v6) {
      const int no = 0;
      ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      ::inet_pton(AF_INET6, v6, &a.sin6_addr);
      ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    } else {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ok_ = ok_ && ::listen(fd_, 4) == 0;
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(a).sin6_port
                                          : reinterpret_cast<sockaddr_in&>(a).sin_port);
  }
  ~LoopbackListener() { ::close(fd_); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool ok() const { return ok_; }
  // A client connected to `to` (an IPv4 or IPv6 address); -1 when it cannot.
  int connect(const char* to = "127.0.0.1") const {
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    if (::inet_pton(AF_INET, to, &v4.sin_addr) == 1) {
      v4.sin_family = AF_INET;
      v4.sin_port = htons(static_cast<std::uint16_t>(port_));
      const int c = ::socket(AF_INET, SOCK_STREAM, 0);
      if (::connect(c, reinterpret_cast<sockaddr*>(&v4), sizeof v4) == 0) return c;
      ::close(c);
      return -1;
    }
    ::inet_pton(AF_INET6, to, &v6.sin6_addr);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<std::uint16_t>(port_));
    const int c = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (::connect(c, reinterpret_cast<sockaddr*>(&v6), sizeof v6) == 0) return c;
    ::close(c);
    return -1;
  }
  int accept() const { return ::accept(fd_, nullptr, nullptr); }

 private:
  int fd_;
  bool ok_ = false;
  int port_ = 0;
};

TEST(PeerUser, ALoopbackClientIsItsOwners) {
  struct Case {
    const char* listen_v6;  // nullptr: 127.0.0.1
    const char* to;
  };
  for (const Case& c : {Case{.listen_v6 = nullptr, .to = "127.0.0.1"}, Case{.listen_v6 = "::1", .to = "::1"},
                        Case{.listen_v6 = "::", .to = "127.0.0.1"}}) {
    const LoopbackListener l(c.listen_v6);
    // A host without IPv6 loopback has no such case.
    if (!l.ok() && c.listen_v6) continue;
    ASSERT_TRUE(l.ok()) << c.to;
    const int client = l.connect(c.to);
    if (client < 0 && c.listen_v6) continue;
    ASSERT_GE(client, 0) << c.to;
    const int served = l.accept();
    EXPECT_EQ(peer_user(served), ::geteuid()) << c.to;
    EXPECT_TRUE(peer_is_own_user(served)) << c.to;
    ::close(served);
    ::close(client);
  }
}

TEST(PeerUser, NoSocketHasNoUser) {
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
