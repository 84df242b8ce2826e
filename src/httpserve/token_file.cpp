#include "httpserve/token_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace httpserve {

namespace {

bool blank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

TokenFile read_token_file(const std::string& path) {
  TokenFile out;
  // O_NONBLOCK: opening a FIFO waits for a writer otherwise, and a device's
  // open may wait too; a regular file's reads never wait either way.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    out.error = errno;
    out.fault = TokenFileFault::unreadable;
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.error = errno;
    ::close(fd);
    out.fault = TokenFileFault::unreadable;
    return out;
  }
  out.mode = static_cast<unsigned>(st.st_mode) & 07777u;
  out.owner = st.st_uid;
  const auto refuse = [&](TokenFileFault fault) {
    ::close(fd);
    out.fault = fault;
    return out;
  };
  if (!S_ISREG(st.st_mode)) return refuse(TokenFileFault::not_regular);
  if (st.st_uid != ::geteuid()) return refuse(TokenFileFault::not_owned);
  if ((out.mode & 077u) != 0) return refuse(TokenFileFault::too_open);
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.error = errno;
      return refuse(TokenFileFault::unreadable);
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  while (!text.empty() && blank(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  text.erase(0, start);
  if (text.empty()) {
    out.fault = TokenFileFault::empty;
    return out;
  }
  out.token = std::move(text);
  return out;
}

std::string token_file_refusal(const std::string& path, const TokenFile& t) {
  switch (t.fault) {
    case TokenFileFault::none:
      return {};
    case TokenFileFault::unreadable:
      return "cannot read " + path + ": " + (t.error ? std::strerror(t.error) : "it cannot be opened");
    case TokenFileFault::not_regular:
      return "the token file " + path + " is not a regular file: give a file that holds the token";
    case TokenFileFault::not_owned:
      return "the token file " + path + " belongs to another user (uid " + std::to_string(t.owner) +
             "): it must be owned by the user the server runs as (uid " + std::to_string(::geteuid()) + ")";
    case TokenFileFault::too_open:
      return too_open_message(path, t.mode);
    case TokenFileFault::empty:
      return "the token file " + path + " holds no token";
  }
  return {};
}

std::string too_open_message(const std::string& path, unsigned mode) {
  const auto print = [&](char* to, std::size_t room) {
    return std::snprintf(
        to, room,
        "Permissions %04o for '%s' are too open: the token file must be readable by its owner alone (chmod 600 %s)",
        mode & 07777u, path.c_str(), path.c_str());
  };
  std::string out(static_cast<std::size_t>(std::max(print(nullptr, 0), 0)) + 1, '\0');
  print(out.data(), out.size());
  out.pop_back();
  return out;
}

}  // namespace httpserve
