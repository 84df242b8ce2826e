#pragma once
// A second local user for the tests that need one (a file or a client of
// another user than the one the tests run as): "vennel-probe", made with
// useradd when the tests run as root and it does not exist yet. nullopt
// when the tests do not run as root or the user cannot be made; such a
// test skips, saying why.
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace test_users {

struct User {
  uid_t uid;
  gid_t gid;
};

inline constexpr const char* kSecondUser = "vennel-probe";
inline constexpr const char* kNoSecondUser =
    "a second local user is needed: run the tests as root (the user vennel-probe is made with useradd)";

inline std::optional<User> second_user() {
  if (::geteuid() != 0) return std::nullopt;
  // Another test may make it at the same time: whoever did, it is looked up again.
  if (::getpwnam(kSecondUser) == nullptr)
    (void)std::system("useradd --system --no-create-home --shell /usr/sbin/nologin vennel-probe >/dev/null 2>&1");
  const passwd* pw = ::getpwnam(kSecondUser);
  if (pw == nullptr) return std::nullopt;
  return User{.uid = pw->pw_uid, .gid = pw->pw_gid};
}

}  // namespace test_users
