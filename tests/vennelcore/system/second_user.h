#pragma once
// A second local user, for the tests of what files another user put down
// may do. Made with useradd when the tests run as root, and removed again
// when the test ends; each test names its own, so that tests running side
// by side do not remove each other's.
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace vennel_testing {

class SecondUser {
 public:
  explicit SecondUser(std::string name) : name_(std::move(name)) {
    if (::geteuid() != 0) return;
    if (!::getpwnam(name_.c_str()))
      made_ = shell("useradd --system --no-create-home --shell /usr/sbin/nologin " + name_ + " >/dev/null 2>&1") == 0;
    if (const passwd* p = ::getpwnam(name_.c_str())) {
      uid_ = p->pw_uid;
      gid_ = p->pw_gid;
    }
  }
  ~SecondUser() {
    if (made_) shell("userdel " + name_ + " >/dev/null 2>&1");
  }
  SecondUser(const SecondUser&) = delete;
  SecondUser& operator=(const SecondUser&) = delete;

  // False when the tests do not run as root (the caller skips) or useradd failed.
  explicit operator bool() const { return uid_.has_value(); }
  uid_t uid() const { return *uid_; }
  gid_t gid() const { return gid_; }
  const std::string& name() const { return name_; }

  // Runs `command` with /bin/sh as this user in `dir`; the exit status.
  int run(const std::string& dir, const std::string& command) const {
    return shell("cd '" + dir + "' && runuser -u " + name_ + " -- /bin/sh -c '" + command + "'");
  }

 private:
  static int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string name_;
  std::optional<uid_t> uid_;
  gid_t gid_ = 0;
  bool made_ = false;
};

}  // namespace vennel_testing
