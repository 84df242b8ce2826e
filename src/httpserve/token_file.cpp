#include "httpserve/token_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

namespace httpserve {

namespace {

bool blank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

TokenFile read_token_file(const std::string& path) {
  TokenFile out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out.fault = TokenFileFault::unreadable;
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    out.fault = TokenFileFault::unreadable;
    return out;
  }
  out.mode = static_cast<unsigned>(st.st_mode) & 07777u;
  if ((out.mode & 077u) != 0) {
    ::close(fd);
    out.fault = TokenFileFault::too_open;
    return out;
  }
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      out.fault = TokenFileFault::unreadable;
      return out;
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
