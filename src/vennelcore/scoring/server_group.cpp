/*
 * Starts a program as leader of its own session, kills its whole process group on request, and
 * probes TCP ports. Two members carry the state: `pid_` is -1 when there is nothing to stop, and
 * `reaped_` records that the leader's exit status was already collected. `leader_ended` and `stop`
 * both consult them, so the leader is not waited for twice.
 */
#include "vennelcore/scoring/server_group.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/scoring/messages.h"
#include "vennelcore/system/spawn_setup.h"

extern char** environ;

namespace vennelcore::scoring {

ServerGroup::ServerGroup(const std::vector<std::string>& argv, const std::filesystem::path& log_file) {
  if (argv.empty() || !std::filesystem::path(argv[0]).is_absolute())
    throw ValueError(std::string(kServerNotAbsolute));
  system::SpawnSetup s;
  // The child carries these actions out in the order added: the log must be open as descriptor 1
  // before it is copied to 2, and everything from 3 up is closed last.
  posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&s.actions, 1, log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&s.actions, 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
  // As session leader the child also leads a process group whose number is `pid_`, which the
  // `killpg` in `stop` relies on.
  s.clean_signals(POSIX_SPAWN_SETSID);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int rc = ::posix_spawn(&pid_, argv[0].c_str(), &s.actions, &s.attr, args.data(), environ);
  // `posix_spawn` returns the error number itself, hence `strerror(rc)` and not `errno`.
  if (rc != 0) {
    pid_ = -1;
    throw OSError(core::pyformat(kCannotStartServer, {Value(argv[0]), Value(std::string(std::strerror(rc)))}));
  }
}

ServerGroup::~ServerGroup() {
  stop();
}

// Does not block. Reaping leaves `pid_` set, so `stop` still signals other processes of the group
// that outlive the leader.
bool ServerGroup::leader_ended() {
  if (pid_ < 0 || reaped_) return true;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) reaped_ = true;
  return reaped_;
}

void ServerGroup::stop() {
  if (pid_ < 0) return;
  ::killpg(pid_, SIGKILL);
  // The wait comes after the kill; the other way round it would block until the leader ended by
  // itself.
  if (!reaped_) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  // Makes a second call, such as the destructor's after an explicit `stop`, return at once.
  pid_ = -1;
}

bool port_in_use(const std::string& ip, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A socket that cannot be made is reported as a port not in use.
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace vennelcore::scoring
