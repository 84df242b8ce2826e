#include "httpserve/peer_user.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace httpserve {

namespace {

// The socket diagnostics query for one TCP socket by its four addresses.
struct DiagQuery {
  nlmsghdr head;
  inet_diag_req_v2 req;
};

// An IPv6 address that maps an IPv4 one (a client of 127.0.0.1 on a server
// listening on ::) becomes that IPv4 address: the client's socket is one.
void unmap(sockaddr_storage& a) {
  if (a.ss_family != AF_INET6) return;
  const auto v6 = reinterpret_cast<const sockaddr_in6&>(a);
  if (!IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) return;
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = v6.sin6_port;
  std::memcpy(&v4.sin_addr, &v6.sin6_addr.s6_addr[12], sizeof v4.sin_addr);
  a = {};
  std::memcpy(&a, &v4, sizeof v4);
}

// Copies the address of `a` (IPv4 or IPv6) into `to` and gives its port in
// network order; false for another family.
bool address_parts(const sockaddr_storage& a, __be32 (&to)[4], __be16& port) {
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    std::memcpy(&to[0], &v4.sin_addr, sizeof v4.sin_addr);
    port = v4.sin_port;
    return true;
  }
  if (a.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    std::memcpy(to, &v6.sin6_addr, sizeof v6.sin6_addr);
    port = v6.sin6_port;
    return true;
  }
  return false;
}

class NetlinkSocket {
 public:
  NetlinkSocket() : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
  ~NetlinkSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<uid_t> peer_user(int sock) {
  sockaddr_storage own{}, peer{};
  socklen_t own_len = sizeof own, peer_len = sizeof peer;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&own), &own_len) != 0 ||
      ::getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0)
    return std::nullopt;
  unmap(own);
  unmap(peer);
  if (own.ss_family != peer.ss_family) return std::nullopt;
  DiagQuery q{};
  q.head.nlmsg_len = sizeof q;
  q.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  q.head.nlmsg_flags = NLM_F_REQUEST;
  q.req.sdiag_family = static_cast<__u8>(own.ss_family);
  q.req.sdiag_protocol = IPPROTO_TCP;
  q.req.idiag_states = ~0U;
  // The client's socket: its source is our peer, its destination is us.
  if (!address_parts(peer, q.req.id.idiag_src, q.req.id.idiag_sport) ||
      !address_parts(own, q.req.id.idiag_dst, q.req.id.idiag_dport))
    return std::nullopt;
  q.req.id.idiag_cookie[0] = q.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  const NetlinkSocket nl;
  if (nl.fd() < 0) return std::nullopt;
  // The kernel answers at once; a second is more than it ever takes.
  const timeval wait{.tv_sec = 1, .tv_usec = 0};
  ::setsockopt(nl.fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(nl.fd(), &q, sizeof q, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof q))
    return std::nullopt;
  alignas(nlmsghdr) std::array<char, 8192> buf{};
  ssize_t n = -1;
  do {
    n = ::recv(nl.fd(), buf.data(), buf.size(), 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return std::nullopt;
  auto len = static_cast<unsigned>(n);
  for (auto* h = reinterpret_cast<nlmsghdr*>(buf.data()); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;  // NLMSG_ERROR: no such socket here
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
    const auto* msg = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    return static_cast<uid_t>(msg->idiag_uid);
  }
  return std::nullopt;
}

bool peer_is_own_user(int sock) {
  const auto user = peer_user(sock);
  return user && *user == ::geteuid();
}

}  // namespace httpserve
